#include "FolderOpenings.h"
#include "StorageTest.h"

#include "platform/StringAdditionsNaming.h"
#include "transfer/CKConnection.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <thread>

namespace {

const QDateTime Day1(QDate(2023, 1, 5), QTime(10, 0), Qt::UTC);
const QDateTime Day2(QDate(2023, 3, 7), QTime(11, 30, 15), Qt::UTC);
const QDateTime Day3(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);

QString stored(const QString &name, const QDateTime &date, const QString &extension = QStringLiteral("zip"))
{
    return StringAdditions::remoteFilenameWithDate(name, date, extension);
}

// The entry of that stored (or, for folders, plain) name in a listing.
QVariantMap entryNamed(const QVariantList &listing, const QString &storedName)
{
    for (const QVariant &entry : listing) {
        if (entry.toMap().value(cxFilenameKey).toString() == storedName) {
            return entry.toMap();
        }
    }
    return {};
}

QStringList storedNames(const QVariantList &listing)
{
    QStringList names;
    for (const QVariant &entry : listing) {
        names.append(entry.toMap().value(cxFilenameKey).toString());
    }
    return names;
}

class ListingTest : public ConnectedStorageTest
{
protected:
    // Lists and gives what the callback carried; the error goes to *error.
    QVariantList fetch(const QString &directory, bool recursively, bool usingCache, QString *error = nullptr)
    {
        m_session->fetchContents(directory, recursively, usingCache);
        EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFetchContents")));
        if (m_recorder.events.isEmpty()) {
            return {};
        }
        EXPECT_EQ(m_recorder.last().subject, directory);
        EXPECT_FALSE(m_session->progressIsIndeterminate());
        if (error) {
            *error = m_recorder.last().error;
        }
        return m_recorder.last().contents;
    }
};

TEST_F(ListingTest, ATreeWithVersionsComesBackWholeInOneCallback)
{
    const QString a = remote(QStringLiteral("A"));
    for (const QDateTime &date : {Day2, Day1, Day3}) {
        ASSERT_TRUE(storage().writeFile(a + u'/' + stored(QStringLiteral("x.txt"), date), "x"));
    }
    ASSERT_TRUE(storage().writeFile(a + QStringLiteral("/notes.txt"), "n"));
    // Its stored name would give the local name "..": never handed on.
    ASSERT_TRUE(storage().writeFile(a + QStringLiteral("/DATET40e3b310c6bb5aa5-...zip"), "trap"));
    ASSERT_TRUE(storage().writeFile(a + QStringLiteral("/B/") + stored(QStringLiteral("y"), Day1), "y"));
    ASSERT_TRUE(storage().makeFolder(a + QStringLiteral("/B/C")));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("top.txt")), "t"));

    QString error = QStringLiteral("none yet");
    const QVariantList top = fetch(m_folder, true, false, &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(m_recorder.count(QStringLiteral("connectionDidFetchContents")), 1);
    EXPECT_EQ(storedNames(top), (QStringList{QStringLiteral("A"), QStringLiteral("top.txt")}));

    const QVariantMap folderA = entryNamed(top, QStringLiteral("A"));
    EXPECT_EQ(folderA.value(NSFileType).toString(), NSFileTypeDirectory);
    EXPECT_EQ(folderA.value(QStringLiteral("path")).toString(), a);
    const QVariantList inA = folderA.value(QStringLiteral("children")).toList();
    EXPECT_EQ(storedNames(inA),
              (QStringList{QStringLiteral("B"), QStringLiteral("notes.txt"), stored(QStringLiteral("x.txt"), Day1),
                           stored(QStringLiteral("x.txt"), Day2), stored(QStringLiteral("x.txt"), Day3)}));
    int version = 0;
    for (const QDateTime &date : {Day1, Day2, Day3}) {
        const QVariantMap entry = entryNamed(inA, stored(QStringLiteral("x.txt"), date));
        EXPECT_EQ(entry.value(QStringLiteral("name")).toString(), QStringLiteral("x.txt"));
        EXPECT_EQ(entry.value(QStringLiteral("date")).toDateTime(), date);
        EXPECT_EQ(entry.value(QStringLiteral("version")).toInt(), ++version);
        EXPECT_EQ(entry.value(QStringLiteral("numberOfVersions")).toInt(), 3);
        EXPECT_EQ(entry.value(QStringLiteral("path")).toString(), a + u'/' + stored(QStringLiteral("x.txt"), date));
        EXPECT_EQ(entry.value(NSFileSize).toULongLong(), 1u);
    }
    const QVariantMap notes = entryNamed(inA, QStringLiteral("notes.txt"));
    EXPECT_EQ(notes.value(QStringLiteral("name")).toString(), QStringLiteral("notes.txt"));
    EXPECT_FALSE(notes.contains(QStringLiteral("date")));
    EXPECT_EQ(notes.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(notes.value(QStringLiteral("numberOfVersions")).toInt(), 1);

    const QVariantList inB = entryNamed(inA, QStringLiteral("B")).value(QStringLiteral("children")).toList();
    EXPECT_EQ(storedNames(inB), (QStringList{QStringLiteral("C"), stored(QStringLiteral("y"), Day1)}));
    const QVariantMap folderC = entryNamed(inB, QStringLiteral("C"));
    ASSERT_TRUE(folderC.contains(QStringLiteral("children")));
    EXPECT_TRUE(folderC.value(QStringLiteral("children")).toList().isEmpty());

    // Every folder of the tree is cached, each with its own entries only: the
    // tree below a folder is in the listings of its folders.
    const QVariantList cachedTop = m_session->cache().value(m_folder);
    EXPECT_EQ(storedNames(cachedTop), storedNames(top));
    EXPECT_FALSE(entryNamed(cachedTop, QStringLiteral("A")).contains(QStringLiteral("children")));
    QVariantMap withoutTree = folderA;
    withoutTree.remove(QStringLiteral("children"));
    EXPECT_EQ(entryNamed(cachedTop, QStringLiteral("A")), withoutTree);
    EXPECT_EQ(storedNames(m_session->cache().value(a)), storedNames(inA));
    EXPECT_EQ(storedNames(m_session->cache().value(a + QStringLiteral("/B"))), storedNames(inB));
}

TEST_F(ListingTest, AFolderThatCannotBeListedEndsUpEmptyWithoutAnError)
{
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("locked/inside.txt")), "i"));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("open/inside.txt")), "i"));
    const QString locked = onStorage(remote(QStringLiteral("locked")));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::Permissions()));

    QString error = QStringLiteral("none yet");
    const QVariantList top = fetch(m_folder, true, false, &error);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(error, QString());
    const QVariantMap lockedEntry = entryNamed(top, QStringLiteral("locked"));
    ASSERT_TRUE(lockedEntry.contains(QStringLiteral("children")));
    EXPECT_TRUE(lockedEntry.value(QStringLiteral("children")).toList().isEmpty());
    EXPECT_EQ(storedNames(entryNamed(top, QStringLiteral("open")).value(QStringLiteral("children")).toList()),
              QStringList{QStringLiteral("inside.txt")});
    EXPECT_FALSE(m_session->cache().contains(remote(QStringLiteral("locked"))));

    // A tree whose top cannot be listed comes back empty, also without an error.
    const QVariantList missing = fetch(remote(QStringLiteral("missing")), true, false, &error);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(missing.isEmpty());
}

