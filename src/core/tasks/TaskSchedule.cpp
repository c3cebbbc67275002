#include "Task.h"

#include "platform/Clock.h"
#include "preferences/PreferencesManager.h"

#include <functional>

namespace {

// The given local day at the local time of day of `time`. A time that the
// clocks skip that day (spring forward) comes out as adding a day to the day
// before gives it: moved on by the length of the gap.
QDateTime atTimeOfDay(const QDate &day, const QDateTime &time)
{
    const QTime timeOfDay = time.toLocalTime().time();
    QDateTime result(day, timeOfDay, Qt::LocalTime);
    if (!result.isValid()) {
        result = QDateTime(day.addDays(-1), timeOfDay, Qt::LocalTime).addDays(1);
    }
    // Every search below steps from this date, so it must be a real one.
    return result.isValid() ? result : QDateTime(day, QTime(12, 0), Qt::LocalTime);
}

QDate localDay(const QDateTime &date)
{
    return date.toLocalTime().date();
}

// Only days that can occur: a hand-edited list without any would make the
// day searches below endless, so it counts as empty.
QList<int> daysWithin(const QList<int> &days, int last)
{
    QList<int> valid;
    for (int day : days) {
        if (day >= 1 && day <= last) {
            valid.append(day);
        }
    }
    return valid;
}

} // namespace

void Task::computeNextBackup()
{
    const QDateTime now = Clock::now();
    const PreferencesManager &preferences = PreferencesManager::sharedManager();
    const QDateTime launchDate = preferences.launchDate();
    const QDateTime lastExecution = this->lastExecution();

    // Today's slot; once passed it is due only if the service was already
    // running when it came.
    QDateTime candidate = atTimeOfDay(localDay(now), executionHour());
    if (candidate < now && !(launchDate.isValid() && launchDate < candidate)) {
        candidate = candidate.addDays(1);
    }

    // Whether a day is one of the task's days; empty for a task that the
    // schedule never starts by itself.
    std::function<bool(const QDateTime &)> isScheduledDay;
    if (isDaily()) {
        isScheduledDay = [](const QDateTime &) { return true; };
    } else if (const QList<int> days = daysWithin(weekDays(), 7); isWeekly() && !days.isEmpty()) {
        // Monday is 1 and Sunday 7, as the task stores them.
        isScheduledDay = [days](const QDateTime &date) { return days.contains(localDay(date).dayOfWeek()); };
    } else if (const QList<int> days = daysWithin(monthDays(), 31); isMonthly() && !days.isEmpty()) {
        // A day that a month lacks is skipped in that month.
        isScheduledDay = [days](const QDateTime &date) { return days.contains(localDay(date).day()); };
    }

    if (lastExecution.isValid()) {
        if (launchTaskAtStart() && launchDate.isValid() && launchDate > lastExecution) {
            setNextBackup(now);
            return;
        }
        // A slot missed since the last run (computer off, service stopped)
        // makes the task due at once. Only for tasks that have slots at all.
        if (isScheduledDay && preferences.runTask()) {
            QDateTime previous = candidate.addDays(-1);
            while (!isScheduledDay(previous)) {
                previous = previous.addDays(-1);
            }
            if (previous > lastExecution) {
                setNextBackup(now);
                return;
            }
        }
    }

    if (!isScheduledDay) {
        setNextBackup(QDateTime());
        return;
    }
    if (isDaily()) {
        if (lastExecution.isValid() && lastExecution >= candidate) {
            candidate = candidate.addDays(1);
        }
        setNextBackup(candidate);
        return;
    }
    // No slot up to the last run counts. Starting from the last run's day
    // finds the same slot and keeps the search short even when the last run
    // lies far ahead (a clock that was set back).
    if (lastExecution.isValid() && lastExecution >= candidate) {
        candidate = atTimeOfDay(localDay(lastExecution), executionHour());
        if (candidate <= lastExecution) {
            candidate = candidate.addDays(1);
        }
    }
    while (!isScheduledDay(candidate)) {
        candidate = candidate.addDays(1);
    }
    setNextBackup(candidate);
}

void Task::setStartDate(const QDateTime &date)
{
    if (date == m_startDate) {
        return;
    }
    m_startDate = date;
    if (!date.isValid() || !stopTask()) {
        return;
    }
    QDateTime stop = atTimeOfDay(localDay(Clock::now()), stopTaskAtTime());
    if (stop <= date) {
        stop = stop.addDays(1);
    }
    m_stopDate = stop.toUTC();
}
