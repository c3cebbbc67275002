#include "engine/FileWorkList.h"

#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the list gives from the front, to its end.
QList<FileEntry> contents(const FileWorkList &list)
{
    QList<FileEntry> entries;
    for (qsizetype index = 0; index < list.size(); ++index) {
        entries.append(list.at(index));
    }
    return entries;
}

} // namespace

// Every path comes back as it went in, in the order it went in, whatever it
// looks like: the list keeps folders and names apart.
TEST(FileWorkListTest, PathsAndSizesComeBackInOrder)
{
    const QList<FileEntry> entries{
        {QStringLiteral("/home/u/Docs/a.txt"), 10},
        {QStringLiteral("/home/u/Docs/b.txt"), 0},
        {QStringLiteral("/home/u/Docs/Sub/c"), 3},
        {QStringLiteral("/home/u/Docs/d.txt"), 4}, // back in a folder seen before
        {QStringLiteral("/top"), 5},
        {QStringLiteral("relative"), 6},
        {QStringLiteral("/home/u/Docs/Sub/"), 7}, // no name after the last slash
        {QStringLiteral("/home/u/\u00e9t\u00e9/\U0001F600 \u4e2d.txt"), quint64(1) << 40},
        {QStringLiteral("/home/u/odd/\xdc80\xdcff"), 8}, // a name that was no UTF-8
        {QStringLiteral("/home/u/Docs/a.txt"), 10}, // the same file twice
    };
    FileWorkList list;
    for (const FileEntry &entry : entries) {
        list.append(entry);
    }
    ASSERT_EQ(list.size(), entries.size());
    EXPECT_EQ(contents(list), entries);
    EXPECT_EQ(list.constFirst(), entries.first());

    list.removeFirst();
    list.removeFirst();
    EXPECT_EQ(contents(list), entries.mid(2));
    EXPECT_EQ(list.constFirst(), entries.at(2));
}

TEST(FileWorkListTest, AnEmptyListAndOneEmptiedAreEmpty)
{
    FileWorkList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0);

    list.append({QStringLiteral("/a/b"), 1});
    EXPECT_FALSE(list.isEmpty());
    list.removeFirst();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0);

    // Filled again after it was emptied, and after a clear.
    list.append({QStringLiteral("/a/c"), 2});
    EXPECT_EQ(contents(list), (QList<FileEntry>{{QStringLiteral("/a/c"), 2}}));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    list.append({QStringLiteral("/d/e"), 3});
    EXPECT_EQ(contents(list), (QList<FileEntry>{{QStringLiteral("/d/e"), 3}}));
}

// A long list taken from the front while more is added, as a run does while
// its walk goes on: what is taken is let go, and the rest stays in order.
TEST(FileWorkListTest, ALongListTakenFromTheFrontKeepsItsOrder)
{
    QList<FileEntry> expected;
    FileWorkList list;
    const auto add = [&](int index) {
        const FileEntry entry{QStringLiteral("/tree/folder%1/file%2.txt").arg(index / 37).arg(index), quint64(index)};
        expected.append(entry);
        list.append(entry);
    };
    for (int index = 0; index < 5000; ++index) {
        add(index);
    }
    for (int taken = 0; taken < 4000; ++taken) {
        ASSERT_EQ(list.constFirst(), expected.constFirst()) << taken;
        list.removeFirst();
        expected.removeFirst();
        if (taken % 3 == 0) {
            add(5000 + taken);
        }
    }
    EXPECT_EQ(contents(list), expected);
    while (!list.isEmpty()) {
        ASSERT_EQ(list.constFirst(), expected.takeFirst());
        list.removeFirst();
    }
    EXPECT_TRUE(expected.isEmpty());
}

