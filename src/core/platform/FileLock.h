#pragma once

#include <QString>

#include <functional>
#include <mutex>

// An advisory lock (flock) on a file, seen by every program of the user. It
// goes with the process if that ends first, so a crash leaves no stale lock.
//
// Holders of one FileLock nest: inside the process a second holder (on any
// thread) waits for the first to go, and the same thread may take it again
// without waiting; the file is locked from the first lock() or tryLock() to
// the last unlock(). Two FileLock objects of one file exclude each other as
// two programs do. Usable with std::lock_guard.
class FileLock
{
public:
    // The lock file and its folder are made when missing.
    explicit FileLock(const QString &path);
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    // Lets go of what the destroying thread still holds.
    ~FileLock();

    // The lock around every change of a file that several programs write
    // (the task list, the preferences, the logs): "<support folder>/stores.lock".
    // Read the file, merge this program's change into it and write it back
    // while holding it. Without a support folder only the process is locked.
    static FileLock &stores();

    // Waits for the lock, saying on stderr that it waits once that takes
    // longer than PatienceMilliseconds. A lock file that cannot be opened is
    // said on stderr and the caller goes on (isLocked() is false then):
    // losing a change would be worse than a race.
    void lock();
    // Takes the lock if no other holder has it; never waits.
    bool tryLock();
    void unlock();
    // Whether the file itself is locked by this object.
    bool isLocked() const { return m_descriptor >= 0; }
    QString path() const { return m_path(); }

    static constexpr int PatienceMilliseconds = 3000;

private:
    // The path is looked up at each first lock: the support folder of the moment.
    explicit FileLock(std::function<QString()> path);
    // Opens the lock file; -1 when it cannot.
    int openFile() const;

    std::function<QString()> m_path;
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    int m_descriptor = -1;
};
