/*
 * Holds each remote folder's listing as a vector of compact Entry records, built from the variant
 * maps on insert and turned back into maps on every read. Listings in memory are ordered by last
 * use in m_uses. After each insert or read-back, letOthersGo serializes the least recently used
 * listings into the scratch file and keeps only their offset and size, under a hash of the folder
 * path. A later lookup through listingOf finds those records by hash, reads the bytes back,
 * compares the stored path to tell colliding folders apart, and makes the listing resident again.
 * value() also keeps the last expanded listing, so repeated requests for one folder skip the
 * expansion.
 */
#include "storage/ListingCache.h"

#include "platform/StringAdditionsPaths.h"
#include "transfer/CKConnection.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Which of an entry's fields hold a value.
enum Field : quint16 {
    // Bits of Entry::fields: a set bit means the matching typed field holds a value that expand
    // puts back; WideStoredName only tells how the stored name's bytes are laid out.
    StoredName = 1 << 0,
    Undecodable = 1 << 1,
    Type = 1 << 2,
    Size = 1 << 3,
    Modified = 1 << 4,
    Permissions = 1 << 5,
    Name = 1 << 6,
    Path = 1 << 7,
    Date = 1 << 8,
    Version = 1 << 9,
    NumberOfVersions = 1 << 10,
    WideStoredName = 1 << 11,
};

const std::array<const QString *, 4> &typeNames()
{
    // Entry::type is an index into this array and expand dereferences it directly, so the order
    // must stay fixed while entries hold such indexes.
    static const std::array<const QString *, 4> names{&NSFileTypeDirectory, &NSFileTypeRegular,
                                                      &NSFileTypeSymbolicLink, &NSFileTypeUnknown};
    return names;
}

// The index of a known type name; -1 for any other value.
int typeIndex(const QVariant &value)
{
    const QString name = value.toString();
    // A linear search over the four names; for example the regular-file name gives 1 and any
    // unknown string gives -1.
    const auto found = std::find_if(typeNames().cbegin(), typeNames().cend(),
                                    [&name](const QString *known) { return *known == name; });
    return found == typeNames().cend() ? -1 : int(found - typeNames().cbegin());
}

template <typename T>
bool holds(const QVariant &value)
{
    // An exact type test: an int under NSFileSize does not count as quint64, so compact leaves
    // such a value in others and it comes back with its own type.
    return value.metaType() == QMetaType::fromType<T>();
}

quint64 hashOfFolder(QStringView directory)
{
    // Collisions do no harm: readBack compares the path stored with each record, and tests pass a
    // hash under which folders collide.
    return quint64(qHash(directory, 0));
}

} // namespace

ListingCache::ListingCache(qsizetype residentEntries, qsizetype waitingListings, FolderHash folderHash)
    : m_residentLimit(residentEntries), m_waitingLimit(waitingListings),
      m_folderHash(folderHash ? folderHash : hashOfFolder),
      m_scratch(QStringLiteral("listings"))
{
}

ListingCache::~ListingCache() = default;

void ListingCache::insert(const QString &directory, const QVariantList &listing)
{
    // Compacts every entry first, then drops any older listing of the folder (remove reads a
    // waiting one back first), then makes the new listing the most recently used.
    std::vector<Entry> entries;
    entries.reserve(std::size_t(listing.size()));
    QVariantList recent;
    // recent keeps the maps without "children", so a value() right after insert returns them
    // without expanding anything.
    recent.reserve(listing.size());
    for (const QVariant &item : listing) {
        QVariantMap map = item.toMap();
        map.remove(ListingChildrenKey);
        entries.push_back(compact(directory, map));
        recent.append(map);
    }
    // remove must come before m_listings[directory]; in the other order it would erase the listing
    // just created.
    remove(directory);
    Listing &held = m_listings[directory];
    m_residentEntries += qsizetype(entries.size());
    held.entries = std::move(entries);
    m_uses.push_front(directory);
    held.use = m_uses.begin();
    // The folder just inserted is passed as kept, so its own insert never sends it to the scratch
    // file.
    letOthersGo(directory);
    m_recentDirectory = directory;
    m_recentListing = recent;
}

QVariantList ListingCache::value(const QString &directory) const
{
    // contains goes through listingOf, which marks the folder as just used. remove and
    // replaceEntriesOfName clear m_recentDirectory, so the held copy always matches the entries.
    if (directory == m_recentDirectory && contains(directory)) {
        return m_recentListing;
    }
    const std::vector<Entry> *entries = entriesOf(directory);
    if (!entries) {
        return {};
    }
    QVariantList expanded;
    expanded.reserve(qsizetype(entries->size()));
    for (const Entry &entry : *entries) {
        expanded.append(expand(directory, entry));
    }
    m_recentDirectory = directory;
    m_recentListing = expanded;
    return expanded;
}

