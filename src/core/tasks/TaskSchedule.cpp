#include "Task.h"

#include "platform/Clock.h"

namespace {

// The given local day at the local time of day of `time`. A time that the
// clocks skip that day (spring forward) moves on to the first time that exists.
QDateTime atTimeOfDay(const QDate &day, const QDateTime &time)
{
    const QTime timeOfDay = time.toLocalTime().time();
    QDateTime result(day, timeOfDay, Qt::LocalTime);
    for (int minutes = 15; !result.isValid() && minutes <= 180; minutes += 15) {
        result = QDateTime(day, timeOfDay.addSecs(minutes * 60), Qt::LocalTime);
    }
    return result;
}

QDate today()
{
    return Clock::now().toLocalTime().date();
}

} // namespace

void Task::setStartDate(const QDateTime &date)
{
    if (date == m_startDate) {
        return;
    }
    m_startDate = date;
    if (!date.isValid() || !stopTask()) {
        return;
    }
    QDateTime stop = atTimeOfDay(today(), stopTaskAtTime());
    if (stop <= date) {
        stop = stop.addDays(1);
    }
    m_stopDate = stop.toUTC();
}