// Lists of small chunks, whose middle waits in a scratch file, against a
// plain QList over the same appends, taking, looks ahead and clears. Where
// the scratch file cannot be made, every file stays in memory instead.
TEST(FileWorkListTest, ChunksLetGoToTheScratchFileComeBackInOrder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const struct {
        qsizetype chunkSize;
        QString folder;
        bool spills;
    } cases[] = {
        {1, scratch.path(), true},
        {2, scratch.path(), true},
        {5, scratch.path(), true},
        {33, scratch.path(), true},
        {64, scratch.path(), true},
        {3, scratch.path() + QStringLiteral("/missing/folder"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunkSize);
        FileWorkList list(c.chunkSize, c.folder);
        QList<FileEntry> expected;
        QRandomGenerator random(7);
        int added = 0;
        qsizetype mostHeld = 0;
        const auto add = [&] {
            const FileEntry entry{QStringLiteral("/tree/f%1/n\u00e9%2").arg(added / 11).arg(added), quint64(added)};
            ++added;
            expected.append(entry);
            list.append(entry);
        };
        for (int round = 0; round < 6000; ++round) {
            if (round == 2000 || round == 4000) {
                list.clear();
                expected.clear();
            } else if (random.bounded(100) < 60) {
                add();
            } else if (!expected.isEmpty()) {
                ASSERT_EQ(list.constFirst(), expected.takeFirst()) << round;
                list.removeFirst();
            }
            ASSERT_EQ(list.size(), expected.size()) << round;
            // The files a run looks at ahead, and one far behind them.
            for (qsizetype index = 0; index < expected.size() && index <= FileWorkList::KeptAtFront; ++index) {
                ASSERT_EQ(list.at(index), expected.at(index)) << round << " " << index;
            }
            if (!expected.isEmpty()) {
                ASSERT_EQ(list.at(expected.size() / 2), expected.at(expected.size() / 2)) << round;
            }
            if (c.spills) {
                ASSERT_LE(list.itemsInMemory(), FileWorkList::KeptAtFront + 3 * c.chunkSize) << round;
            } else {
                ASSERT_GE(list.itemsInMemory(), list.size()) << round;
            }
            mostHeld = std::max(mostHeld, list.size());
        }
        // Enough files for the middle to have waited in the scratch file.
        EXPECT_GT(mostHeld, FileWorkList::KeptAtFront + 3 * c.chunkSize);
        EXPECT_EQ(contents(list), expected);
        while (!list.isEmpty()) {
            ASSERT_EQ(list.constFirst(), expected.takeFirst());
            list.removeFirst();
        }
        EXPECT_TRUE(expected.isEmpty());
        EXPECT_EQ(list.itemsInMemory(), 0);
    }
}

// The folders of the files still to do, in walk order, each once for every
// run of its files, whether their files are in memory or not.
TEST(FileWorkListTest, FoldersOfTheFilesStillToDo)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    FileWorkList list(2, scratch.path());
    const QStringList paths{
        QStringLiteral("/a/1"), QStringLiteral("/a/2"),   QStringLiteral("/a/b/3"),  QStringLiteral("/a/b/4"),
        QStringLiteral("/a/b/5"), QStringLiteral("/a/6"), QStringLiteral("relative"), QStringLiteral("/c/7"),
    };
    for (const QString &path : paths) {
        list.append({path, 1});
    }
    const auto folders = [&] {
        QStringList visited;
        list.forEachFolder([&](const QString &folder) {
            visited.append(folder);
            return true;
        });
        return visited;
    };
    EXPECT_EQ(folders(), (QStringList{QStringLiteral("/a/"), QStringLiteral("/a/b/"), QStringLiteral("/a/"), QString(),
                                      QStringLiteral("/c/")}));
    QStringList untilStopped;
    list.forEachFolder([&](const QString &folder) {
        untilStopped.append(folder);
        return untilStopped.size() < 2;
    });
    EXPECT_EQ(untilStopped, (QStringList{QStringLiteral("/a/"), QStringLiteral("/a/b/")}));
    list.removeFirst();
    EXPECT_EQ(folders().constFirst(), QStringLiteral("/a/"));
    list.removeFirst();
    EXPECT_EQ(folders(),
              (QStringList{QStringLiteral("/a/b/"), QStringLiteral("/a/"), QString(), QStringLiteral("/c/")}));
    for (int taken = 0; taken < 5; ++taken) {
        list.removeFirst();
    }
    EXPECT_EQ(folders(), QStringList{QStringLiteral("/c/")});
    list.removeFirst();
    EXPECT_TRUE(folders().isEmpty());
}

// The folders of files that wait in the scratch file are read from it, with
// runs of a folder that go on from one chunk to the next given once; the same
// where every file stays in memory.
TEST(FileWorkListTest, FoldersOfFilesInTheScratchFile)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Runs of one file to runs longer than a chunk, and a folder come back to.
    QStringList paths;
    for (int run = 0; run < 60; ++run) {
        const QString folder = run % 7 == 3 ? QStringLiteral("/tree/again/")
                                            : QStringLiteral("/tree/f%1/").arg(run);
        for (int file = 0; file < (run * 5) % 11 + 1; ++file) {
            paths.append(folder + QStringLiteral("n%1").arg(file));
        }
    }
    paths.append(QStringLiteral("relative"));
    const auto runsOf = [](const QStringList &remaining) {
        QStringList runs;
        for (const QString &path : remaining) {
            const QString folder = path.left(path.lastIndexOf(u'/') + 1);
            if (runs.isEmpty() || runs.constLast() != folder) {
                runs.append(folder);
            }
        }
        return runs;
    };
    for (const QString &folder : QStringList{scratch.path(), scratch.path() + QStringLiteral("/missing/folder")}) {
        for (const qsizetype chunkSize : {1, 2, 3, 7}) {
            SCOPED_TRACE(chunkSize);
            FileWorkList list(chunkSize, folder);
            for (const QString &path : std::as_const(paths)) {
                list.append({path, 1});
            }
            ASSERT_GT(paths.size(), FileWorkList::KeptAtFront + 20 * chunkSize);
            for (qsizetype taken = 0; taken <= paths.size(); ++taken) {
                QStringList visited;
                list.forEachFolder([&](const QString &visitedFolder) {
                    visited.append(visitedFolder);
                    return true;
                });
                ASSERT_EQ(visited, runsOf(paths.mid(taken))) << taken;
                if (!list.isEmpty()) {
                    list.removeFirst();
                }
            }
        }
    }
}
