#include "engine/DeletionQueue.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a cleaning chooses, in its order: the old files of a folder, then the
// folder itself when everything in it goes, under the folder above it; with
// names of every shape among them.
QList<DeletionQueue::Deletion> cleaningOf(int folders)
{
    QList<DeletionQueue::Deletion> deletions;
    for (int folder = 0; folder < folders; ++folder) {
        const QString path = QStringLiteral("/Norvi/task/group%1/f\u00e9%2").arg(folder / 4).arg(folder);
        for (int file = 0; file < folder % 9; ++file) {
            deletions.append({QStringLiteral("%1/file%2.txt_2026-12-0%3").arg(path).arg(file).arg(file % 9 + 1)});
        }
        deletions.append({path, true});
    }
    deletions.append({QStringLiteral("/Norvi/task/\U0001F600 \u4e2d/\xdc80\xdcff")}); // a name that was no UTF-8
    deletions.append({QStringLiteral("/Norvi/task/trailing/"), true}); // no name after the last slash
    deletions.append({QStringLiteral("relative")});
    deletions.append({QString()});
    deletions.append({QStringLiteral("/Norvi/task/group0/f\u00e90/file0.txt_2026-12-01")}); // the same twice
    return deletions;
}

} // namespace

// Queues of small chunks, whose middle waits in a scratch file, filled with a
// whole cleaning's choice and taken from the front, emptied into a list and
// filled again from it as the deletions hook does. Where the scratch file
// cannot be made, every deletion stays in memory instead, and none is lost.
TEST(DeletionQueueTest, DeletionsComeBackInOrderWhereverTheyWaited)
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
        {7, scratch.path(), true},
        {64, scratch.path(), true},
        {3, scratch.path() + QStringLiteral("/missing/folder"), false},
    };
    const QList<DeletionQueue::Deletion> chosen = cleaningOf(400);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunkSize);
        DeletionQueue queue(c.chunkSize, c.folder);
        const auto checkMemory = [&] {
            if (c.spills) {
                // The front chunk and the one being filled.
                ASSERT_LE(queue.itemsInMemory(), 2 * c.chunkSize) << queue.size();
            } else {
                ASSERT_GE(queue.itemsInMemory(), queue.size());
            }
        };
        for (const DeletionQueue::Deletion &deletion : chosen) {
            queue.append(deletion);
            ASSERT_NO_FATAL_FAILURE(checkMemory());
        }
        ASSERT_EQ(queue.size(), chosen.size());
        // Enough deletions for most to have waited in the scratch file.
        ASSERT_GT(chosen.size(), 20 * c.chunkSize);

        QList<DeletionQueue::Deletion> taken;
        for (; !queue.isEmpty(); queue.removeFirst()) {
            taken.append(queue.first());
            ASSERT_NO_FATAL_FAILURE(checkMemory());
        }
        ASSERT_EQ(taken, chosen);
        EXPECT_EQ(queue.itemsInMemory(), 0);

        // Filled again after it was emptied, and taken half way before a clear.
        for (const DeletionQueue::Deletion &deletion : std::as_const(taken)) {
            queue.append(deletion);
        }
        for (qsizetype index = 0; index < chosen.size() / 2; ++index) {
            ASSERT_EQ(queue.first(), chosen.at(index)) << index;
            queue.removeFirst();
            ASSERT_NO_FATAL_FAILURE(checkMemory());
        }
        ASSERT_EQ(queue.size(), chosen.size() - chosen.size() / 2);
        queue.clear();
        EXPECT_TRUE(queue.isEmpty());
        EXPECT_EQ(queue.itemsInMemory(), 0);
        queue.append(chosen.constLast());
        EXPECT_EQ(queue.first(), chosen.constLast());
    }
}

TEST(DeletionQueueTest, AnEmptyQueueAndOneEmptiedAreEmpty)
{
    DeletionQueue queue;
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.size(), 0);
    queue.append({QStringLiteral("/Norvi/task/a"), true});
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.first(), (DeletionQueue::Deletion{QStringLiteral("/Norvi/task/a"), true}));
    queue.removeFirst();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.size(), 0);
}
