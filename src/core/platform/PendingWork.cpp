#include "PendingWork.h"

#include "platform/Localization.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic_int pending = 0;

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
    QThread *thread = QThread::create([job = std::move(job), work = std::make_shared<PendingWork>()] { job(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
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
