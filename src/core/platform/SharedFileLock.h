#pragma once

#include <QString>

// The lock every program of the user takes around a change of a file that
// several of them write (the task list, the preferences, the logs): an
// advisory flock on one lock file in the support folder. Read the file, merge
// this program's change into it and write it back while one is alive.
//
// Holders nest: inside one process a second holder (on any thread) waits for
// the first to go, and the same thread may take it again without waiting.
class SharedFileLock
{
public:
    SharedFileLock();
    ~SharedFileLock();

    SharedFileLock(const SharedFileLock &) = delete;
    SharedFileLock &operator=(const SharedFileLock &) = delete;

    // "<support folder>/stores.lock"; empty when there is no support folder.
    static QString lockFile();
    // After this long a waiting program says on stderr that it waits.
    static constexpr int PatienceMilliseconds = 3000;
};
