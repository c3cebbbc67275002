/*
 * Checks how a task derives its next backup and its stop date from the clock, its stored schedule
 * and two preferences. The fixture pins the Europe/Paris zone and puts TZ and both preferences
 * back afterwards. Each test sets the clock and preferences first and builds or updates the Task
 * after, because the expectations read the result right after construction or import. Most checks
 * are tables walked row by row, with a scoped trace naming the failing row.
 */
#include "TasksTestSupport.h"

#include "preferences/PreferencesManager.h"

#include <ctime>

namespace {

// The schedule works in the user's local time: these tests pin a zone with
// daylight saving (changes on 2024-03-31 and 2024-10-27).
class TaskScheduleTest : public TasksTest
{
protected:
    // Records both the value of TZ and whether it was set at all, so TearDown can unset it rather
    // than leave an empty value behind.
    void SetUp() override
    {
        TasksTest::SetUp();
        m_savedZone = qgetenv("TZ");
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Paris");
        // tzset makes the C library reread TZ; without it local-time conversions would keep the
        // previous zone.
        tzset();
        // The cases overwrite both preferences, so they are saved here and restored in TearDown.
        m_savedRunTask = PreferencesManager::sharedManager().runTask();
        m_savedLaunchDate = PreferencesManager::sharedManager().launchDate();
    }
    void TearDown() override
    {
        PreferencesManager::sharedManager().setRunTask(m_savedRunTask);
        PreferencesManager::sharedManager().setLaunchDate(m_savedLaunchDate);
        if (m_hadZone) {
            qputenv("TZ", m_savedZone);
        } else {
            qunsetenv("TZ");
        }
        // Rereading TZ after restoring it keeps later tests of the same program out of Paris time.
        tzset();
        TasksTest::TearDown();
    }

private:
    QByteArray m_savedZone;
    bool m_hadZone = false;
    bool m_savedRunTask = true;
    QDateTime m_savedLaunchDate;
};

// A time of day, as the execution hour and stop time hold it: on a winter day
// other than the ones tested, since only the time of day may count.
QDateTime hour(int h, int m = 0)
{
    // The value is stored as UTC, so 09:00 here is 08:00 UTC on a winter date; the schedule must
    // bring it back to 09:00 local on the day that counts, including summer days at UTC+2.
    return localTime(2023, 1, 15, h, m);
}

// One table row; an invalid lastExecution or launchDate stands for a task that never ran or a
// service that never started, as the row names read.
struct ScheduleCase {
    const char *what;
    QDateTime now;
    QDateTime executionHour;
    // 1 daily, 2 weekly, 3 monthly, 4 manual, anything else unknown, as the row names use them.
    int period;
    QList<int> days; // week days of a weekly task, month days of a monthly one
    QDateTime lastExecution;
    QDateTime launchDate;
    // Whether a slot missed before the service started is caught up at once (next backup equals
    // now) or skipped to the following slot.
    bool runTask;
    // Used by the manual rows: a run is due at start unless one already happened since the launch
    // date.
    bool launchTaskAtStart;
    QDateTime expected; // none: no next run
};

} // namespace

