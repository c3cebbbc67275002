#include "storage/ListingCache.h"

#include "platform/StringAdditionsPaths.h"
#include "transfer/CKConnection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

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
    WideStoredName = 1 << 11,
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
    m_listings.insert_or_assign(directory, std::move(entries));
    m_recentDirectory = directory;
    m_recentListing = recent;
}

QVariantList ListingCache::value(const QString &directory) const
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end()) {
        return {};
    }
    if (directory == m_recentDirectory) {
        return m_recentListing;
    }
    QVariantList expanded;
    expanded.reserve(qsizetype(listing->second.size()));
    for (const Entry &entry : listing->second) {
        expanded.append(expand(directory, entry));
    }
    m_recentDirectory = directory;
    m_recentListing = expanded;
    return expanded;
}

void ListingCache::remove(const QString &directory)
{
    m_listings.erase(directory);
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

qsizetype ListingCache::count(const QString &directory) const
{
    const auto listing = m_listings.find(directory);
    return listing == m_listings.end() ? 0 : qsizetype(listing->second.size());
}

QVariantMap ListingCache::entryAt(const QString &directory, qsizetype index) const
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end() || index < 0 || index >= qsizetype(listing->second.size())) {
        return {};
    }
    return expand(directory, listing->second.at(std::size_t(index)));
}

bool ListingCache::holdsStoredName(const QString &directory, const QString &storedName) const
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end()) {
        return false;
    }
    return std::any_of(listing->second.cbegin(), listing->second.cend(), [&storedName](const Entry &entry) {
        return (entry.fields & StoredName)
                   ? compareStoredNamePart(entry, 0, entry.storedNameLength, storedName) == 0
                   : entry.others.value(cxFilenameKey) == storedName;
    });
}

qsizetype ListingCache::countOfName(const QString &directory, const QString &name) const
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end()) {
        return 0;
    }
    return std::count_if(listing->second.cbegin(), listing->second.cend(),
                         [&name](const Entry &entry) { return compareName(entry, name) == 0; });
}

QVariantList ListingCache::entriesOfName(const QString &directory, const QString &name) const
{
    const auto listing = m_listings.find(directory);
    if (listing == m_listings.end()) {
        return {};
    }
    QVariantList entries;
    const auto [first, last] = rangeOfName(listing->second, name);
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
    std::vector<Entry> &held = listing->second;
    const auto [first, last] = rangeOfName(held, name);
    const auto at = held.erase(first, last);
    std::vector<Entry> replacing;
    replacing.reserve(std::size_t(entries.size()));
    for (const QVariant &entry : entries) {
        QVariantMap map = entry.toMap();
        map.remove(ListingChildrenKey);
        replacing.push_back(compact(directory, map));
    }
    held.insert(at, std::make_move_iterator(replacing.begin()), std::make_move_iterator(replacing.end()));
    if (directory == m_recentDirectory) {
        m_recentDirectory.clear();
        m_recentListing.clear();
    }
}

void ListingCache::setStoredName(Entry &entry, QStringView storedName)
{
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
    entry.storedNameLength = qint32(storedName.size());
    entry.fields |= StoredName;
}

QString ListingCache::storedNamePart(const Entry &entry, qsizetype from, qsizetype length)
{
    if (entry.fields & WideStoredName) {
        return QString(reinterpret_cast<const QChar *>(entry.storedName.get()) + from, length);
    }
    return QString::fromLatin1(entry.storedName.get() + from, length);
}

int ListingCache::compareStoredNamePart(const Entry &entry, qsizetype from, qsizetype length, QStringView text)
{
    if (entry.fields & WideStoredName) {
        return QStringView(reinterpret_cast<const QChar *>(entry.storedName.get()) + from, length).compare(text);
    }
    return QLatin1String(entry.storedName.get() + from, length).compare(text);
}

int ListingCache::compareName(const Entry &entry, const QString &name)
{
    return (entry.fields & Name) ? compareStoredNamePart(entry, entry.nameStart, entry.nameLength, name)
                                 : entry.others.value(ListingNameKey).toString().compare(name);
}

std::pair<std::vector<ListingCache::Entry>::const_iterator, std::vector<ListingCache::Entry>::const_iterator>
ListingCache::rangeOfName(const std::vector<Entry> &listing, const QString &name)
{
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
    const qsizetype nameStart = holds<QString>(name) && (entry.fields & StoredName)
                                    ? storedName.indexOf(name.toString())
                                    : -1;
    constexpr qsizetype Largest = std::numeric_limits<quint16>::max();
    if (nameStart >= 0 && nameStart <= Largest && name.toString().size() <= Largest) {
        entry.nameStart = quint16(nameStart);
        entry.nameLength = quint16(name.toString().size());
        entry.fields |= Name;
    } else if (map.contains(ListingNameKey)) {
        entry.others.insert(ListingNameKey, name);
    }
    const QVariant path = map.value(ListingPathKey);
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
