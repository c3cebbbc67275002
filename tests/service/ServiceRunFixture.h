#pragma once

#include "../tasks/TasksTestSupport.h"
#include "BackupServiceDelegate.h"
#include "ServiceRunSupport.h"

#include "platform/Clock.h"
#include "platform/Timers.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The controller in this process running real backups against the local
// storage. The scheduler steps are taken by the tests themselves (the step's
// timer keeps its full minute), so every step is one the test can name.
class ServiceRuns : public TasksTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(useLocalStorage());
        setStorageAccount();
        Timers::setScale(1);
        TasksTest::SetUp();
        ASSERT_TRUE(m_local.isValid());
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_prefix = QString::fromLatin1(test->name())
                       .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_")) +
                   QLatin1Char('_');
    }

    void TearDown() override
    {
        m_delegate.reset();
        TasksTest::TearDown();
    }

    // A task name of this test alone, so that its remote folder starts empty.
    QString taskName(const char *name) const { return m_prefix + QLatin1String(name); }

    QString folder(const QString &name) const { return m_local.filePath(name); }

    // Stores the tasks, each due and backing up a folder of `files` files
    // named after it, and loads them as the service's store does.
    void storeDueTasks(const QStringList &names, int files)
    {
        QVariantList tasks;
        for (const QString &name : names) {
            ASSERT_TRUE(writeFiles(folder(name), files, 4096));
            tasks.append(dueTaskDictionary(name, folder(name)));
        }
        ASSERT_TRUE(PropertyList::writeFile(store().file(), tasks));
        store().loadTasks();
    }

    // Starts the service at a fixed instant, as its program does. Every
    // stored task is then due at that very instant, so not yet in that step.
    void startServiceAt(const QDateTime &launch)
    {
        m_delegate = std::make_unique<BackupServiceDelegate>();
        Clock::setNow(launch);
        m_delegate->awakeFromNib();
    }

    BackupServiceDelegate &delegate() { return *m_delegate; }

    QString runningTaskName() const
    {
        return m_delegate->currentTask() ? m_delegate->currentTask()->name() : QString();
    }

    // Waits until the run in progress uploads; false when it ended before.
    bool waitForUploadPhase()
    {
        const QPointer<BackupRun> running = m_delegate->currentRun();
        return QTest::qWaitFor([&] { return !running || running->connectionState() == 5; }, 60000) && running;
    }

    // Waits until the run in progress has ended (two minutes at most).
    bool waitForIdle()
    {
        return QTest::qWaitFor([this] { return m_delegate->currentTask() == nullptr; }, 120000);
    }

    QTemporaryDir m_local;
    QString m_prefix;
    std::unique_ptr<BackupServiceDelegate> m_delegate;
};

// Now, to the whole second, a little in the past: the real clock is later.
inline QDateTime aMomentAgo()
{
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-2);
    return now.addMSecs(-now.time().msec());
}