// Reading the first rows: with the service up since 08:00, Tuesday's 09:00 slot passed while it
// ran and the expected next backup is that 09:00 itself; up only since 09:30, catching up gives
// now (10:00), and without catch-up Wednesday 09:00. In the last row the missing 02:30 becomes
// 03:30 summer time, which is 01:30 UTC.
TEST_F(TaskScheduleTest, NextBackupFollowsEveryRule)
{
    // 2024-05-13 is a Monday.
    const QDateTime tuesday10 = localTime(2024, 5, 14, 10, 0);
    // Five seconds after Monday's 09:00 slot: this run served that slot, so only Tuesday's is
    // open.
    const QDateTime yesterdaySlotRun = localTime(2024, 5, 13, 9, 0, 5);
    const QDateTime none;
    // A launch date before Tuesday's 09:00 slot means the service was up when that slot passed.
    const QDateTime tuesday8 = localTime(2024, 5, 14, 8, 0);
    // what, now, execution hour, period, days, last execution, launch date, run task, launch at start, expected
    // clang-format off
    const QList<ScheduleCase> cases{
        {"daily, slot passed while the service ran",
         tuesday10, hour(9), 1, {}, yesterdaySlotRun, tuesday8, true, false, localTime(2024, 5, 14, 9, 0)},
        {"daily, slot passed before the service started, catch up",
         tuesday10, hour(9), 1, {}, yesterdaySlotRun, localTime(2024, 5, 14, 9, 30), true, false, tuesday10},
        {"daily, slot passed before the service started, no catch-up",
         tuesday10, hour(9), 1, {}, yesterdaySlotRun, localTime(2024, 5, 14, 9, 30), false, false,
         localTime(2024, 5, 15, 9, 0)},
        {"daily, ran today after the slot",
         tuesday10, hour(9), 1, {}, localTime(2024, 5, 14, 9, 0, 2), tuesday8, true, false,
         localTime(2024, 5, 15, 9, 0)},
        {"daily, slot still ahead today",
         localTime(2024, 5, 14, 8, 0), hour(9), 1, {}, yesterdaySlotRun, localTime(2024, 5, 14, 7, 0), true, false,
         localTime(2024, 5, 14, 9, 0)},
        {"daily, never ran, service up before the slot",
         tuesday10, hour(9), 1, {}, none, tuesday8, true, false, localTime(2024, 5, 14, 9, 0)},
        {"daily, never ran, service up after the slot",
         tuesday10, hour(9), 1, {}, none, localTime(2024, 5, 14, 9, 30), true, false, localTime(2024, 5, 15, 9, 0)},
        {"daily, never ran, service never started",
         tuesday10, hour(9), 1, {}, none, none, true, false, localTime(2024, 5, 15, 9, 0)},
        {"daily, missed several days",
         tuesday10, hour(9), 1, {}, localTime(2024, 5, 10, 9, 0, 5), tuesday8, true, false, tuesday10},
        {"weekly Monday and Thursday",
         tuesday10, hour(20), 2, {1, 4}, localTime(2024, 5, 13, 20, 0, 3), tuesday8, true, false,
         localTime(2024, 5, 16, 20, 0)},
        {"weekly Sunday only",
         tuesday10, hour(20), 2, {7}, none, tuesday8, true, false, localTime(2024, 5, 19, 20, 0)},
        {"weekly, Monday slot missed",
         tuesday10, hour(20), 2, {1, 4}, localTime(2024, 5, 9, 20, 0, 3), tuesday8, true, false, tuesday10},
        {"weekly, Monday slot missed, no catch-up",
         tuesday10, hour(20), 2, {1, 4}, localTime(2024, 5, 9, 20, 0, 3), tuesday8, false, false,
         localTime(2024, 5, 16, 20, 0)},
        {"weekly with no day",
         tuesday10, hour(20), 2, {}, none, tuesday8, true, false, none},
        {"weekly with no valid day, ran long ago",
         tuesday10, hour(20), 2, {0, 8, -1}, localTime(2024, 1, 1, 20, 0), tuesday8, true, false, none},
        {"monthly on the 31st skips April",
         localTime(2024, 4, 10, 10, 0), hour(9), 3, {31}, none, localTime(2024, 4, 10, 8, 0), true, false,
         localTime(2024, 5, 31, 9, 0)},
        {"monthly on the 31st, March run not missed",
         localTime(2024, 4, 10, 10, 0), hour(9), 3, {31}, localTime(2024, 3, 31, 9, 0, 5),
         localTime(2024, 4, 10, 8, 0), true, false, localTime(2024, 5, 31, 9, 0)},
        {"monthly on the 31st, March run missed",
         localTime(2024, 4, 10, 10, 0), hour(9), 3, {31}, localTime(2024, 2, 29, 9, 0, 5),
         localTime(2024, 4, 10, 8, 0), true, false, localTime(2024, 4, 10, 10, 0)},
        {"monthly with no valid day",
         tuesday10, hour(9), 3, {0, 32}, none, tuesday8, true, false, none},
        {"manual, never ran, run at start",
         tuesday10, hour(9), 4, {}, none, tuesday8, true, true, none},
        {"manual, ran before this start, run at start",
         tuesday10, hour(9), 4, {}, localTime(2024, 5, 13, 12, 0), tuesday8, true, true, tuesday10},
        {"manual, ran since this start, run at start",
         tuesday10, hour(9), 4, {}, localTime(2024, 5, 14, 8, 0, 1), tuesday8, true, true, none},
        {"manual, ran long ago",
         tuesday10, hour(9), 4, {}, localTime(2024, 1, 1, 9, 0), tuesday8, true, false, none},
        {"unknown period, ran long ago",
         tuesday10, hour(9), 5, {}, localTime(2024, 1, 1, 9, 0), tuesday8, true, false, none},
        {"weekly, last run far ahead (clock set back)",
         tuesday10, hour(20), 2, {1}, localTime(3024, 5, 14, 20, 0), tuesday8, true, false,
         localTime(3024, 5, 17, 20, 0)},
        // Adding a day keeps the local time of day across the change of offset.
        {"daily across spring forward",
         localTime(2024, 3, 30, 10, 0), hour(9), 1, {}, localTime(2024, 3, 30, 9, 0, 5), localTime(2024, 3, 30, 8, 0),
         true, false, localTime(2024, 3, 31, 9, 0)},
        {"daily across fall back",
         localTime(2024, 10, 26, 10, 0), hour(9), 1, {}, localTime(2024, 10, 26, 9, 0, 5),
         localTime(2024, 10, 26, 8, 0), true, false, localTime(2024, 10, 27, 9, 0)},
        {"weekly catch-up looks back across spring forward",
         localTime(2024, 4, 2, 10, 0), hour(9), 2, {6}, localTime(2024, 3, 23, 9, 0, 5), localTime(2024, 4, 2, 8, 0),
         true, false, localTime(2024, 4, 2, 10, 0)},
        // 02:30 does not exist on 2024-03-31: the slot moves on by the hour skipped.
        {"slot inside the skipped hour",
         localTime(2024, 3, 31, 1, 0), hour(2, 30), 1, {}, none, none, true, false,
         QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC)},
    };
    // clang-format on
    for (const ScheduleCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clock, preferences, then the task: the next backup is derived when the Task is built
        // below, so everything it reads must be in place first.
        Clock::setNow(c.now);
        PreferencesManager::sharedManager().setRunTask(c.runTask);
        PreferencesManager::sharedManager().setLaunchDate(c.launchDate);
        // Times go in as UTC, the form the setters store; the execution hour keeps its winter
        // date, so only its time of day can matter.
        QVariantMap dictionary{{TaskExecutionHour, c.executionHour.toUTC()},
                               {TaskPeriod, c.period},
                               {TaskLaunchTaskAtStart, c.launchTaskAtStart}};
        QVariantList days;
        for (int day : c.days) {
            days.append(day);
        }
        // Month days for period 3, week days otherwise, so {0, 8, -1} probes week-day bounds (1 to
        // 7 with 7 Sunday, per the rows) and {0, 32} month-day bounds.
        dictionary.insert(c.period == 3 ? TaskMonthDays : TaskWeekDays, days);
        // An invalid last execution is left out entirely, the shape a task that never ran has.
        if (c.lastExecution.isValid()) {
            dictionary.insert(TaskLastExecution, c.lastExecution.toUTC());
        }
        // A stale stored value must not survive.
        dictionary.insert(TaskNextBackup, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));

        const Task task(dictionary);
        // Both sides are printed in Paris local time, which reads directly against the rows.
        EXPECT_EQ(task.nextBackup(), c.expected)
            << "got " << task.nextBackup().toLocalTime().toString(Qt::ISODate).toStdString() << ", expected "
            << c.expected.toLocalTime().toString(Qt::ISODate).toStdString();
        // The key must exist exactly when a next backup is expected, so a row expecting none
        // proves the stale 2001 value was removed.
        EXPECT_EQ(task.dictionary().contains(TaskNextBackup), c.expected.isValid());
    }
}

