#pragma once

#include <functional>

// Work a program must see end before it leaves main: storage sessions,
// network requests (with the threads Qt runs them on) and worker threads
// hold a PendingWork while they live. A thread left running past main would
// meet the program's statics and libraries going away under it.
class PendingWork
{
public:
    PendingWork();
    ~PendingWork();
    PendingWork(const PendingWork &) = delete;
    PendingWork &operator=(const PendingWork &) = delete;

    static int count();

    // Runs the job on a thread of its own, pending until the job is done and
    // the thread has been joined; the job is let go of on the main thread.
    static void startThread(std::function<void()> job);

    // Longer than a session takes to close and a network request to give up.
    static constexpr int EndingMilliseconds = 20000;

    // For the end of main, once the program's own objects are gone: runs the
    // event loop (deferred deletions included) until no work is pending, for
    // at most limitMilliseconds. False, said on stderr, when some is left.
    static bool waitUntilNoneLeft(int limitMilliseconds = EndingMilliseconds);
};
