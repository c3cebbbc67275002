#pragma once

#include <QDateTime>

// The one place that answers "now". Tests set and advance it so that schedules
// and runs are deterministic; programs never touch the setters.
class Clock
{
public:
    // The current instant in UTC, or the instant a test has set.
    static QDateTime now();

    static void setNow(const QDateTime &instant);
    static void advance(qint64 seconds);
    // Back to the system clock.
    static void reset();

private:
    Clock() = delete;
};
