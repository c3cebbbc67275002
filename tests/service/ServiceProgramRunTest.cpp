#include "ServiceProcess.h"
#include "ServiceProxy.h"
#include "ServiceRunSupport.h"

#include "platform/ApplicationAdditions.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

// The program running real backups against the local storage, as a user
// meets it: started at login, told about new settings by the settings
// program, stopped in the middle of a run, or killed.

namespace {

// The scheduler step of the program, shortened from a minute.
constexpr double TimerScale = 0.01;
constexpr int RunTimeout = 180000;

class ServiceProgramRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(useLocalStorage());
        ASSERT_FALSE(serviceIsRegistered()) << "a service of an earlier test is still running";
        ASSERT_TRUE(m_local.isValid());
        store().setTasks({});
        QFile::remove(store().file());
        QCoreApplication::processEvents();
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_name = QString::fromLatin1(test->name())
                     .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    }

    static TasksManager &store() { return TasksManager::sharedManager(); }

    QString folder() const { return m_local.filePath(QStringLiteral("files")); }

    // A due task backing up `files` files, stored for the service to find.
    void storeDueTask(int files)
    {
        ASSERT_TRUE(writeFiles(folder(), files, 4096));
        ASSERT_TRUE(PropertyList::writeFile(store().file(), QVariantList{dueTaskDictionary(m_name, folder())}));
    }

    // Waits until the run has stored at least `count` files: a run in progress.
    bool waitForStoredFiles(int count, ServiceProcess &service)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<int> versions = storedFiles(m_name, folder()).versions.values();
                return !service.isRunning() || std::count(versions.cbegin(), versions.cend(), 1) >= count;
            },
            RunTimeout);
    }

    QString endLine() const { return QStringLiteral("Task \"%1\" ended").arg(m_name); }

    QTemporaryDir m_local;
    QString m_name;
};

TEST_F(ServiceProgramRuns, SettingsSavedByAnotherProgramReachTheRunningService)
{
    // The service starts before there is an account or a task.
    PreferencesManager::sharedManager().setAccount(QString());
    PreferencesManager::sharedManager().setPassword(QString());
    ServiceProcess service(TimerScale);
    ASSERT_TRUE(service.start()) << service.output().toStdString();

    // This program saves both, as the settings program does; the service
    // reloads them on their notifications.
    setStorageAccount();
    ASSERT_TRUE(writeFiles(folder(), 3, 4096));
    store().setTasks({new Task(dueTaskDictionary(m_name, folder()))});
    store().saveTasksSettings();

    ASSERT_TRUE(service.waitForOutput(endLine(), RunTimeout)) << service.output().toStdString();
    const QVariantMap results = storedTask(m_name);
    EXPECT_EQ(results.value(TaskState).toString(), localized("OK")) << service.output().toStdString();
    EXPECT_EQ(results.value(TaskFilesBackedUp).toInt(), 3);
    EXPECT_TRUE(service.output().contains(QStringLiteral("Task \"%1\" started").arg(m_name)));
}

// The user's journal gets a line when a run starts and one when it ends; what
// the session does file after file only with --verbose.
TEST_F(ServiceProgramRuns, ARunWritesOneLineAtItsStartAndOneAtItsEnd)
{
    setStorageAccount();
    storeDueTask(300);
    ServiceProcess service(TimerScale);
    // Without windows: the tests' offscreen platform warns of window calls
    // that a desktop takes.
    service.setHeadless(true);
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    ASSERT_TRUE(service.waitForOutput(endLine(), RunTimeout)) << service.output().toStdString();
    ASSERT_EQ(storedTask(m_name).value(TaskFilesBackedUp).toInt(), 300) << service.output().toStdString();

    // From the run's start on: its two lines, nothing else.
    QStringList lines = service.output().split(u'\n', Qt::SkipEmptyParts);
    const QString startLine = QStringLiteral("Task \"%1\" started").arg(m_name);
    lines = lines.mid(lines.indexOf(startLine));
    ASSERT_EQ(lines.size(), 2) << service.output().toStdString();
    EXPECT_EQ(lines[0], startLine);
    EXPECT_TRUE(lines[1].startsWith(endLine())) << lines[1].toStdString();
}

