#pragma once

#include <QString>

// An advisory lock (flock) on a file, seen by every program of the user. It
// is held from a successful tryLock until unlock or destruction, and goes
// with the process if that ends first, so a crash leaves no stale lock.
class FileLock
{
public:
    explicit FileLock(const QString &path);
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // Takes the lock if no other holder has it; never waits. The lock file
    // and its folder are made when missing.
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_descriptor >= 0; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_descriptor = -1;
};
