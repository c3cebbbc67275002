#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether another program could take the lock now: a descriptor of its own.
bool freeForAnotherProgram(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

} // namespace

// Two objects of one file exclude each other as two programs do; the lock
// file and its folder are made on the way.
TEST(FileLock, TwoHoldersOfOneFileExcludeEachOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locks/run.lock"));
    FileLock first(path);
    FileLock second(path);
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.isLocked());
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(freeForAnotherProgram(path));
    first.unlock();
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(second.tryLock());
    second.unlock();
    EXPECT_TRUE(freeForAnotherProgram(path));
}

// One object nests on its thread and keeps the file locked until the last
// holder goes; meanwhile another thread cannot take it.
TEST(FileLock, HoldersNestOnOneThreadAndShutOutTheOthers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stores.lock"));
    FileLock lock(path);
    const auto takenElsewhere = [&lock] {
        return std::async(std::launch::async, [&lock] {
                   const bool taken = lock.tryLock();
                   if (taken) {
                       lock.unlock();
                   }
                   return taken;
               })
            .get();
    };
    {
        const std::lock_guard outer(lock);
        {
            const std::lock_guard inner(lock);
            EXPECT_TRUE(lock.isLocked());
        }
        EXPECT_TRUE(lock.isLocked()) << "the outer holder still has it";
        EXPECT_FALSE(freeForAnotherProgram(path));
        EXPECT_FALSE(takenElsewhere());
    }
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(freeForAnotherProgram(path));
    EXPECT_TRUE(takenElsewhere());
}

// A lock file that cannot be made does not stop the holder: it goes on,
// unlocked, rather than lose its change.
TEST(FileLock, ALockFileThatCannotBeMadeLeavesTheHolderUnlocked)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileLock lock(dir.filePath(QStringLiteral("file/below/x.lock")));
    EXPECT_FALSE(lock.tryLock());
    {
        const std::lock_guard held(lock);
        EXPECT_FALSE(lock.isLocked());
    }
}
