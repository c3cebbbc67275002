#include "storage/ListingCache.h"

#include "platform/StringAdditionsNaming.h"
#include "transfer/CKConnection.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const QString Folder = QStringLiteral("/vurezaradov/_mac/Docs");
const QDateTime Stamp(QDate(2023, 3, 7), QTime(11, 30, 15), Qt::UTC);
const QDateTime Modified(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);

QString stored(const QString &name)
{
    return StringAdditions::remoteFilenameWithDate(name, Stamp, QStringLiteral("zip"));
}

// An entry as a session hands it on.
QVariantMap listed(const QString &storedName, const QString &name, int version = 1, int versions = 1)
{
    return {{cxFilenameKey, storedName},
            {NSFileType, NSFileTypeRegular},
            {NSFileSize, quint64(1234)},
            {NSFileModificationDate, Modified},
            {NSFilePosixPermissions, 0644},
            {ListingNameKey, name},
            {ListingPathKey, QString(Folder + u'/' + storedName)},
            {ListingDateKey, Stamp},
            {ListingVersionKey, version},
            {ListingNumberOfVersionsKey, versions}};
}

QVariantMap with(QVariantMap entry, const QString &key, const QVariant &value)
{
    entry.insert(key, value);
    return entry;
}

QVariantMap without(QVariantMap entry, const QString &key)
{
    entry.remove(key);
    return entry;
}

// Entries of every shape a listing may hold.
struct Shape {
    const char *what;
    QVariantMap entry;
};

std::vector<Shape> entryShapes()
{
    const QVariantMap file = listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    return {
        {"a stored file", file},
        {"a folder without date", without(with(with(listed(QStringLiteral("Sub"), QStringLiteral("Sub")), NSFileType,
                                                    NSFileTypeDirectory),
                                               NSFileSize, quint64(0)),
                                          ListingDateKey)},
        {"an undecodable name", with(file, cxUndecodableNameKey, true)},
        {"a false undecodable flag", with(file, cxUndecodableNameKey, false)},
        {"no modification date nor permissions",
         without(without(file, NSFileModificationDate), NSFilePosixPermissions)},
        {"a size of another type", with(file, NSFileSize, 1234)},
        {"a type nobody knows", with(file, NSFileType, QStringLiteral("NSFileTypeSocket"))},
        {"a name that is not part of the stored name", with(file, ListingNameKey, QStringLiteral("other"))},
        {"a path elsewhere", with(file, ListingPathKey, QStringLiteral("/elsewhere/a.txt"))},
        {"a key of its own", with(file, QStringLiteral("comment"), QStringLiteral("kept"))},
        {"no stored name", without(file, cxFilenameKey)},
        {"an invalid date", with(file, ListingDateKey, QDateTime())},
        {"a local date", with(file, ListingDateKey, Stamp.toLocalTime())},
        {"a name of Latin-1 letters", listed(stored(QStringLiteral("caf\u00e9 \u00ff.txt")), QStringLiteral("caf\u00e9 \u00ff.txt"))},
        {"a name beyond Latin-1", listed(stored(QStringLiteral("\u65e5\u672c.txt")), QStringLiteral("\u65e5\u672c.txt"))},
        {"a name outside the basic plane", listed(stored(QStringLiteral("\U0001F600.txt")), QStringLiteral("\U0001F600.txt"))},
    };
}

} // namespace

// What goes in comes out the same, down to the types of the values, whatever
// the entry holds: the compact form is no reason for a caller to see less.
TEST(ListingCacheTest, AListingComesBackAsItWasInserted)
{
    const QVariantMap file = listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    const std::vector<Shape> cases = entryShapes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ListingCache cache;
        const QVariantList listing{c.entry, file};
        cache.insert(Folder, listing);
        // Another folder's listing in between: the first one is made anew.
        cache.insert(QStringLiteral("/other"), QVariantList{file});
        const QVariantList back = cache.value(Folder);
        ASSERT_EQ(back.size(), 2);
        EXPECT_EQ(back.at(0).toMap(), c.entry);
        for (auto item = c.entry.cbegin(); item != c.entry.cend(); ++item) {
            EXPECT_EQ(back.at(0).toMap().value(item.key()).metaType(), item.value().metaType()) << qPrintable(item.key());
        }
        EXPECT_EQ(back, listing);
    }
}