TEST_F(ListingTest, TheCacheAnswersOnTheNextTurnWithoutAskingTheStorage)
{
    const QString folder = remote(QStringLiteral("F"));
    ASSERT_TRUE(storage().writeFile(folder + u'/' + stored(QStringLiteral("f"), Day2), "2"));
    ASSERT_TRUE(storage().writeFile(folder + u'/' + stored(QStringLiteral("f"), Day1), "1"));
    const QVariantList first = fetch(folder, false, true);
    ASSERT_EQ(first.size(), 2);

    ASSERT_TRUE(storage().writeFile(folder + u'/' + stored(QStringLiteral("f"), Day3), "3"));
    const qsizetype before = m_recorder.events.size();
    m_session->fetchContents(folder, false, true);
    EXPECT_EQ(m_recorder.events.size(), before) << "answered inside the call";
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFetchContents")));
    EXPECT_EQ(m_recorder.last().contents, first);
    EXPECT_EQ(m_recorder.last().error, QString());

    // Without the cache the storage is asked, and the cache takes the new listing.
    const QVariantList fresh = fetch(folder, false, false);
    ASSERT_EQ(fresh.size(), 3);
    EXPECT_EQ(entryNamed(fresh, stored(QStringLiteral("f"), Day3)).value(QStringLiteral("version")).toInt(), 3);
    EXPECT_EQ(m_session->cache().value(folder), fresh);
}

