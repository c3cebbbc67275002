#include "LocalStorage.h"
#include "NorviProgram.h"
#include "QtPrinters.h"
#include "ServiceProxy.h"
#include "SharedLocalStorage.h"

#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QTest>

namespace {

// Stops a service the test left running, whatever happened in the test.
struct ServiceStopper {
    ~ServiceStopper()
    {
        if (const auto service = ServiceProxy::lookUp()) {
            service->stop();
            // Best effort: a failure here shows in the next test's check of the bus.
            [[maybe_unused]] const bool stopped = QTest::qWaitFor([] { return !ServiceProxy::lookUp(); }, 30000);
        }
    }
};

} // namespace

TEST(ServiceCommand, StatusWithoutAServiceSaysSo)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "needs a session bus: run the tests under dbus-run-session";
    ASSERT_FALSE(ServiceProxy::lookUp()) << "another service holds the name on this bus";
    NorviProgram norvi;
    const NorviResult status = norvi.run({QStringLiteral("service"), QStringLiteral("status")});
    EXPECT_EQ(status.status, 1) << status;
    EXPECT_EQ(status.out, QStringLiteral("The service is not running.\n")) << status;

    const NorviResult stop = norvi.run({QStringLiteral("service"), QStringLiteral("stop")});
    EXPECT_EQ(stop.status, 0) << stop;

    ASSERT_EQ(norvi.addTask(QStringLiteral("ViaNothing")).status, 0);
    const NorviResult run =
        norvi.run({QStringLiteral("run"), QStringLiteral("ViaNothing"), QStringLiteral("--via-service")});
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("norvi: The service is not running"))) << run;

    // Without a bus nothing is started where nobody could reach it.
    norvi.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    for (const QString &action : {QStringLiteral("start"), QStringLiteral("status")}) {
        const NorviResult noBus = norvi.run({QStringLiteral("service"), action});
        EXPECT_EQ(noBus.status, 1) << noBus;
        EXPECT_TRUE(noBus.err.startsWith(QStringLiteral("norvi: There is no session bus"))) << noBus;
    }
}

TEST(ServiceCommand, StartRunThroughTheServiceAndStop)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "needs a session bus: run the tests under dbus-run-session";
    ASSERT_FALSE(ServiceProxy::lookUp()) << "another service holds the name on this bus";
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    ServiceStopper stopper;
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);
    ASSERT_EQ(norvi.addTask(QStringLiteral("ViaService")).status, 0);

    // The service started by norvi works on the same folders and storage as norvi.
    const NorviResult start = norvi.run({QStringLiteral("service"), QStringLiteral("start")});
    ASSERT_EQ(start.status, 0) << start;
    EXPECT_TRUE(
        start.out.startsWith(QStringLiteral("The service is running, version %1").arg(QStringLiteral(NORVI_VERSION))))
        << start;
    const NorviResult again = norvi.run({QStringLiteral("service"), QStringLiteral("start")});
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_TRUE(again.out.contains(QStringLiteral("already"))) << again;
    const NorviResult status = norvi.run({QStringLiteral("service"), QStringLiteral("status")});
    EXPECT_EQ(status.status, 0) << status;
    EXPECT_EQ(status.out, QStringLiteral("The service is running, version %1.\n").arg(QStringLiteral(NORVI_VERSION)))
        << status;

    const NorviResult run =
        norvi.run({QStringLiteral("run"), QStringLiteral("ViaService"), QStringLiteral("--via-service")});
    ASSERT_EQ(run.status, 0) << run;
    // The service writes the results into the shared task list when its run ends.
    const auto state = [&norvi] {
        for (const QVariantMap &task : norvi.tasks()) {
            if (task.value(TaskName).toString() == QStringLiteral("ViaService")) {
                return task.value(TaskState).toString();
            }
        }
        return QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state().isEmpty(); }, 120000));
    EXPECT_EQ(state(), QStringLiteral("OK"));

    const NorviResult stop = norvi.run({QStringLiteral("service"), QStringLiteral("stop")});
    EXPECT_EQ(stop.status, 0) << stop;
    EXPECT_EQ(stop.out, QStringLiteral("The service has stopped.\n")) << stop;
    EXPECT_FALSE(ServiceProxy::lookUp());
    EXPECT_EQ(norvi.run({QStringLiteral("service"), QStringLiteral("status")}).status, 1);
}

// One task runs once at a time across programs: a task the service runs is
// refused by "norvi run", another task runs beside it.
TEST(ServiceCommand, ATaskTheServiceRunsIsNotRunTwice)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "needs a session bus: run the tests under dbus-run-session";
    ASSERT_FALSE(ServiceProxy::lookUp()) << "another service holds the name on this bus";
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    ServiceStopper stopper;
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);
    ASSERT_EQ(norvi.addTask(QStringLiteral("HeldByService")).status, 0);
    ASSERT_EQ(norvi.addTask(QStringLiteral("BesideService")).status, 0);

    // The service's runs are held before their first file until they are stopped.
    norvi.environment().insert(QStringLiteral("NORVI_HOLD_RUN_AFTER_FILES"), QStringLiteral("0"));
    ASSERT_EQ(norvi.run({QStringLiteral("service"), QStringLiteral("start")}).status, 0);
    norvi.environment().remove(QStringLiteral("NORVI_HOLD_RUN_AFTER_FILES"));
    // The service has the task's run lock once it has answered.
    ASSERT_EQ(
        norvi.run({QStringLiteral("run"), QStringLiteral("HeldByService"), QStringLiteral("--via-service")}).status, 0);

    const NorviResult refused = norvi.run({QStringLiteral("run"), QStringLiteral("HeldByService")});
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Task HeldByService is being run by another program"))) << refused;
    EXPECT_FALSE(refused.err.contains(QStringLiteral("Connecting..."))) << "nothing ran\n" << refused;

    const NorviResult beside = norvi.run({QStringLiteral("run"), QStringLiteral("BesideService")});
    EXPECT_EQ(beside.status, 0) << beside;
    EXPECT_TRUE(beside.err.contains(QStringLiteral("Task BesideService ended: OK."))) << beside;

    // Quitting stops the held run, whose results go back as a stopped run's.
    ASSERT_EQ(norvi.run({QStringLiteral("service"), QStringLiteral("stop")}).status, 0);
    const auto stateOf = [&norvi](const QString &name) {
        for (const QVariantMap &task : norvi.tasks()) {
            if (task.value(TaskName).toString() == name) {
                return task.value(TaskState).toString();
            }
        }
        return QString();
    };
    EXPECT_EQ(stateOf(QStringLiteral("HeldByService")), QStringLiteral("Stopped"));
    EXPECT_EQ(stateOf(QStringLiteral("BesideService")), QStringLiteral("OK"));

    // Once the service let go, the task runs here.
    const NorviResult after = norvi.run({QStringLiteral("run"), QStringLiteral("HeldByService")});
    EXPECT_EQ(after.status, 0) << after;
}