// The tree below a folder is not kept with it; each folder has its own listing.
TEST(ListingCacheTest, TheTreeBelowAFolderIsNotKept)
{
    const QVariantMap inner = listed(stored(QStringLiteral("b.txt")), QStringLiteral("b.txt"));
    const QVariantMap folder = with(listed(QStringLiteral("Sub"), QStringLiteral("Sub")), ListingChildrenKey,
                                    QVariantList{inner});
    ListingCache cache;
    cache.insert(Folder, QVariantList{folder});
    EXPECT_EQ(cache.value(Folder), QVariantList{without(folder, ListingChildrenKey)});
    cache.insert(QStringLiteral("/other"), {});
    EXPECT_EQ(cache.value(Folder), QVariantList{without(folder, ListingChildrenKey)});
}

TEST(ListingCacheTest, FoldersAreHeldUntilRemovedOrReplaced)
{
    const QVariantMap a = listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    const QVariantMap b = listed(stored(QStringLiteral("b.txt")), QStringLiteral("b.txt"));
    ListingCache cache;
    EXPECT_FALSE(cache.contains(Folder));
    EXPECT_TRUE(cache.value(Folder).isEmpty());

    cache.insert(Folder, {});
    EXPECT_TRUE(cache.contains(Folder));
    EXPECT_TRUE(cache.value(Folder).isEmpty());

    cache.insert(Folder, QVariantList{a});
    EXPECT_EQ(cache.value(Folder), QVariantList{a});
    cache.insert(Folder, QVariantList{a, b});
    EXPECT_EQ(cache.value(Folder), (QVariantList{a, b}));

    cache.remove(Folder);
    EXPECT_FALSE(cache.contains(Folder));
    EXPECT_TRUE(cache.value(Folder).isEmpty());
}

// The questions a run asks of the listing of a folder, without having it made.
TEST(ListingCacheTest, StoredNamesAndVersionsOfANameAreFound)
{
    const QString older = StringAdditions::remoteFilenameWithDate(QStringLiteral("x.txt"), Stamp.addDays(-1),
                                                                  QStringLiteral("zip"));
    const QVariantList listing{
        listed(older, QStringLiteral("x.txt"), 1, 2),
        listed(stored(QStringLiteral("x.txt")), QStringLiteral("x.txt"), 2, 2),
        listed(stored(QStringLiteral("y.txt")), QStringLiteral("y.txt")),
        // Held aside from the compact fields: found all the same.
        with(listed(stored(QStringLiteral("z")), QStringLiteral("z")), ListingNameKey, QStringLiteral("x.txt")),
        without(listed(stored(QStringLiteral("w")), QStringLiteral("w")), cxFilenameKey),
    };
    ListingCache cache;
    cache.insert(Folder, listing);
    cache.insert(QStringLiteral("/other"), QVariantList{listed(stored(QStringLiteral("o")), QStringLiteral("o"))});

    EXPECT_TRUE(cache.holdsStoredName(Folder, stored(QStringLiteral("x.txt"))));
    EXPECT_TRUE(cache.holdsStoredName(Folder, older));
    EXPECT_TRUE(cache.holdsStoredName(Folder, stored(QStringLiteral("z"))));
    EXPECT_FALSE(cache.holdsStoredName(Folder, stored(QStringLiteral("w"))));
    EXPECT_FALSE(cache.holdsStoredName(Folder, stored(QStringLiteral("o"))));
    EXPECT_FALSE(cache.holdsStoredName(Folder, QStringLiteral("x.txt")));
    EXPECT_FALSE(cache.holdsStoredName(QStringLiteral("/missing"), stored(QStringLiteral("x.txt"))));

    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("x.txt")), 3);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("y.txt")), 1);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("y")), 0);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("o")), 0);
    EXPECT_EQ(cache.countOfName(QStringLiteral("/missing"), QStringLiteral("x.txt")), 0);
}