void ListingCache::remove(const QString &directory)
{
    // Back in memory first, if it waits: it is found by its path there.
    listingOf(directory);
    const auto listing = m_listings.find(directory);
    if (listing != m_listings.end()) {
        m_residentEntries -= qsizetype(listing->second.entries.size());
        m_uses.erase(listing->second.use);
        m_listings.erase(listing);
    }
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

qsizetype ListingCache::count(const QString &directory) const
{
    // Like every lookup here, this reads a waiting listing back, which may in turn let others go.
    const std::vector<Entry> *entries = entriesOf(directory);
    return entries ? qsizetype(entries->size()) : 0;
}

QVariantMap ListingCache::entryAt(const QString &directory, qsizetype index) const
{
    const std::vector<Entry> *entries = entriesOf(directory);
    // An index out of range gives an empty map; for example index 5 of a 5-entry listing.
    if (!entries || index < 0 || index >= qsizetype(entries->size())) {
        return {};
    }
    return expand(directory, entries->at(std::size_t(index)));
}

bool ListingCache::holdsStoredName(const QString &directory, const QString &storedName) const
{
    const std::vector<Entry> *entries = entriesOf(directory);
    if (!entries) {
        return false;
    }
    // A linear scan, since the listing is sorted by name, not by stored name. A compact name is
    // compared in place without building a QString; otherwise the value kept in others is
    // compared.
    return std::any_of(entries->cbegin(), entries->cend(), [&storedName](const Entry &entry) {
        return (entry.fields & StoredName)
                   ? compareStoredNamePart(entry, 0, entry.storedNameLength, storedName) == 0
                   : entry.others.value(cxFilenameKey) == storedName;
    });
}

qsizetype ListingCache::countOfName(const QString &directory, const QString &name) const
{
    const std::vector<Entry> *entries = entriesOf(directory);
    if (!entries) {
        return 0;
    }
    // Counts by a full scan, so the result does not depend on the listing's order.
    return std::count_if(entries->cbegin(), entries->cend(),
                         [&name](const Entry &entry) { return compareName(entry, name) == 0; });
}

QVariantList ListingCache::entriesOfName(const QString &directory, const QString &name) const
{
    const std::vector<Entry> *held = entriesOf(directory);
    if (!held) {
        return {};
    }
    QVariantList entries;
    // A binary search, so this relies on the listing being sorted by name as compareName orders
    // names.
    const auto [first, last] = rangeOfName(*held, name);
    for (auto entry = first; entry != last; ++entry) {
        entries.append(expand(directory, *entry));
    }
    return entries;
}

void ListingCache::replaceEntriesOfName(const QString &directory, const QString &name, const QVariantList &entries)
{
    // A folder not held is left alone: there is nothing to patch.
    Listing *listing = listingOf(directory);
    if (!listing) {
        return;
    }
    std::vector<Entry> *held = &listing->entries;
    const auto [first, last] = rangeOfName(*held, name);
    // The count may stay above the limit until the next insert or read-back calls letOthersGo.
    m_residentEntries -= qsizetype(last - first);
    const auto at = held->erase(first, last);
    std::vector<Entry> replacing;
    replacing.reserve(std::size_t(entries.size()));
    for (const QVariant &entry : entries) {
        QVariantMap map = entry.toMap();
        map.remove(ListingChildrenKey);
        replacing.push_back(compact(directory, map));
    }
    m_residentEntries += qsizetype(replacing.size());
    // The replacements go where the old entries of that name stood, so the listing stays sorted
    // when they all carry that name and are sorted among themselves.
    held->insert(at, std::make_move_iterator(replacing.begin()), std::make_move_iterator(replacing.end()));
    // The scratch copy no longer matches, so the next time this listing is let go it is written
    // anew.
    listing->writtenAt = -1;
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

ListingCache::Listing *ListingCache::listingOf(const QString &directory) const
{
    const auto found = m_listings.find(directory);
    if (found != m_listings.end()) {
        // splice moves the use node to the front without invalidating the iterator that
        // Listing::use holds.
        m_uses.splice(m_uses.begin(), m_uses, found->second.use);
        return &found->second;
    }
    // Several waiting records can share a hash; each is read until one whose stored path equals
    // directory.
    const auto [first, last] = m_waiting.equal_range(m_folderHash(directory));
    for (auto waiting = first; waiting != last; ++waiting) {
        std::optional<std::vector<Entry>> entries;
        if (!readBack(waiting->second, directory, entries)) {
            // Forgotten rather than taken as empty: the session lists it
            // again, whichever folder it was.
            m_waiting.erase(waiting);
            // The erased iterator cannot be advanced, so the search starts again over the
            // remaining records; each failure removes one record, so this ends.
            return listingOf(directory);
        }
        if (!entries) {
            continue; // another folder's
        }
        // Copied before erase, which destroys waiting->second. Keeping at and size lets this
        // unchanged listing be let go again without writing.
        const Waiting copy = waiting->second;
        m_waiting.erase(waiting);
        Listing &listing = m_listings[directory];
        listing.entries = std::move(*entries);
        listing.writtenAt = copy.at;
        listing.writtenSize = copy.size;
        m_residentEntries += qsizetype(listing.entries.size());
        m_uses.push_front(directory);
        listing.use = m_uses.begin();
        letOthersGo(directory);
        return &listing;
    }
    return nullptr;
}

std::vector<ListingCache::Entry> *ListingCache::entriesOf(const QString &directory) const
{
    Listing *listing = listingOf(directory);
    return listing ? &listing->entries : nullptr;
}

void ListingCache::letOthersGo(const QString &kept) const
{
    // Listings count as well as entries: a tree of empty folders is no
    // reason to hold them all.
    while (m_residentEntries + qsizetype(m_uses.size()) > m_residentLimit && !m_scratchFailed && m_uses.size() > 1) {
        // The back of m_uses is the listing used least recently.
        const QString least = m_uses.back();
        if (least == kept) {
            return;
        }
        const auto found = m_listings.find(least);
        Listing &listing = found->second;
        // Only a listing changed since it was last written (writtenAt < 0) is written. A listing
        // read back unchanged reuses its earlier copy.
        if (listing.writtenAt < 0 && !writeOut(least, listing)) {
            m_scratchFailed = true;
            return;
        }
        if (!m_waiting.empty() && qsizetype(m_waiting.size()) >= m_waitingLimit) {
            // Any one: a folder forgotten is listed again when asked for.
            m_waiting.erase(m_waiting.begin());
        }
        // Keyed by hash alone, so folders with equal hashes share a key; readBack tells them
        // apart.
        m_waiting.emplace(m_folderHash(least), Waiting{listing.writtenAt, listing.writtenSize});
        m_residentEntries -= qsizetype(listing.entries.size());
        m_uses.pop_back();
        m_listings.erase(found);
    }
}

// Record layout: folder path, entry count, then each entry as write lays it out. The fixed stream
// version keeps writeOut and readBack in agreement. It fails on a stream error or a negative
// offset from append.
bool ListingCache::writeOut(const QString &directory, Listing &listing) const
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << directory << quint64(listing.entries.size());
        for (const Entry &entry : listing.entries) {
            write(out, entry);
        }
        if (out.status() != QDataStream::Ok) {
            return false;
        }
    }
    const qint64 at = m_scratch.append(bytes);
    if (at < 0) {
        return false;
    }
    listing.writtenAt = at;
    listing.writtenSize = bytes.size();
    return true;
}

