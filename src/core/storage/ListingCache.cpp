#include "storage/ListingCache.h"

#include "platform/StringAdditionsPaths.h"
#include "transfer/CKConnection.h"

#include <algorithm>
#include <array>

namespace {

// Which of an entry's fields hold a value.
enum Field : quint16 {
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
};

const std::array<const QString *, 4> &typeNames()
{
    static const std::array<const QString *, 4> names{&NSFileTypeDirectory, &NSFileTypeRegular,
                                                      &NSFileTypeSymbolicLink, &NSFileTypeUnknown};
    return names;
}

// The index of a known type name; -1 for any other value.
int typeIndex(const QVariant &value)
{
    const QString name = value.toString();
    const auto found = std::find_if(typeNames().cbegin(), typeNames().cend(),
                                    [&name](const QString *known) { return *known == name; });
    return found == typeNames().cend() ? -1 : int(found - typeNames().cbegin());
}

template <typename T>
bool holds(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<T>();
}

} // namespace

void ListingCache::insert(const QString &directory, const QVariantList &listing)
{
    std::vector<Entry> entries;
    entries.reserve(std::size_t(listing.size()));
    QVariantList recent;
    recent.reserve(listing.size());
    for (const QVariant &item : listing) {
        QVariantMap map = item.toMap();
        map.remove(ListingChildrenKey);
        entries.push_back(compact(directory, map));
        recent.append(map);
    }
    m_listings.insert(directory, std::move(entries));
    m_recentDirectory = directory;
    m_recentListing = recent;
}

QVariantList ListingCache::value(const QString &directory) const
{
    if (directory == m_recentDirectory && m_listings.contains(directory)) {
        return m_recentListing;
    }
    const auto listing = m_listings.constFind(directory);
    if (listing == m_listings.cend()) {
        return {};
    }
    QVariantList expanded;
    expanded.reserve(qsizetype(listing->size()));
    for (const Entry &entry : *listing) {
        expanded.append(expand(directory, entry));
    }
    m_recentDirectory = directory;
    m_recentListing = expanded;
    return expanded;
}

void ListingCache::remove(const QString &directory)
{
    m_listings.remove(directory);
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

qsizetype ListingCache::count(const QString &directory) const
{
    const auto listing = m_listings.constFind(directory);
    return listing == m_listings.cend() ? 0 : qsizetype(listing->size());
}

QVariantMap ListingCache::entryAt(const QString &directory, qsizetype index) const
{
    const auto listing = m_listings.constFind(directory);
    if (listing == m_listings.cend() || index < 0 || index >= qsizetype(listing->size())) {
        return {};
    }
    return expand(directory, listing->at(std::size_t(index)));
}

bool ListingCache::holdsStoredName(const QString &directory, const QString &storedName) const
{
    const auto listing = m_listings.constFind(directory);
    if (listing == m_listings.cend()) {
        return false;
    }
    return std::any_of(listing->cbegin(), listing->cend(), [&storedName](const Entry &entry) {
        return (entry.fields & StoredName) ? entry.storedName == storedName
                                           : entry.others.value(cxFilenameKey) == storedName;
    });
}

qsizetype ListingCache::countOfName(const QString &directory, const QString &name) const
{
    const auto listing = m_listings.constFind(directory);
    if (listing == m_listings.cend()) {
        return 0;
    }
    return std::count_if(listing->cbegin(), listing->cend(), [&name](const Entry &entry) { return nameOf(entry) == name; });
}

QVariantList ListingCache::entriesOfName(const QString &directory, const QString &name) const
{
    const auto listing = m_listings.constFind(directory);
    if (listing == m_listings.cend()) {
        return {};
    }
    QVariantList entries;
    const auto [first, last] = rangeOfName(*listing, name);
    for (auto entry = first; entry != last; ++entry) {
        entries.append(expand(directory, *entry));
    }
    return entries;
}

void ListingCache::replaceEntriesOfName(const QString &directory, const QString &name, const QVariantList &entries)
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end()) {
        return;
    }
    const auto [first, last] = rangeOfName(*listing, name);
    const auto at = listing->erase(first, last);
    std::vector<Entry> replacing;
    replacing.reserve(std::size_t(entries.size()));
    for (const QVariant &entry : entries) {
        QVariantMap map = entry.toMap();
        map.remove(ListingChildrenKey);
        replacing.push_back(compact(directory, map));
    }
    listing->insert(at, std::make_move_iterator(replacing.begin()), std::make_move_iterator(replacing.end()));
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

QString ListingCache::nameOf(const Entry &entry)
{
    return (entry.fields & Name) ? entry.storedName.mid(entry.nameStart, entry.nameLength)
                                 : entry.others.value(ListingNameKey).toString();
}

std::pair<std::vector<ListingCache::Entry>::const_iterator, std::vector<ListingCache::Entry>::const_iterator>
ListingCache::rangeOfName(const std::vector<Entry> &listing, const QString &name)
{
    const auto first = std::lower_bound(listing.cbegin(), listing.cend(), name, [](const Entry &entry, const QString &key) {
        return nameOf(entry).compare(key) < 0;
    });
    const auto last = std::upper_bound(first, listing.cend(), name, [](const QString &key, const Entry &entry) {
        return key.compare(nameOf(entry)) < 0;
    });
    return {first, last};
}

ListingCache::Entry ListingCache::compact(const QString &directory, const QVariantMap &map)
{
    Entry entry;
    for (auto item = map.cbegin(); item != map.cend(); ++item) {
        const QString &key = item.key();
        const QVariant &value = item.value();
        if (key == cxFilenameKey && holds<QString>(value)) {
            entry.storedName = value.toString();
            entry.fields |= StoredName;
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
    const qsizetype nameStart = holds<QString>(name) && (entry.fields & StoredName)
                                    ? entry.storedName.indexOf(name.toString())
                                    : -1;
    if (nameStart >= 0) {
        entry.nameStart = qint32(nameStart);
        entry.nameLength = qint32(name.toString().size());
        entry.fields |= Name;
    } else if (map.contains(ListingNameKey)) {
        entry.others.insert(ListingNameKey, name);
    }
    const QVariant path = map.value(ListingPathKey);
    if (holds<QString>(path) && (entry.fields & StoredName) &&
        path.toString() == StringAdditions::stringByAppendingPathComponent(directory, entry.storedName)) {
        entry.fields |= Path;
    } else if (map.contains(ListingPathKey)) {
        entry.others.insert(ListingPathKey, path);
    }
    return entry;
}

QVariantMap ListingCache::expand(const QString &directory, const Entry &entry)
{
    QVariantMap map = entry.others;
    if (entry.fields & StoredName) {
        map.insert(cxFilenameKey, entry.storedName);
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
        map.insert(ListingNameKey, entry.storedName.mid(entry.nameStart, entry.nameLength));
    }
    if (entry.fields & Path) {
        map.insert(ListingPathKey, StringAdditions::stringByAppendingPathComponent(directory, entry.storedName));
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
