#pragma once

#include "platform/ScratchFile.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QDataStream;

#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// Keys a session adds to the entries of a listing it hands on.
inline const QString ListingNameKey = QStringLiteral("name");
inline const QString ListingPathKey = QStringLiteral("path");
inline const QString ListingDateKey = QStringLiteral("date");
inline const QString ListingVersionKey = QStringLiteral("version");
inline const QString ListingNumberOfVersionsKey = QStringLiteral("numberOfVersions");
inline const QString ListingChildrenKey = QStringLiteral("children");

// The listings a session received, by remote folder, each as the session
// hands listings on (entries named, dated, sorted and numbered). They are
// held in a compact form: as maps of variants, a tree of many files would
// cost about a kilobyte per stored entry for as long as the session lives.
// An entry's "children" (the tree below a folder) is not kept: each folder
// has its own listing. Beyond a number of entries and listings in memory,
// the listings used least recently wait in a scratch file, their folder's
// path with them, until they are asked for again: memory keeps only where
// each one waits, by a hash of its folder. Beyond a number of those, one
// that waits is forgotten (its folder is listed again if asked for), so that
// a session over a tree of any size holds a bounded part of it.
class ListingCache
{
public:
    static constexpr qsizetype DefaultResidentEntries = 32768;
    // About 15 MB of where they wait.
    static constexpr qsizetype DefaultWaitingListings = 262144;
    using FolderHash = quint64 (*)(QStringView directory);

    // folderHash: for tests, one under which folders collide.
    explicit ListingCache(qsizetype residentEntries = DefaultResidentEntries,
                          qsizetype waitingListings = DefaultWaitingListings, FolderHash folderHash = nullptr);
    ~ListingCache();
    ListingCache(const ListingCache &) = delete;
    ListingCache &operator=(const ListingCache &) = delete;

    // A listing that waits in the scratch file is read back to tell: whoever
    // asks is about to use it.
    bool contains(const QString &directory) const { return listingOf(directory) != nullptr; }
    void insert(const QString &directory, const QVariantList &listing);
    // The entries as they were inserted (without "children"); empty for a
    // folder not held.
    QVariantList value(const QString &directory) const;
    void remove(const QString &directory);
    // The number of entries of the folder's listing (0 for a folder not held),
    // and one of them as value() gives it (empty when there is none such): a
    // walk through a large tree holds an entry at a time, not whole listings.
    qsizetype count(const QString &directory) const;
    QVariantMap entryAt(const QString &directory, qsizetype index) const;

    // Whether the folder's listing holds an entry of that stored name.
    bool holdsStoredName(const QString &directory, const QString &storedName) const;
    // The entries of the folder's listing whose (local) name is name.
    qsizetype countOfName(const QString &directory, const QString &name) const;
    // Those entries as the session hands them on, in their order.
    QVariantList entriesOfName(const QString &directory, const QString &name) const;
    // Puts entries (sorted and numbered already) in the place of the folder's
    // entries of that name, without making the rest of the listing again.
    void replaceEntriesOfName(const QString &directory, const QString &name, const QVariantList &entries);

    // How many entries are held in memory now, of every folder.
    qsizetype entriesInMemory() const { return m_residentEntries; }
    // How many listings wait in the scratch file.
    qsizetype listingsLetGo() const { return qsizetype(m_waiting.size()); }

private:
    struct Entry {
        // A byte a character when every one is Latin-1, as nearly every stored
        // name is; else UTF-16 (and so marked in fields).
        std::unique_ptr<char[]> storedName;
        QDateTime modified;
        QDateTime date;
        quint64 size = 0;
        // Whatever the fields here do not hold, as it came.
        QVariantMap others;
        qint32 storedNameLength = 0;
        qint32 permissions = 0;
        qint32 version = 0;
        qint32 numberOfVersions = 0;
        // The name is that part of the stored name.
        quint16 nameStart = 0;
        quint16 nameLength = 0;
        quint16 fields = 0;
        quint8 type = 0;
    };

    static Entry compact(const QString &directory, const QVariantMap &map);
    static void setStoredName(Entry &entry, QStringView storedName);
    static QString storedNamePart(const Entry &entry, qsizetype from, qsizetype length);
    // The part compared with text the way QString::compare does.
    static int compareStoredNamePart(const Entry &entry, qsizetype from, qsizetype length, QStringView text);
    // The entry's name compared with name, likewise.
    static int compareName(const Entry &entry, const QString &name);
    // Where the entries of a name stand in a listing sorted by name.
    static std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator>
    rangeOfName(const std::vector<Entry> &listing, const QString &name);
    static QVariantMap expand(const QString &directory, const Entry &entry);
    static void write(QDataStream &out, const Entry &entry);
    static Entry read(QDataStream &in);

    struct Listing {
        std::vector<Entry> entries;
        // Its copy in the scratch file, when one was written since it last
        // changed: letting it go again writes nothing.
        qint64 writtenAt = -1;
        qint64 writtenSize = 0;
        // Its place among the listings in memory, the most recently used first.
        std::list<QString>::iterator use;
    };
    // Where a listing let go waits; its folder's path comes first there.
    struct Waiting {
        qint64 at = 0;
        qint64 size = 0;
    };

    // The folder's listing, read back if it was let go, and made the most
    // recently used; null for a folder not held (nor one that could not be
    // read back, which is then forgotten).
    Listing *listingOf(const QString &directory) const;
    std::vector<Entry> *entriesOf(const QString &directory) const;
    // Lets listings other than kept go to the scratch file while more
    // entries and listings than allowed are in memory.
    void letOthersGo(const QString &kept) const;
    bool writeOut(const QString &directory, Listing &listing) const;
    // The folder's listing from where it waits: nothing when it is another
    // folder's (whose path has the same hash); false when it cannot be read.
    bool readBack(const Waiting &waiting, const QString &directory, std::optional<std::vector<Entry>> &entries) const;

    qsizetype m_residentLimit;
    qsizetype m_waitingLimit;
    FolderHash m_folderHash;
    // The listings in memory.
    mutable std::unordered_map<QString, Listing> m_listings;
    // The listings let go, by the hash of their folder's path.
    mutable std::unordered_multimap<quint64, Waiting> m_waiting;
    mutable std::list<QString> m_uses;
    mutable qsizetype m_residentEntries = 0;
    mutable ScratchFile m_scratch;
    // Once the scratch file failed, everything stays in memory.
    mutable bool m_scratchFailed = false;
    // The listing of one folder as last inserted or expanded: a session asks
    // for the folder it is working in again and again, and a listing made
    // anew every time would cost more than it saves.
    mutable QString m_recentDirectory;
    mutable QVariantList m_recentListing;
};