// Importing settings, importing results and loading from file must each recompute the next backup
// rather than carry the old one over.
TEST_F(TaskScheduleTest, ImportsAndLoadsRecomputeTheNextBackup)
{
    Clock::setNow(localTime(2024, 5, 14, 10, 0));
    PreferencesManager::sharedManager().setLaunchDate(localTime(2024, 5, 14, 8, 0));

    // stored has no period, so it reads as manual (default 4) and has no next backup until the
    // import brings period 1 and 21:00.
    Task daily(QVariantMap{{TaskName, QStringLiteral("Daily")}, {TaskPeriod, 1}, {TaskExecutionHour, hour(21)}});
    Task stored(QVariantMap{{TaskName, QStringLiteral("Daily")}});
    ASSERT_FALSE(stored.nextBackup().isValid());
    // Now is 10:00 and the service has been up since 08:00, so tonight's 21:00 is next.
    stored.importSettingsFromTask(&daily);
    EXPECT_EQ(stored.nextBackup(), localTime(2024, 5, 14, 21, 0));

    // A run tonight moves the next one to tomorrow once the results come back.
    Task running(stored.dictionary());
    // The run is recorded on a copy; importing its results at 21:30 makes the 21:00:01 run the one
    // that served tonight.
    running.setLastExecution(localTime(2024, 5, 14, 21, 0, 1));
    Clock::setNow(localTime(2024, 5, 14, 21, 30));
    stored.importResultsFromTask(&running);
    EXPECT_EQ(stored.nextBackup(), localTime(2024, 5, 15, 21, 0));

    // Whatever the file says, loading schedules anew.
    writeTasksFile({QVariantMap{{TaskName, QStringLiteral("Manual")},
                                {TaskPeriod, 4},
                                {TaskNextBackup, localTime(2024, 5, 14, 9, 0).toUTC()}}});
    // The file claims 09:00, but a manual task without launch at start has no next backup, so the
    // stored value must be dropped on load.
    store().loadTasks();
    ASSERT_EQ(store().tasks().size(), 1);
    EXPECT_FALSE(store().tasks().first()->nextBackup().isValid());
}