TEST_F(ListingTest, AFailedListingIsReportedAndNotCached)
{
    const QString folder = remote(QStringLiteral("later"));
    QString error;
    const QVariantList none = fetch(folder, false, true, &error);
    EXPECT_NE(error, QString());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(m_session->cache().contains(folder));

    ASSERT_TRUE(storage().writeFile(folder + QStringLiteral("/now.txt"), "n"));
    const QVariantList listing = fetch(folder, false, true, &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(storedNames(listing), QStringList{QStringLiteral("now.txt")});
}

// A tree listed with the cache asks the storage only for folders the session
// has not listed, and the cache follows what the session itself stored,
// created and deleted. A file put into a cached folder behind the session's
// back shows that the folder was not asked for again.
TEST_F(ListingTest, ATreeFromTheCacheAsksOnlyForNewFoldersAndShowsTheSessionsOwnChanges)
{
    const QString a = remote(QStringLiteral("A"));
    ASSERT_TRUE(storage().writeFile(a + u'/' + stored(QStringLiteral("x.txt"), Day1), "1"));
    ASSERT_TRUE(storage().writeFile(a + QStringLiteral("/B/") + stored(QStringLiteral("y"), Day1), "y"));
    ASSERT_EQ(fetch(a, false, true).size(), 2);

    ASSERT_TRUE(storage().writeFile(a + u'/' + stored(QStringLiteral("x.txt"), Day2), "behind its back"));
    ASSERT_TRUE(storage().writeFile(a + QStringLiteral("/B/") + stored(QStringLiteral("y"), Day2), "unseen folder"));
    ASSERT_TRUE(writeFile(local(QStringLiteral("x.zip")), "333"));
    const QString uploaded = a + u'/' + stored(QStringLiteral("x.txt"), Day3);
    m_session->uploadFile(local(QStringLiteral("x.zip")), 3, uploaded);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile")));
    ASSERT_EQ(m_recorder.last().error, QString());
    const QString inNewFolder = a + QStringLiteral("/New/") + stored(QStringLiteral("z"), Day1);
    m_session->uploadFile(local(QStringLiteral("x.zip")), 3, inNewFolder);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile")));
    ASSERT_EQ(m_recorder.last().error, QString());

    const QVariantList top = fetch(m_folder, true, true);
    const QVariantList inA = entryNamed(top, QStringLiteral("A")).value(QStringLiteral("children")).toList();
    EXPECT_EQ(storedNames(inA), (QStringList{QStringLiteral("B"), QStringLiteral("New"),
                                             stored(QStringLiteral("x.txt"), Day1),
                                             stored(QStringLiteral("x.txt"), Day3)}));
    const QVariantMap newest = entryNamed(inA, stored(QStringLiteral("x.txt"), Day3));
    EXPECT_EQ(newest.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(newest.value(QStringLiteral("numberOfVersions")).toInt(), 2);
    EXPECT_EQ(newest.value(QStringLiteral("path")).toString(), uploaded);
    EXPECT_EQ(newest.value(NSFileSize).toULongLong(), 3u);
    EXPECT_EQ(storedNames(entryNamed(inA, QStringLiteral("B")).value(QStringLiteral("children")).toList()),
              (QStringList{stored(QStringLiteral("y"), Day1), stored(QStringLiteral("y"), Day2)}));
    EXPECT_EQ(storedNames(entryNamed(inA, QStringLiteral("New")).value(QStringLiteral("children")).toList()),
              QStringList{stored(QStringLiteral("z"), Day1)});

    m_session->deleteFile(a + u'/' + stored(QStringLiteral("x.txt"), Day1));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDeletePath")));
    const QVariantList afterDeletion =
        entryNamed(fetch(m_folder, true, true), QStringLiteral("A")).value(QStringLiteral("children")).toList();
    EXPECT_EQ(storedNames(afterDeletion), (QStringList{QStringLiteral("B"), QStringLiteral("New"),
                                                       stored(QStringLiteral("x.txt"), Day3)}));
    EXPECT_EQ(entryNamed(afterDeletion, stored(QStringLiteral("x.txt"), Day3)).value(QStringLiteral("version")).toInt(),
              1);

    // Without the cache the storage is asked for every folder again.
    const QVariantList fresh =
        entryNamed(fetch(m_folder, true, false), QStringLiteral("A")).value(QStringLiteral("children")).toList();
    EXPECT_TRUE(storedNames(fresh).contains(stored(QStringLiteral("x.txt"), Day2)));
}

// What a listing says of each entry, in its order.
QStringList summary(const QVariantList &listing)
{
    QStringList lines;
    for (const QVariant &item : listing) {
        const QVariantMap entry = item.toMap();
        lines.append(QStringLiteral("%1 %2 %3 %4 %5/%6")
                         .arg(entry.value(cxFilenameKey).toString(), entry.value(QStringLiteral("name")).toString(),
                              entry.value(QStringLiteral("path")).toString(),
                              entry.value(QStringLiteral("date")).toDateTime().toString(Qt::ISODate))
                         .arg(entry.value(QStringLiteral("version")).toInt())
                         .arg(entry.value(QStringLiteral("numberOfVersions")).toInt()));
    }
    return lines;
}

// The session changes its cached listing one entry at a time: after each
// upload and deletion it must read as a fresh listing of the storage would.
TEST_F(ListingTest, TheCacheFollowsEachUploadAndDeletionAsAFreshListingWould)
{
    const QString folder = remote(QStringLiteral("F"));
    for (const auto &[name, date] : {std::pair{QStringLiteral("b"), Day1}, {QStringLiteral("b"), Day3},
                                     {QStringLiteral("c"), Day2}, {QStringLiteral("e"), Day1}}) {
        ASSERT_TRUE(storage().writeFile(folder + u'/' + stored(name, date), "x"));
    }
    ASSERT_TRUE(storage().writeFile(folder + QStringLiteral("/plain.txt"), "x"));
    ASSERT_TRUE(writeFile(local(QStringLiteral("x.zip")), "x"));
    ASSERT_EQ(fetch(folder, false, false).size(), 5);

    struct Change {
        const char *what;
        QString name;
        QDateTime date;
        bool upload;
    };
    const Change changes[] = {
        {"a version between two others", QStringLiteral("b"), Day2, true},
        {"a newer version", QStringLiteral("c"), Day3, true},
        {"an older version", QStringLiteral("c"), Day1, true},
        {"a name before all others", QStringLiteral("a"), Day2, true},
        {"a name between others", QStringLiteral("d"), Day1, true},
        {"a name after all others", QStringLiteral("z"), Day1, true},
        {"the same stored name again, replacing it", QStringLiteral("b"), Day3, true},
        {"the deletion of a middle version", QStringLiteral("b"), Day2, false},
        {"the deletion of the oldest version", QStringLiteral("c"), Day1, false},
        {"the deletion of a name's only version", QStringLiteral("e"), Day1, false},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        const QString path = folder + u'/' + stored(change.name, change.date);
        if (change.upload) {
            m_session->uploadFile(local(QStringLiteral("x.zip")), 1, path);
            ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile")));
        } else {
            m_session->deleteFile(path);
            ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDeletePath")));
        }
        ASSERT_EQ(m_recorder.last().error, QString());
        const QStringList cached = summary(m_session->cache().value(folder));
        EXPECT_EQ(cached, summary(fetch(folder, false, false)));
    }
}

// A prefetch fills the cache with the folders it lists together and tells
// nothing itself; the fetches after it are answered from the cache (files put
// behind the session's back stay unseen), except for a folder that could not
// be listed, which is asked for again.
TEST_F(ListingTest, APrefetchFillsTheCacheWithoutACallbackAndLeavesOutFoldersThatFailed)
{
    QStringList folders;
    for (const QString &name : {QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R/S")}) {
        folders.append(remote(name));
        ASSERT_TRUE(storage().writeFile(folders.last() + u'/' + stored(QStringLiteral("f"), Day1), "1"));
    }
    const QString later = remote(QStringLiteral("later"));
    folders.append(later);
    folders.append(remote(QStringLiteral("P"))); // asked twice, listed once

    m_session->prefetchContents(folders);
    // Operations are served in order: this one waits for the prefetch's end.
    EXPECT_EQ(storedNames(fetch(m_folder, false, false)),
              (QStringList{QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R")}));
    for (const QString &folder : folders.first(3)) {
        ASSERT_TRUE(storage().writeFile(folder + u'/' + stored(QStringLiteral("f"), Day2), "behind its back"));
    }
    ASSERT_TRUE(storage().writeFile(later + QStringLiteral("/now.txt"), "n"));
    for (const QString &folder : folders.first(3)) {
        EXPECT_EQ(storedNames(fetch(folder, false, true)), QStringList{stored(QStringLiteral("f"), Day1)})
            << qPrintable(folder);
    }
    EXPECT_EQ(storedNames(fetch(later, false, true)), QStringList{QStringLiteral("now.txt")});
    EXPECT_EQ(m_recorder.count(QStringLiteral("connectionDidFetchContents")), 5) << "the prefetch tells nothing";
}

// The folders of a prefetch are listed ahead of the main thread taking their
// entries, only so far: held without an event loop until many were opened,
// the main thread then takes them, the listing goes on, and every folder is
// cached by the prefetch alone.
TEST_F(ListingTest, APrefetchOfManyFoldersGoesOnOnceALateMainThreadTakesTheirListings)
{
    constexpr int Count = 120;
    QStringList folders;
    QStringList onDisk;
    for (int index = 0; index < Count; ++index) {
        folders.append(remote(QStringLiteral("Many/%1").arg(index)));
        ASSERT_TRUE(storage().writeFile(folders.last() + u'/' + stored(QStringLiteral("f"), Day1), "1"));
        onDisk.append(onStorage(folders.last()));
    }
    FolderOpenings openings(onDisk);
    ASSERT_TRUE(openings.isValid());
    const auto opened = [&] {
        int total = 0;
        for (const QString &folder : std::as_const(onDisk)) {
            total += openings.count(folder);
        }
        return total;
    };

    m_session->prefetchContents(folders);
    // Held without an event loop: no listing is taken meanwhile.
    QDeadlineTimer deadline(60000);
    while (opened() < Count / 4 && !deadline.hasExpired()) {
        std::this_thread::yield();
    }
    ASSERT_GE(opened(), Count / 4);
    for (const QString &folder : std::as_const(folders)) {
        EXPECT_EQ(storedNames(fetch(folder, false, true)), QStringList{stored(QStringLiteral("f"), Day1)})
            << qPrintable(folder);
    }
    EXPECT_EQ(opened(), Count) << "each folder is listed once, by the prefetch";
}

TEST_F(ListingTest, ClosingCancelsACachedAnswerNotYetDelivered)
{
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("f.txt")), "f"));
    fetch(m_folder, false, true);
    m_session->fetchContents(m_folder, false, true);
    m_session->closeConnection();
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect")));
    QTest::qWait(10);
    EXPECT_EQ(m_recorder.count(QStringLiteral("connectionDidFetchContents")), 1);
}

} // namespace
