/*
 * These tests run the service as a child through ServiceProcess and judge it only from outside:
 * over the session bus with ServiceProxy, by signals, exit status and stderr lines, by the
 * preferences file it writes, and by marker files in scratch folders. SetUp keeps a test from
 * starting while any program holds the service's bus name, and each ServiceProcess kills its child
 * when its scope ends, so the tests do not share a service. The quit tests take their request from
 * a parameter, then wait for the exit and for the bus name to be released.
 */
#include "ServiceProcess.h"
#include "ServiceProxy.h"

#include "platform/ApplicationAdditions.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

// The program itself, as the pane and the command line meet it: on the
// session bus, with its exit status and its lines on stderr.

namespace {

class ServiceProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A leftover holder would answer this test's proxy calls and turn the new service into a
        // second instance that exits.
        ASSERT_FALSE(serviceIsRegistered()) << "a service of an earlier test is still running";
        // Without a task list at the start, AnswersItsVersionAndIgnoresUnknownTaskNames can check
        // that an idle service writes none.
        QFile::remove(TasksManager::sharedManager().file());
    }

    // A file in this (running) program's scratch folder.
    static QString tempMarker() { return ApplicationAdditions::tempDirectory() + QStringLiteral("/left-over"); }
    // A file in the scratch folder of a program that has ended.
    static QString staleMarker()
    {
        // A short-lived child supplies the process id of a program that has surely ended; if it
        // fails to start, the id is 0.
        QProcess ended;
        ended.start(QStringLiteral("true"));
        const qint64 pid = ended.waitForStarted() ? ended.processId() : 0;
        ended.waitForFinished();
        // path() gives the parent of this program's scratch folder, so the stale folder sits
        // beside it, named after the ended program's id.
        const QString folder = QFileInfo(ApplicationAdditions::tempDirectory()).path() + u'/' + QString::number(pid);
        QDir().mkpath(folder);
        return folder + QStringLiteral("/left-over");
    }

    static bool writeMarker(const QString &path)
    {
        QFile file(path);
        // True only when the file opens and its single byte is written.
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
};

TEST_F(ServiceProgram, NoServiceMeansNoProxy)
{
    // SetUp has made sure no program holds the name, so the look-up finds nothing.
    EXPECT_EQ(ServiceProxy::lookUp(), nullptr);
}

TEST_F(ServiceProgram, StartClearsStaleTempFoldersAndRecordsTheLaunchDate)
{
    ASSERT_TRUE(writeMarker(tempMarker()));
    const QString stale = staleMarker();
    ASSERT_TRUE(writeMarker(stale));
    // The launch date is kept to the second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // For example, with before at 11:59:59.400, a launch at 12:00:00.700 read back as 12:00:00
    // still counts as later.
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    // The date is read from the file the child wrote, not from this process's preferences in
    // memory.
    const QVariantMap preferences = PropertyList::readFile(PreferencesManager::preferencesFile()).toMap();
    const QDateTime launchDate = preferences.value(ApplicationLaunchDate).toDateTime();
    EXPECT_TRUE(launchDate > before && launchDate <= QDateTime::currentDateTimeUtc())
        << launchDate.toString(Qt::ISODate).toStdString();
    EXPECT_FALSE(QFile::exists(stale)) << "the folder of a program that has ended goes";
    EXPECT_TRUE(QFile::exists(tempMarker())) << "a running program keeps its scratch files";
}

TEST_F(ServiceProgram, AnswersItsVersionAndIgnoresUnknownTaskNames)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    std::unique_ptr<ServiceProxy> proxy = ServiceProxy::lookUp();
    ASSERT_NE(proxy, nullptr);

    EXPECT_EQ(proxy->version(), QStringLiteral(NORVI_VERSION)) << proxy->errorString().toStdString();
    // The unknown name is accepted; the checks below show that nothing started and no task list
    // was written.
    EXPECT_TRUE(proxy->startTaskWithName(QStringLiteral("No such task"))) << proxy->errorString().toStdString();
    EXPECT_TRUE(proxy->showExplorer()) << proxy->errorString().toStdString();
    // Still there and still idle.
    EXPECT_EQ(proxy->version(), QStringLiteral(NORVI_VERSION));
    EXPECT_FALSE(service.output().contains(QStringLiteral("started"))) << service.output().toStdString();
    EXPECT_FALSE(QFile::exists(TasksManager::sharedManager().file()));
}

TEST_F(ServiceProgram, SecondServiceSaysSoAndLeavesTheFirstAlone)
{
    ServiceProcess first;
    ASSERT_TRUE(first.start()) << first.output().toStdString();
    ASSERT_TRUE(writeMarker(tempMarker()));

    ServiceProcess second;
    // launch is used instead of start, because start waits for this child to hold the bus name,
    // which a second instance never does.
    ASSERT_TRUE(second.launch());
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // A refused second instance ends on its own, with a non-zero code rather than a crash.
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.output().contains(QStringLiteral("norvi Backup Service is already running")))
        << second.output().toStdString();
    // The first one's scratch files are its own.
    EXPECT_TRUE(QFile::exists(tempMarker()));

    // The first instance must still be running and must still answer over the bus.
    EXPECT_TRUE(first.isRunning());
    std::unique_ptr<ServiceProxy> proxy = ServiceProxy::lookUp();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->version(), QStringLiteral(NORVI_VERSION));
}

// How an idle service is asked to quit.
enum class QuitRequest { Terminate, Interrupt, RemoteStop };

class ServiceProgramQuit : public ServiceProgram, public ::testing::WithParamInterface<QuitRequest>
{
};

TEST_P(ServiceProgramQuit, IdleServiceQuitsAtOnceAndGivesUpItsName)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    switch (GetParam()) {
    case QuitRequest::Terminate:
        service.sendSignal(SIGTERM);
        break;
    case QuitRequest::Interrupt:
        service.sendSignal(SIGINT);
        break;
    case QuitRequest::RemoteStop: {
        std::unique_ptr<ServiceProxy> proxy = ServiceProxy::lookUp();
        ASSERT_NE(proxy, nullptr);
        // The call is answered before the service goes.
        EXPECT_TRUE(proxy->stop()) << proxy->errorString().toStdString();
        break;
    }
    }
    // An idle service has nothing to finish, so it is given 30 seconds rather than the default
    // minute.
    ASSERT_TRUE(service.waitForExit(30000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << service.output().toStdString();
    EXPECT_EQ(service.exitCode(), 0) << service.output().toStdString();
    // The bus can notice that the name was released only after the child has exited, so this check
    // waits.
    EXPECT_TRUE(QTest::qWaitFor([] { return !serviceIsRegistered(); }));
    EXPECT_EQ(ServiceProxy::lookUp(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, ServiceProgramQuit,
                         ::testing::Values(QuitRequest::Terminate, QuitRequest::Interrupt, QuitRequest::RemoteStop),
                         [](const ::testing::TestParamInfo<QuitRequest> &info) {
                             // These names label the parameterized tests.
                             switch (info.param) {
                             case QuitRequest::Terminate:
                                 return "SIGTERM";
                             case QuitRequest::Interrupt:
                                 return "SIGINT";
                             case QuitRequest::RemoteStop:
                                 return "RemoteStop";
                             }
                             // Reached only for a value outside the enum.
                             return "";
                         });

} // namespace