// A walk through a tree takes a listing one entry at a time, each as the
// whole listing would give it.
TEST(ListingCacheTest, EntriesAreFoundByTheirPlaceInTheListing)
{
    const QVariantList listing{
        listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt")),
        with(listed(QStringLiteral("Sub"), QStringLiteral("Sub")), NSFileType, NSFileTypeDirectory),
        with(listed(stored(QStringLiteral("c")), QStringLiteral("c")), QStringLiteral("extra"), 7),
    };
    ListingCache cache;
    cache.insert(Folder, listing);
    cache.insert(QStringLiteral("/empty"), {});

    ASSERT_EQ(cache.count(Folder), listing.size());
    for (qsizetype index = 0; index < listing.size(); ++index) {
        EXPECT_EQ(cache.entryAt(Folder, index), listing.at(index).toMap()) << index;
    }
    const struct {
        const char *what;
        QString directory;
        qsizetype index;
    } nothing[] = {
        {"before the first", Folder, -1},
        {"after the last", Folder, listing.size()},
        {"in an empty listing", QStringLiteral("/empty"), 0},
        {"in a folder not held", QStringLiteral("/missing"), 0},
    };
    for (const auto &test : nothing) {
        EXPECT_TRUE(cache.entryAt(test.directory, test.index).isEmpty()) << test.what;
    }
    EXPECT_EQ(cache.count(QStringLiteral("/empty")), 0);
    EXPECT_EQ(cache.count(QStringLiteral("/missing")), 0);
}

// Names are held in a byte a character when they can be: whatever their
// characters, they are found where a listing sorted by name puts them.
TEST(ListingCacheTest, NamesOfEveryAlphabetAreFoundInTheirPlace)
{
    QStringList names{QStringLiteral("a.txt"),          QStringLiteral("z.txt"),
                      QStringLiteral("\u00e9.txt"),      QStringLiteral("\u00ff"),
                      QStringLiteral("\u0100.txt"),      QStringLiteral("\u65e5\u672c.txt"),
                      QStringLiteral("\U0001F600.txt"), QStringLiteral("\ufffd")};
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    // As the storage may hold them: this program stores names in Latin-1,
    // but a folder or a file put there otherwise keeps its own.
    const auto dated = [](const QString &name) -> QString {
        return stored(QStringLiteral("x")).chopped(5) + name + QStringLiteral(".zip");
    };
    QVariantList listing;
    for (const QString &name : names) {
        listing.append(listed(name, name, 1, 2));
        listing.append(listed(dated(name), name, 2, 2));
    }
    ListingCache cache;
    cache.insert(Folder, listing);

    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString &name = names.at(index);
        SCOPED_TRACE(qPrintable(name));
        EXPECT_EQ(cache.countOfName(Folder, name), 2);
        EXPECT_EQ(cache.entriesOfName(Folder, name), listing.mid(2 * index, 2));
        EXPECT_TRUE(cache.holdsStoredName(Folder, name));
        EXPECT_TRUE(cache.holdsStoredName(Folder, dated(name)));
        EXPECT_EQ(cache.entryAt(Folder, 2 * index + 1), listing.at(2 * index + 1).toMap());
    }
    // A character that only looks alike, or differs beyond Latin-1 only.
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("e.txt")), 0);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("\u01e9.txt")), 0);
    EXPECT_FALSE(cache.holdsStoredName(Folder, QStringLiteral("\u01e9.txt")));

    const QString wide = QStringLiteral("\u65e5\u672c.txt");
    const QVariantList one{listed(dated(wide), wide)};
    cache.replaceEntriesOfName(Folder, wide, one);
    EXPECT_EQ(cache.entriesOfName(Folder, wide), one);
    EXPECT_EQ(cache.count(Folder), listing.size() - 1);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("\u0100.txt")), 2);
    EXPECT_EQ(cache.countOfName(Folder, QStringLiteral("\U0001F600.txt")), 2);
}

