#include "ServiceRunFixture.h"

#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST_F(ServiceRuns, DueTaskStartsInOneStepAndItsResultsLandInTheStore)
{
    const QString name = taskName("Due");
    storeDueTasks({name}, 3);
    const QDateTime launch = aMomentAgo();
    startServiceAt(launch);
    EXPECT_EQ(store().taskWithName(name)->nextBackup(), launch);
    EXPECT_EQ(delegate().currentTask(), nullptr) << "a next run equal to now is not due yet";

    Clock::reset();
    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), name);
    EXPECT_NE(delegate().currentTask(), store().taskWithName(name)) << "the run works on a private copy";
    ASSERT_TRUE(waitForIdle());

    const QVariantMap results = storedTask(name);
    EXPECT_EQ(results.value(TaskState).toString(), localized("OK"))
        << results.value(TaskError).toString().toStdString();
    EXPECT_EQ(results.value(TaskFilesBackedUp).toInt(), 3);
    const QDateTime lastExecution = results.value(TaskLastExecution).toDateTime();
    EXPECT_GE(lastExecution, launch);
    // The next run is the next daily slot after this run, not the stale one.
    const QDateTime nextBackup = results.value(TaskNextBackup).toDateTime();
    EXPECT_GT(nextBackup, lastExecution);
    EXPECT_LE(nextBackup, lastExecution.addDays(1));
    EXPECT_EQ(store().taskWithName(name)->nextBackup(), nextBackup);
    const StoredFiles stored = storedFiles(name, folder(name));
    EXPECT_EQ(stored.versions.values(), QList<int>(3, 1));
}

TEST_F(ServiceRuns, TasksDueTogetherRunOneAfterTheOtherInStoredOrder)
{
    // Stored order, not the order of the names.
    const QString first = taskName("Zulu");
    const QString second = taskName("Alpha");
    storeDueTasks({first, second}, 3);
    startServiceAt(aMomentAgo());
    Clock::reset();

    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), first);
    // Neither a step nor a remote call starts another task during the run.
    delegate().checkTasks();
    delegate().startTaskWithName(second);
    EXPECT_EQ(runningTaskName(), first);
    ASSERT_TRUE(waitForIdle());
    // The end of a run starts nothing by itself; the next step does.
    EXPECT_EQ(delegate().currentTask(), nullptr);
    EXPECT_TRUE(storedTask(second).value(TaskLastExecution).toDateTime() <
                storedTask(first).value(TaskLastExecution).toDateTime());

    // The first run's results make the second due "now", to the millisecond:
    // a step is due only once that instant has passed.
    const QDateTime secondDue = store().taskWithName(second)->nextBackup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Clock::now() > secondDue; }, 5000));
    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), second);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(storedTask(second).value(TaskState).toString(), localized("OK"));
    // To the second, as the task list keeps dates.
    EXPECT_GE(storedTask(second).value(TaskLastExecution).toDateTime(),
              storedTask(first).value(TaskLastExecution).toDateTime());
}

TEST_F(ServiceRuns, StopTimeThatPassesDuringARunStopsIt)
{
    const QString name = taskName("StopTime");
    storeDueTasks({name}, 40);
    const QDateTime start = aMomentAgo();
    Task *stored = store().taskWithName(name);
    stored->setStopTask(true);
    stored->setStopTaskAtTime(start.addSecs(30 * 60));
    startServiceAt(start.addSecs(-1));
    Clock::setNow(start);

    delegate().checkTasks();
    const QPointer<BackupRun> running = delegate().currentRun();
    ASSERT_EQ(runningTaskName(), name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running || running->connectionState() == 5; }, 60000));
    ASSERT_TRUE(running) << "the run ended before it uploaded anything";

    // A step before the stop time leaves the run alone; the first one after
    // it stops the run.
    Clock::setNow(start.addSecs(30 * 60 - 1));
    delegate().checkTasks();
    EXPECT_EQ(running->connectionState(), 5);
    Clock::setNow(start.addSecs(30 * 60));
    delegate().checkTasks();
    EXPECT_EQ(running->connectionState(), 10);
    // A run that is stopping is not asked again, by a step or by the user.
    delegate().checkTasks();
    delegate().stopCurrentTask();
    EXPECT_EQ(running->connectionState(), 10);
    ASSERT_TRUE(waitForIdle());

    const QVariantMap results = storedTask(name);
    EXPECT_EQ(results.value(TaskState).toString(), localized("Stopped"));
    EXPECT_EQ(results.value(TaskError).toString(), localized("End date expired"));
    EXPECT_LT(results.value(TaskFilesBackedUp).toInt(), 40);
}

TEST_F(ServiceRuns, QuitDuringARunStopsItAndEndsAfterItsResultsAreSaved)
{
    const QString name = taskName("Quit");
    storeDueTasks({name}, 40);
    startServiceAt(aMomentAgo());
    Clock::reset();
    bool resultsSavedAtTheEnd = false;
    QObject::connect(&delegate(), &BackupServiceDelegate::terminated, [&] {
        resultsSavedAtTheEnd = storedTask(name).value(TaskError).toString() == localized("User cancelled");
    });

    delegate().checkTasks();
    const QPointer<BackupRun> running = delegate().currentRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running || running->connectionState() == 5; }, 60000));
    ASSERT_TRUE(running) << "the run ended before it uploaded anything";

    QSignalSpy terminated(&delegate(), &BackupServiceDelegate::terminated);
    delegate().terminate();
    EXPECT_EQ(running->connectionState(), 9);
    EXPECT_TRUE(terminated.isEmpty()) << "not before the run has ended";
    ASSERT_TRUE(terminated.wait(120000));
    EXPECT_EQ(terminated.size(), 1);
    EXPECT_TRUE(resultsSavedAtTheEnd);
    EXPECT_EQ(storedTask(name).value(TaskState).toString(), localized("Stopped"));
}

} // namespace