bool ListingCache::readBack(const Waiting &waiting, const QString &directory,
                            std::optional<std::vector<Entry>> &entries) const
{
    // Returns false for an empty read or a damaged record. It returns true with entries unset for
    // another folder's record, and true with entries set only when all count entries read.
    const QByteArray bytes = m_scratch.read(waiting.at, waiting.size);
    if (bytes.isEmpty()) {
        return false;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QString folder;
    quint64 count = 0;
    in >> folder >> count;
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    if (folder != directory) {
        return true;
    }
    std::vector<Entry> read;
    for (quint64 index = 0; index < count && in.status() == QDataStream::Ok; ++index) {
        read.push_back(ListingCache::read(in));
    }
    if (in.status() != QDataStream::Ok || read.size() != count) {
        return false;
    }
    entries = std::move(read);
    return true;
}

void ListingCache::write(QDataStream &out, const Entry &entry)
{
    // fields and storedNameLength come first, so read knows whether raw bytes follow and how many:
    // one per character in Latin-1, two in UTF-16. For example, a wide name of 5 characters takes
    // 10 bytes.
    out << entry.fields << entry.type << entry.storedNameLength;
    if (entry.fields & StoredName) {
        const qsizetype bytes = (entry.fields & WideStoredName) ? entry.storedNameLength * qsizetype(sizeof(char16_t))
                                                                : entry.storedNameLength;
        out.writeRawData(entry.storedName.get(), int(bytes));
    }
    out << entry.modified << entry.date << entry.size << entry.others << entry.permissions << entry.version
        << entry.numberOfVersions << entry.nameStart << entry.nameLength;
}

ListingCache::Entry ListingCache::read(QDataStream &in)
{
    // Mirrors write field by field.
    Entry entry;
    in >> entry.fields >> entry.type >> entry.storedNameLength;
    if ((entry.fields & StoredName) && entry.storedNameLength >= 0) {
        const qsizetype bytes = (entry.fields & WideStoredName) ? entry.storedNameLength * qsizetype(sizeof(char16_t))
                                                                : entry.storedNameLength;
        entry.storedName.reset(new char[std::size_t(bytes)]);
        // A short raw read is turned into a stream error, so readBack rejects the whole record.
        if (in.readRawData(entry.storedName.get(), int(bytes)) != int(bytes)) {
            in.setStatus(QDataStream::ReadPastEnd);
        }
    }
    in >> entry.modified >> entry.date >> entry.size >> entry.others >> entry.permissions >> entry.version >>
        entry.numberOfVersions >> entry.nameStart >> entry.nameLength;
    return entry;
}

void ListingCache::setStoredName(Entry &entry, QStringView storedName)
{
    // For example "café" is all below 0x100 and takes 4 bytes; a name containing U+20AC takes 2
    // bytes per character and is marked wide.
    const bool latin1 =
        std::all_of(storedName.cbegin(), storedName.cend(), [](QChar character) { return character.unicode() < 0x100; });
    const qsizetype bytes = latin1 ? storedName.size() : storedName.size() * qsizetype(sizeof(char16_t));
    entry.storedName.reset(new char[std::size_t(bytes)]);
    if (latin1) {
        std::transform(storedName.cbegin(), storedName.cend(), entry.storedName.get(),
                       [](QChar character) { return char(character.unicode()); });
    } else {
        std::memcpy(entry.storedName.get(), storedName.utf16(), std::size_t(bytes));
        entry.fields |= WideStoredName;
    }
    // Counts characters, not bytes, in both forms.
    entry.storedNameLength = qint32(storedName.size());
    entry.fields |= StoredName;
}

QString ListingCache::storedNamePart(const Entry &entry, qsizetype from, qsizetype length)
{
    // from and length are in characters for both forms; the wide buffer is read as QChar units.
    if (entry.fields & WideStoredName) {
        return QString(reinterpret_cast<const QChar *>(entry.storedName.get()) + from, length);
    }
    return QString::fromLatin1(entry.storedName.get() + from, length);
}

int ListingCache::compareStoredNamePart(const Entry &entry, qsizetype from, qsizetype length, QStringView text)
{
    if (entry.fields & WideStoredName) {
        // Case-sensitive, like QString::compare by default, so searches and sorting agree with
        // names held as QStrings.
        return QStringView(reinterpret_cast<const QChar *>(entry.storedName.get()) + from, length).compare(text);
    }
    return QLatin1String(entry.storedName.get() + from, length).compare(text);
}

int ListingCache::compareName(const Entry &entry, const QString &name)
{
    // A name not held in compact form is taken from others. A missing name becomes an empty
    // string, which compares below any non-empty name.
    return (entry.fields & Name) ? compareStoredNamePart(entry, entry.nameStart, entry.nameLength, name)
                                 : entry.others.value(ListingNameKey).toString().compare(name);
}

std::pair<std::vector<ListingCache::Entry>::const_iterator, std::vector<ListingCache::Entry>::const_iterator>
ListingCache::rangeOfName(const std::vector<Entry> &listing, const QString &name)
{
    // lower_bound finds the first entry not below name, and upper_bound starts from there to find
    // the first entry above it. The result is the run of entries whose name equals name.
    const auto first = std::lower_bound(listing.cbegin(), listing.cend(), name, [](const Entry &entry, const QString &key) {
        return compareName(entry, key) < 0;
    });
    const auto last = std::upper_bound(first, listing.cend(), name, [](const QString &key, const Entry &entry) {
        return compareName(entry, key) > 0;
    });
    return {first, last};
}

ListingCache::Entry ListingCache::compact(const QString &directory, const QVariantMap &map)
{
    Entry entry;
    QString storedName;
    for (auto item = map.cbegin(); item != map.cend(); ++item) {
        const QString &key = item.key();
        const QVariant &value = item.value();
        // A known key goes into its typed field only with exactly the expected type (and a stored
        // name only up to qint32 characters). Anything else, a known key of another type included,
        // goes to others unchanged, so expand returns the same map.
        if (key == cxFilenameKey && holds<QString>(value) &&
            value.toString().size() <= std::numeric_limits<qint32>::max()) {
            storedName = value.toString();
            setStoredName(entry, storedName);
        } else if (key == cxUndecodableNameKey && holds<bool>(value) && value.toBool()) {
            entry.fields |= Undecodable;
        } else if (key == NSFileType && holds<QString>(value) && typeIndex(value) >= 0) {
            entry.type = quint8(typeIndex(value));
            entry.fields |= Type;
        } else if (key == NSFileSize && holds<quint64>(value)) {
            entry.size = value.toULongLong();
            entry.fields |= Size;
        } else if (key == NSFileModificationDate && holds<QDateTime>(value)) {
            entry.modified = value.toDateTime();
            entry.fields |= Modified;
        } else if (key == NSFilePosixPermissions && holds<int>(value)) {
            entry.permissions = value.toInt();
            entry.fields |= Permissions;
        } else if (key == ListingDateKey && holds<QDateTime>(value)) {
            entry.date = value.toDateTime();
            entry.fields |= Date;
        } else if (key == ListingVersionKey && holds<int>(value)) {
            entry.version = value.toInt();
            entry.fields |= Version;
        } else if (key == ListingNumberOfVersionsKey && holds<int>(value)) {
            entry.numberOfVersions = value.toInt();
            entry.fields |= NumberOfVersions;
        } else if (key != ListingNameKey && key != ListingPathKey) {
            entry.others.insert(key, value);
        }
    }
    // The name and the path are mostly parts of what the entry holds already.
    const QVariant name = map.value(ListingNameKey);
    // The name is held as a slice of the stored name when it occurs in it. For example, stored
    // name "abcdef" and name "cde" give nameStart 2 and nameLength 3.
    const qsizetype nameStart = holds<QString>(name) && (entry.fields & StoredName)
                                    ? storedName.indexOf(name.toString())
                                    : -1;
    constexpr qsizetype Largest = std::numeric_limits<quint16>::max();
    // Both values must fit quint16; otherwise the name is kept whole in others.
    if (nameStart >= 0 && nameStart <= Largest && name.toString().size() <= Largest) {
        entry.nameStart = quint16(nameStart);
        entry.nameLength = quint16(name.toString().size());
        entry.fields |= Name;
    } else if (map.contains(ListingNameKey)) {
        entry.others.insert(ListingNameKey, name);
    }
    const QVariant path = map.value(ListingPathKey);
    // Path is flagged only when it equals the directory joined with the stored name, which expand
    // can rebuild; any other path is kept literally.
    if (holds<QString>(path) && (entry.fields & StoredName) &&
        path.toString() == StringAdditions::stringByAppendingPathComponent(directory, storedName)) {
        entry.fields |= Path;
    } else if (map.contains(ListingPathKey)) {
        entry.others.insert(ListingPathKey, path);
    }
    return entry;
}

QVariantMap ListingCache::expand(const QString &directory, const Entry &entry)
{
    // Starts from others and adds each flagged field back under its own key, rebuilding the name
    // from its slice and the path from directory.
    QVariantMap map = entry.others;
    const QString storedName =
        (entry.fields & StoredName) ? storedNamePart(entry, 0, entry.storedNameLength) : QString();
    if (entry.fields & StoredName) {
        map.insert(cxFilenameKey, storedName);
    }
    if (entry.fields & Undecodable) {
        map.insert(cxUndecodableNameKey, true);
    }
    if (entry.fields & Type) {
        map.insert(NSFileType, *typeNames().at(entry.type));
    }
    if (entry.fields & Size) {
        map.insert(NSFileSize, entry.size);
    }
    if (entry.fields & Modified) {
        map.insert(NSFileModificationDate, entry.modified);
    }
    if (entry.fields & Permissions) {
        map.insert(NSFilePosixPermissions, entry.permissions);
    }
    if (entry.fields & Name) {
        map.insert(ListingNameKey, storedNamePart(entry, entry.nameStart, entry.nameLength));
    }
    if (entry.fields & Path) {
        map.insert(ListingPathKey, StringAdditions::stringByAppendingPathComponent(directory, storedName));
    }
    if (entry.fields & Date) {
        map.insert(ListingDateKey, entry.date);
    }
    if (entry.fields & Version) {
        map.insert(ListingVersionKey, entry.version);
    }
    if (entry.fields & NumberOfVersions) {
        map.insert(ListingNumberOfVersionsKey, entry.numberOfVersions);
    }
    return map;
}