// Setting a start date must derive the stop date as the next occurrence of the stop time strictly
// after the start.
TEST_F(TaskScheduleTest, StartDateSetsTheStopTime)
{
    struct Case {
        const char *what;
        QDateTime start;
        bool stopTask;
        QDateTime expected;
    };
    const QList<Case> cases{
        {"late start stops next morning", localTime(2024, 5, 14, 23, 0), true, localTime(2024, 5, 15, 6, 0)},
        {"early start stops the same morning", localTime(2024, 5, 14, 5, 0), true, localTime(2024, 5, 14, 6, 0)},
        {"start at the stop time stops next day", localTime(2024, 5, 14, 6, 0), true, localTime(2024, 5, 15, 6, 0)},
        {"no stop time", localTime(2024, 5, 14, 23, 0), false, QDateTime()},
        {"the night the clocks go forward", localTime(2024, 3, 30, 23, 0), true,
         QDateTime(QDate(2024, 3, 31), QTime(4, 0), Qt::UTC)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Clock::setNow(c.start);
        // The stop time carries hour()'s winter date; only its time of day, 06:00 local, should
        // count.
        Task task(QVariantMap{{TaskStopTask, c.stopTask}, {TaskStopTaskAtTime, hour(6).toUTC()}});
        task.setStartDate(c.start);
        EXPECT_EQ(task.startDate(), c.start);
        // In the last row 06:00 on 31 March is already summer time (UTC+2), hence 04:00 UTC.
        EXPECT_EQ(task.stopDate(), c.expected);
    }

    // The same start again changes nothing, even when the stop time changed.
    Clock::setNow(localTime(2024, 5, 14, 23, 0));
    Task task(QVariantMap{{TaskStopTask, true}, {TaskStopTaskAtTime, hour(6).toUTC()}});
    task.setStartDate(localTime(2024, 5, 14, 23, 0));
    task.setStopTaskAtTime(hour(7));
    // Had this call derived the stop date again, it would read 07:00 on 15 May.
    task.setStartDate(localTime(2024, 5, 14, 23, 0));
    EXPECT_EQ(task.stopDate(), localTime(2024, 5, 15, 6, 0));
}
