#include "../tasks/TasksTestSupport.h"
#include "BackupServiceDelegate.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// The scheduler step's choice and the start-up, in this process, without a
// run: which stored task is due, and when.

namespace {

const QDateTime Now = QDateTime(QDate(2024, 3, 14), QTime(10, 0, 0), Qt::UTC);

// The task store starts empty, without tasks.plist, at a fixed instant.
class ServiceScheduler : public TasksTest
{
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        Clock::setNow(Now);
    }
};

// Seconds from now of each stored task's next run, in stored order (none: no
// next run), and the index of the task the step must start (-1: none).
struct DueCase {
    const char *name;
    std::vector<std::optional<qint64>> nextRuns;
    int expected;
};

class ServiceSchedulerDue : public ServiceScheduler, public ::testing::WithParamInterface<DueCase>
{
};

TEST_P(ServiceSchedulerDue, StartsTheFirstStoredTaskStrictlyEarlierThanNow)
{
    const DueCase &dueCase = GetParam();
    QList<Task *> tasks;
    for (std::size_t i = 0; i < dueCase.nextRuns.size(); ++i) {
        auto *task = new Task({{TaskName, QStringLiteral("Task %1").arg(i)}});
        const std::optional<qint64> offset = dueCase.nextRuns[i];
        task->setNextBackup(offset ? Now.addSecs(*offset) : QDateTime());
        tasks.append(task);
    }
    store().setTasks(tasks);

    BackupServiceDelegate delegate;
    Task *due = delegate.nextDueTask();
    if (dueCase.expected < 0) {
        EXPECT_EQ(due, nullptr) << due->name().toStdString();
    } else {
        EXPECT_EQ(due, tasks[dueCase.expected]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceSchedulerDue,
                         ::testing::Values(DueCase{"NoTasks", {}, -1}, DueCase{"OneSecondAgo", {-1}, 0},
                                           DueCase{"ExactlyNowIsNotDue", {0}, -1}, DueCase{"LaterIsNotDue", {1}, -1},
                                           DueCase{"NoNextRunIsNeverDue", {std::nullopt}, -1},
                                           DueCase{"StoredOrderNotEarliest", {-60, -3600}, 0},
                                           DueCase{"SkipsTasksNotDue", {std::nullopt, 0, 3600, -5, -10}, 3}),
                         [](const ::testing::TestParamInfo<DueCase> &info) { return std::string(info.param.name); });

TEST_F(ServiceScheduler, StartReschedulesTasksAgainstTheNewLaunchDate)
{
    // The previous start came before the last run: as loaded, the task that
    // runs at each start is not due.
    PreferencesManager::sharedManager().setLaunchDate(Now.addSecs(-7200));
    ASSERT_TRUE(PropertyList::writeFile(store().file(), QVariantList{QVariantMap{
                                                            {TaskName, QStringLiteral("At start")},
                                                            {TaskPeriod, 4},
                                                            {TaskLaunchTaskAtStart, true},
                                                            {TaskLastExecution, Now.addSecs(-3600)},
                                                        }}));
    store().loadTasks();
    Task *task = store().taskWithName(QStringLiteral("At start"));
    ASSERT_NE(task, nullptr);
    ASSERT_FALSE(task->nextBackup().isValid());

    BackupServiceDelegate delegate;
    delegate.awakeFromNib();
    EXPECT_EQ(PreferencesManager::sharedManager().launchDate(), Now);
    EXPECT_EQ(task->nextBackup(), Now);
    // Due from the next instant on, so the next step starts it.
    EXPECT_EQ(delegate.currentTask(), nullptr);
    Clock::advance(1);
    EXPECT_EQ(delegate.nextDueTask(), task);
}

} // namespace
