#include "PendingWork.h"

#include "platform/Localization.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::atomic_int pending = 0;

// A thread of startThread: joinable, so that the end of main waits until the
// thread has really gone, its thread-specific data destructors included.
struct StartedThread {
    std::unique_ptr<PendingWork> work = std::make_unique<PendingWork>(); // released last
    std::function<void()> job;
    std::atomic_bool over = false;
    std::thread thread;
};

std::mutex startedMutex;
// Never destroyed: a thread still running past the end of main must not
// meet a destroyed list (or a joinable std::thread's terminate).
std::list<StartedThread> &startedThreads()
{
    static auto *threads = new std::list<StartedThread>;
    return *threads;
}

// On the main thread: joins the threads whose job is over, then lets go of
// the job (on the thread that started it, as its captures expect) and of the
// pending work.
void joinEndedThreads()
{
    std::list<StartedThread> ended;
    {
        const std::lock_guard lock(startedMutex);
        auto &threads = startedThreads();
        for (auto it = threads.begin(); it != threads.end();) {
            const auto next = std::next(it);
            if (it->over) {
                ended.splice(ended.end(), threads, it);
            }
            it = next;
        }
    }
    for (StartedThread &thread : ended) {
        thread.thread.join();
    }
}

} // namespace

PendingWork::PendingWork()
{
    ++pending;
}

PendingWork::~PendingWork()
{
    // Wakes a waiting end of main, which may sleep in the event loop.
    if (--pending == 0 && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }
}

int PendingWork::count()
{
    return pending;
}

void PendingWork::startThread(std::function<void()> job)
{
    const std::lock_guard lock(startedMutex);
    StartedThread &started = startedThreads().emplace_back();
    started.job = std::move(job);
    started.thread = std::thread([&started] {
        started.job();
        // The thread's libcrypto state goes now: left to the thread's exit,
        // its destructor would race with libcrypto's own cleanup at exit.
        OPENSSL_thread_stop();
        started.over = true;
        if (QCoreApplication *application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, &joinEndedThreads, Qt::QueuedConnection);
        }
    });
}

bool PendingWork::waitUntilNoneLeft(int limitMilliseconds)
{
    const QDeadlineTimer deadline(limitMilliseconds);
    // The loop below sleeps until an event comes: this one comes by the
    // end, again and again in case a tick comes a little early.
    QTimer limit;
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(limitMilliseconds);
    while (true) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        joinEndedThreads();
        if (pending == 0) {
            return true;
        }
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "%s\n",
                         qUtf8Printable(localized("%1 sessions, network requests or threads did not end in time.")
                                            .arg(int(pending))));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
