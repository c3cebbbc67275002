/*
 * Keeps one process-wide override instant behind a mutex. While the override is invalid, now()
 * reads the system clock. advance() therefore pins the current system time first and then adds to
 * it.
 */
#include "Clock.h"

#include <mutex>

namespace {
std::mutex clockMutex;
QDateTime fixedNow;
}

QDateTime Clock::now()
{
    std::lock_guard lock(clockMutex);
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTimeUtc();
}

void Clock::setNow(const QDateTime &instant)
{
    std::lock_guard lock(clockMutex);
    // Stored in UTC, so now() returns UTC whether it comes from a test or from the system.
    fixedNow = instant.toUTC();
}

void Clock::advance(qint64 seconds)
{
    std::lock_guard lock(clockMutex);
    if (!fixedNow.isValid()) {
        fixedNow = QDateTime::currentDateTimeUtc();
    }
    fixedNow = fixedNow.addSecs(seconds);
}

void Clock::reset()
{
    std::lock_guard lock(clockMutex);
    fixedNow = QDateTime();
}