// The same lines are there with --verbose: what the run above leaves out.
TEST_F(ServiceProgramRuns, ARunWithVerboseWritesALineForEachOperation)
{
    constexpr int Files = 3;
    setStorageAccount();
    storeDueTask(Files);
    ServiceProcess service(TimerScale);
    service.setVerbose();
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    ASSERT_TRUE(service.waitForOutput(endLine(), RunTimeout)) << service.output().toStdString();
    ASSERT_EQ(storedTask(m_name).value(TaskFilesBackedUp).toInt(), Files) << service.output().toStdString();

    const QStringList lines = service.output().split(u'\n', Qt::SkipEmptyParts);
    for (const char *operation : {"didReceiveContents", "uploadDidFinish", "didRename"}) {
        EXPECT_GE(lines.filter(QLatin1String(operation)).size(), Files) << operation << "\n"
                                                                         << service.output().toStdString();
    }
}

enum class StopRequest { RemoteStop, Terminate };

class ServiceProgramStop : public ServiceProgramRuns, public ::testing::WithParamInterface<StopRequest>
{
};

TEST_P(ServiceProgramStop, StopDuringARunSavesItsResultsAndLogThenEnds)
{
    constexpr int Files = 300;
    setStorageAccount();
    storeDueTask(Files);
    ServiceProcess service(TimerScale);
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    // A file on the storage is counted once the service hears its rename,
    // which comes before the next upload: with two stored, one is counted.
    ASSERT_TRUE(waitForStoredFiles(2, service)) << service.output().toStdString();

    if (GetParam() == StopRequest::RemoteStop) {
        std::unique_ptr<ServiceProxy> proxy = ServiceProxy::lookUp();
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->stop()) << proxy->errorString().toStdString();
    } else {
        service.sendSignal(SIGTERM);
    }
    ASSERT_TRUE(service.waitForExit(RunTimeout));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0) << service.output().toStdString();
    EXPECT_TRUE(service.output().contains(endLine())) << service.output().toStdString();

    const QVariantMap results = storedTask(m_name);
    EXPECT_EQ(results.value(TaskState).toString(), localized("Stopped"));
    EXPECT_EQ(results.value(TaskError).toString(), localized("User cancelled"));
    EXPECT_GT(results.value(TaskFilesBackedUp).toInt(), 0);
    EXPECT_LT(results.value(TaskFilesBackedUp).toInt(), Files);
    // The run is in the month's log and in the latest-runs log.
    const QStringList logs{QDate::currentDate().toString(QStringLiteral("MM-yyyy")) + QStringLiteral(".xml"),
                           QStringLiteral("lastlog.xml")};
    for (const QString &log : logs) {
        QFile file(ApplicationAdditions::logsDirectory() + QLatin1Char('/') + log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
        EXPECT_TRUE(file.readAll().contains(m_name.toLatin1())) << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ServiceProgramStop,
                         ::testing::Values(StopRequest::RemoteStop, StopRequest::Terminate),
                         [](const ::testing::TestParamInfo<StopRequest> &info) {
                             return info.param == StopRequest::RemoteStop ? "RemoteStop" : "SIGTERM";
                         });

TEST_F(ServiceProgramRuns, ServiceKilledDuringARunLosesNoStoredFile)
{
    constexpr int Files = 300;
    setStorageAccount();
    storeDueTask(Files);
    const QByteArray tasksBefore = [&] {
        QFile file(store().file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        ServiceProcess killed(TimerScale);
        ASSERT_TRUE(killed.start()) << killed.output().toStdString();
        ASSERT_TRUE(waitForStoredFiles(5, killed)) << killed.output().toStdString();
        killed.sendSignal(SIGKILL);
        ASSERT_TRUE(killed.waitForExit());
        EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
    }
    // The task list is as it was: the killed run saved nothing.
    QFile tasks(store().file());
    ASSERT_TRUE(tasks.open(QIODevice::ReadOnly));
    EXPECT_EQ(tasks.readAll(), tasksBefore);

    // The task is still due at the next start, and this run completes.
    ServiceProcess next(TimerScale);
    ASSERT_TRUE(next.start()) << next.output().toStdString();
    ASSERT_TRUE(next.waitForOutput(endLine(), RunTimeout)) << next.output().toStdString();
    const QVariantMap results = storedTask(m_name);
    EXPECT_EQ(results.value(TaskState).toString(), localized("OK")) << next.output().toStdString();

    const StoredFiles stored = storedFiles(m_name, folder());
    ASSERT_EQ(stored.versions.size(), Files);
    for (auto file = stored.versions.cbegin(); file != stored.versions.cend(); ++file) {
        EXPECT_EQ(file.value(), 1) << file.key().toStdString();
    }
    EXPECT_LE(stored.temporaryFiles, 1);
    next.sendSignal(SIGTERM);
    EXPECT_TRUE(next.waitForExit());
}

} // namespace