// Beyond its number of entries in memory, the cache lets the listings used
// least recently wait in a scratch file: each answers as one held in memory
// would, whatever it holds and whatever was asked of the others meanwhile.
// Every folder's listing but the last waits in the scratch file, found
// again by its path: with folders whose paths all have the same hash too.
TEST(ListingCacheTest, ListingsLetGoAnswerAsListingsInMemory)
{
    const QVariantMap file = listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    const std::vector<Shape> shapes = entryShapes();
    ListingCache small(1);
    ListingCache colliding(1, ListingCache::DefaultWaitingListings, [](QStringView) { return quint64(7); });
    ListingCache large;
    QStringList folders;
    for (std::size_t index = 0; index < shapes.size(); ++index) {
        const QString folder = QStringLiteral("/f%1").arg(index);
        folders.append(folder);
        const QVariantList listing{shapes[index].entry, file};
        for (ListingCache *cache : {&small, &colliding, &large}) {
            cache->insert(folder, listing);
        }
    }
    // Let go, not only said to be: one listing of two entries in memory.
    for (ListingCache *cache : {&small, &colliding}) {
        EXPECT_EQ(cache->entriesInMemory(), 2);
        EXPECT_EQ(cache->listingsLetGo(), qsizetype(shapes.size()) - 1);
    }
    EXPECT_EQ(large.entriesInMemory(), qsizetype(2 * shapes.size()));
    EXPECT_EQ(large.listingsLetGo(), 0);
    const auto sameAnswers = [&](const QString &folder) {
        SCOPED_TRACE(folder.toStdString());
        for (ListingCache *bounded : {&small, &colliding}) {
            const QVariantList back = bounded->value(folder);
            ASSERT_EQ(back, large.value(folder));
            for (qsizetype index = 0; index < back.size(); ++index) {
                const QVariantMap entry = back.at(index).toMap();
                for (auto item = entry.cbegin(); item != entry.cend(); ++item) {
                    EXPECT_EQ(item.value().metaType(),
                              large.value(folder).at(index).toMap().value(item.key()).metaType());
                }
            }
            EXPECT_EQ(bounded->count(folder), large.count(folder));
            EXPECT_EQ(bounded->entryAt(folder, 1), large.entryAt(folder, 1));
            EXPECT_EQ(bounded->holdsStoredName(folder, stored(QStringLiteral("a.txt"))),
                      large.holdsStoredName(folder, stored(QStringLiteral("a.txt"))));
            EXPECT_EQ(bounded->countOfName(folder, QStringLiteral("a.txt")),
                      large.countOfName(folder, QStringLiteral("a.txt")));
            EXPECT_EQ(bounded->entriesOfName(folder, QStringLiteral("a.txt")),
                      large.entriesOfName(folder, QStringLiteral("a.txt")));
        }
    };
    // Back to front, then front to back: each read back while others go.
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        sameAnswers(*folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        sameAnswers(folder);
    }

    // Changed after it was let go, let go again, and read back changed; one
    // removed while it waits.
    const QVariantList newer{listed(stored(QStringLiteral("a.txt")), QStringLiteral("a.txt"), 1, 2),
                             listed(StringAdditions::remoteFilenameWithDate(QStringLiteral("a.txt"), Stamp.addDays(1),
                                                                            QStringLiteral("zip")),
                                    QStringLiteral("a.txt"), 2, 2)};
    for (ListingCache *cache : {&small, &colliding, &large}) {
        cache->replaceEntriesOfName(folders.first(), QStringLiteral("a.txt"), newer);
        cache->value(folders.last());
        cache->remove(folders.at(1));
        cache->insert(folders.at(2), QVariantList{file});
        cache->value(folders.last());
        EXPECT_FALSE(cache->contains(folders.at(1)));
        EXPECT_FALSE(cache->contains(QStringLiteral("/never")));
    }
    for (const QString &folder : std::as_const(folders)) {
        sameAnswers(folder);
        EXPECT_EQ(small.contains(folder), large.contains(folder));
        EXPECT_EQ(colliding.contains(folder), large.contains(folder));
    }
    EXPECT_LE(small.entriesInMemory(), 2);
    EXPECT_EQ(small.countOfName(folders.first(), QStringLiteral("a.txt")), 2);
}

// Beyond the listings allowed to wait, some are forgotten: asked for, they
// are not held (the session lists them again), and the others answer as
// they were inserted.
TEST(ListingCacheTest, ListingsBeyondThoseAllowedToWaitAreForgotten)
{
    ListingCache cache(1, 2);
    QStringList folders;
    for (int index = 0; index < 6; ++index) {
        folders.append(QStringLiteral("/f%1").arg(index));
        cache.insert(folders.last(), QVariantList{listed(stored(folders.last().mid(1)), folders.last().mid(1))});
    }
    EXPECT_EQ(cache.listingsLetGo(), 2);
    EXPECT_EQ(cache.entriesInMemory(), 1);
    qsizetype held = 0;
    for (const QString &folder : std::as_const(folders)) {
        if (!cache.contains(folder)) {
            EXPECT_TRUE(cache.value(folder).isEmpty());
            continue;
        }
        ++held;
        EXPECT_EQ(cache.value(folder), QVariantList{listed(stored(folder.mid(1)), folder.mid(1))});
    }
    EXPECT_EQ(held, 3);
    EXPECT_LE(cache.listingsLetGo(), 2);
    // A forgotten folder listed again is held again.
    cache.insert(folders.first(), QVariantList{});
    EXPECT_TRUE(cache.contains(folders.first()));
}
