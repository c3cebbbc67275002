#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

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
// has its own listing.
class ListingCache
{
public:
    bool contains(const QString &directory) const { return m_listings.contains(directory); }
    void insert(const QString &directory, const QVariantList &listing);
    // The entries as they were inserted (without "children"); empty for a
    // folder not held.
    QVariantList value(const QString &directory) const;
    void remove(const QString &directory);

    // Whether the folder's listing holds an entry of that stored name.
    bool holdsStoredName(const QString &directory, const QString &storedName) const;
    // The entries of the folder's listing whose (local) name is name.
    qsizetype countOfName(const QString &directory, const QString &name) const;

private:
    struct Entry {
        QString storedName;
        QDateTime modified;
        QDateTime date;
        quint64 size = 0;
        qint32 permissions = 0;
        qint32 version = 0;
        qint32 numberOfVersions = 0;
        // The name is storedName.mid(nameStart, nameLength).
        qint32 nameStart = 0;
        qint32 nameLength = 0;
        quint16 fields = 0;
        quint8 type = 0;
        // Whatever the fields above do not hold, as it came.
        QVariantMap others;
    };

    static Entry compact(const QString &directory, const QVariantMap &map);
    static QVariantMap expand(const QString &directory, const Entry &entry);

    QHash<QString, std::vector<Entry>> m_listings;
    // The listing of one folder as last inserted or expanded: a session asks
    // for the folder it is working in again and again, and a listing made
    // anew every time would cost more than it saves.
    mutable QString m_recentDirectory;
    mutable QVariantList m_recentListing;
};
