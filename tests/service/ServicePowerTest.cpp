/*
 * Runs ServiceRuns backups alongside a PowerManager whose system bus connection goes to a private
 * bus shared by the whole suite. On that bus, FakeLogind answers logind calls and records
 * inhibitor locks and PowerOff calls. The tests check that the sleep delay lock is held from the
 * start and that the idle block lock is taken while the disable-sleep setting is on or a run goes.
 * They also check that a run stopped by PrepareForSleep saves its results before the delay lock is
 * let go, and that the sixty-tick shutdown countdown either runs out or is cancelled. The last
 * test points the real program at the private bus.
 */
#include "FakeLogind.h"
#include "PrivateSystemBus.h"
#include "ServiceProcess.h"
#include "ServiceRunFixture.h"

#include "logs/Log.h"
#include "platform/Localization.h"
#include "platform/Timers.h"
#include "power/PowerManager.h"
#include "power/ShutdownCountdown.h"
#include "preferences/PreferencesManager.h"

#include <QDBusConnection>
#include <QFile>
#include <QSignalSpy>

// The service's sleep and shut-down handling against a stand-in for logind on
// a private system bus, with real runs against the local storage.

using namespace Qt::StringLiterals;

namespace {

PrivateSystemBus &systemBus()
{
    // A function-local static, so every test in the process shares one bus, created on first use.
    static PrivateSystemBus bus;
    return bus;
}

class ServicePower : public ServiceRuns
{
protected:
    // Started once for the suite; a failed start shows up in each test's SetUp as an empty
    // address, reported with errorString.
    static void SetUpTestSuite() { systemBus().start(); }

    void SetUp() override
    {
        ASSERT_FALSE(systemBus().address().isEmpty()) << systemBus().errorString().toStdString();
        ServiceRuns::SetUp();
        ASSERT_TRUE(m_logind.start(systemBus().address()));
        // The setting starts off in every test, so until a test turns it on only a run can take
        // the idle lock.
        PreferencesManager::sharedManager().setDisableSleep(false);
    }

    void TearDown() override
    {
        // Order: the power manager is released first, then the base fixture ends, then FakeLogind
        // stops. The timer scale goes back to 1 because one test shortens it.
        m_power.reset();
        ServiceRuns::TearDown();
        m_logind.stop();
        Timers::setScale(1);
    }

    // The service with its power handling, as the program starts it.
    void startServiceWithPower(const QDateTime &launch)
    {
        startServiceAt(launch);
        // Not QDBusConnection::systemBus(): this process may have tried the
        // missing system bus already (the network code does).
        m_power = std::make_unique<PowerManager>(
            delegate(), QDBusConnection::connectToBus(systemBus().address(), u"power-manager"_s));
        ASSERT_TRUE(m_power->isRegistered());
        // Waiting for the sleep delay lock means the manager's startup is complete before a test
        // goes on; every test relies on that lock being held.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_power->holdsSleepDelay(); }, 10000));
    }

    bool waitForIdleInhibitor(bool held)
    {
        // Both sides must agree: the manager's own flag, and the number of idle block locks
        // FakeLogind holds, which is 1 when held and 0 when not.
        return QTest::qWaitFor(
            [&] { return m_power->holdsIdleInhibitor() == held && m_logind.held(u"idle"_s, u"block"_s) == int(held); },
            10000);
    }

    FakeLogind m_logind;
    std::unique_ptr<PowerManager> m_power;
};

TEST_F(ServicePower, IdleSleepIsBlockedWhileTheSettingIsOnOrATaskRuns)
{
    const QString name = taskName("Idle");
    storeDueTasks({name}, 40);
    startServiceWithPower(aMomentAgo());
    EXPECT_EQ(m_logind.held(u"sleep"_s, u"delay"_s), 1);
    EXPECT_TRUE(waitForIdleInhibitor(false)) << "setting off, no run";

    PreferencesManager::sharedManager().setDisableSleep(true);
    EXPECT_TRUE(waitForIdleInhibitor(true)) << "the setting on";
    PreferencesManager::sharedManager().setDisableSleep(false);
    EXPECT_TRUE(waitForIdleInhibitor(false)) << "the setting off again";

    Clock::reset();
    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), name);
    EXPECT_TRUE(waitForIdleInhibitor(true)) << "during the run";
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(waitForIdleInhibitor(false)) << "after the run";
    // One lock at a time: each change took or let go of exactly one.
    int idleLocks = 0;
    for (const FakeLogind::Inhibitor &inhibitor : m_logind.inhibitors()) {
        idleLocks += inhibitor.what == u"idle"_s;
    }
    EXPECT_EQ(idleLocks, 2);
}

TEST_F(ServicePower, SleepDuringARunStopsItAndWaitsForItsResultsAndLog)
{
    const QString name = taskName("Sleep");
    storeDueTasks({name}, 40);
    startServiceWithPower(aMomentAgo());
    Clock::reset();
    // The moment the run has ended: its results and log are saved, and the
    // machine must still be waiting for us.
    QString errorAtTheEnd;
    QByteArray logAtTheEnd;
    int delayLocksAtTheEnd = -1;
    // Used as the connection's context, so the lambda is disconnected when the test returns and
    // cannot touch its destroyed locals afterwards.
    const QObject thisTest;
    QObject::connect(&delegate(), &BackupServiceDelegate::runEnded, &thisTest, [&] {
        // Snapshots taken inside the runEnded handler show the delay lock and the stored task as
        // they were at that moment, before the manager lets the lock go.
        delayLocksAtTheEnd = m_logind.held(u"sleep"_s, u"delay"_s);
        errorAtTheEnd = storedTask(name).value(TaskError).toString();
        QFile log(Log::currentLog()->path());
        // A log that cannot be opened leaves logAtTheEnd empty, so the later contains check fails
        // instead of reading garbage.
        logAtTheEnd = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    });

    delegate().checkTasks();
    // A QPointer, because the run object may be deleted when it ends; a null pointer here means
    // the run has already ended.
    const QPointer<BackupRun> running = delegate().currentRun();
    ASSERT_TRUE(waitForUploadPhase()) << "the run ended before it uploaded anything";
    m_logind.emitPrepareForSleep(true);
    // Either the run is gone or its connection state is the same one the Stop button produces in
    // the desktop test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running || running->connectionState() == 9; }, 10000));
    ASSERT_TRUE(running) << "the run ended before the sleep was announced";
    EXPECT_EQ(m_logind.held(u"sleep"_s, u"delay"_s), 1) << "held while the run saves its results";

    ASSERT_TRUE(waitForIdle());
    // The lock is released some time after the run goes idle, so it is polled rather than checked
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_logind.held(u"sleep"_s, u"delay"_s) == 0; }, 10000));
    EXPECT_EQ(delayLocksAtTheEnd, 1) << "held until the run had saved everything";
    EXPECT_EQ(errorAtTheEnd, localized("User cancelled"));
    EXPECT_TRUE(logAtTheEnd.contains(name.toUtf8())) << "the run's log was written by then";
    EXPECT_EQ(storedTask(name).value(TaskState).toString(), localized("Stopped"));

    // Awake again: the next sleep waits for the service too.
    m_logind.emitPrepareForSleep(false);
    // On waking, a new delay lock must be taken; without it, the next sleep would not wait for the
    // service.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_logind.held(u"sleep"_s, u"delay"_s) == 1; }, 10000));
}

TEST_F(ServicePower, SleepWithoutARunIsLetGoAtOnce)
{
    startServiceWithPower(aMomentAgo());
    m_logind.emitPrepareForSleep(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_logind.held(u"sleep"_s, u"delay"_s) == 0; }, 10000));
    EXPECT_EQ(delegate().currentTask(), nullptr);
}

TEST_F(ServicePower, CountdownPowersOffAfterSixtyTicksUnlessCancelled)
{
    startServiceWithPower(aMomentAgo());
    // At 0.001, each one-second tick takes about a millisecond, so sixty ticks take roughly 60 ms,
    // well within the 10 s wait below.
    Timers::setScale(0.001);
    // Cancels first, then lets the second countdown run out, so exactly one PowerOff call is
    // expected at the end.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "run out");
        m_power->shutdownComputer();
        ShutdownCountdown *countdown = m_power->shutdownCountdown();
        ASSERT_NE(countdown, nullptr);
        EXPECT_EQ(countdown->secondsLeft(), 60);
        QStringList texts;
        QObject::connect(countdown, &ShutdownCountdown::ticked,
                         [&texts, countdown] { texts.append(countdown->informativeText()); });
        QSignalSpy finished(countdown, &ShutdownCountdown::finished);
        if (cancel) {
            countdown->cancel();
            ASSERT_EQ(finished.size(), 1);
            // finished carries false when cancelled and true when the countdown ran out.
            EXPECT_FALSE(finished.first().first().toBool());
            // Cancelling at once sends no tick at all.
            EXPECT_TRUE(texts.isEmpty());
            continue;
        }
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_TRUE(finished.first().first().toBool());
        ASSERT_EQ(texts.size(), 60);
        EXPECT_EQ(texts.at(0), u"Your computer will automatically shut down in 59 seconds."_s);
        EXPECT_EQ(texts.at(57), u"Your computer will automatically shut down in 2 seconds."_s);
        EXPECT_EQ(texts.at(58), u"Your computer will automatically shut down in 1 second."_s);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_logind.powerOffCalls().isEmpty(); }, 10000));
    // Only the count-down that ran out; PowerOff never asks the user again.
    EXPECT_EQ(m_logind.powerOffCalls(), QList<bool>{false});
}

TEST_F(ServicePower, RunOfATaskSetToShutDownStartsTheCountdownUnlessTheServiceQuits)
{
    const QString name = taskName("Shutdown");
    storeDueTasks({name}, 3);
    store().taskWithName(name)->setShutdownComputer(true);
    startServiceWithPower(aMomentAgo());
    Clock::reset();

    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), name);
    ASSERT_TRUE(waitForIdle());
    ASSERT_NE(m_power->shutdownCountdown(), nullptr) << "the run ended: the count-down begins";
    m_power->shutdownCountdown()->cancel();
    // Cancelling clears the manager's countdown immediately, not on a later event.
    ASSERT_EQ(m_power->shutdownCountdown(), nullptr);

    // The same task again, ended because the service quits.
    Task *stored = store().taskWithName(name);
    stored->setNextBackup(Clock::now().addSecs(-1));
    // New files give the second run work to do, so it is still in its upload phase when terminate
    // is called.
    ASSERT_TRUE(writeFiles(folder(name) + u"/more"_s, 40, 4096));
    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), name);
    ASSERT_TRUE(waitForUploadPhase());
    QSignalSpy terminated(&delegate(), &BackupServiceDelegate::terminated);
    delegate().terminate();
    ASSERT_TRUE(terminated.wait(120000));
    EXPECT_EQ(m_power->shutdownCountdown(), nullptr);
    // Pending events are processed once, so that a PowerOff queued by the run's end would have
    // reached FakeLogind before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_logind.powerOffCalls().isEmpty());
}

TEST_F(ServicePower, ARunThatStartsDuringTheCountdownCancelsIt)
{
    const QString shutdown = taskName("Shutdown");
    const QString next = taskName("Next");
    storeDueTasks({shutdown}, 3);
    store().taskWithName(shutdown)->setShutdownComputer(true);
    startServiceWithPower(aMomentAgo());
    Clock::reset();

    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), shutdown);
    ASSERT_TRUE(waitForIdle());
    QPointer<ShutdownCountdown> countdown = m_power->shutdownCountdown();
    ASSERT_NE(countdown, nullptr);
    QSignalSpy finished(countdown.data(), &ShutdownCountdown::finished);

    // The next step finds another task due before the count-down has run out.
    storeDueTasks({next}, 3);
    // Stored while the countdown runs and made due one second back, so this checkTasks starts it.
    store().taskWithName(next)->setNextBackup(Clock::now().addSecs(-1));
    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), next);
    // The countdown's finished signal arrives synchronously inside checkTasks.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).toBool(), false) << "cancelled, not run out";
    EXPECT_EQ(m_power->shutdownCountdown(), nullptr);
    ASSERT_TRUE(waitForIdle());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_logind.powerOffCalls().isEmpty());
}

TEST_F(ServicePower, ProgramFindsLogindOnTheSystemBusItIsPointedAt)
{
    systemBus().useAsSystemBus();
    ServiceProcess service;
    // ServiceProcess copies the environment when it is constructed, so the child keeps the system
    // bus address while this process drops it right after.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    // Allows 30 s for the real program to start, reach the private bus and take the delay lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_logind.held(u"sleep"_s, u"delay"_s) == 1; }, 30000))
        << service.output().toStdString();
    // Idle: a sleep is let go at once.
    m_logind.emitPrepareForSleep(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_logind.held(u"sleep"_s, u"delay"_s) == 0; }, 30000));
    EXPECT_FALSE(service.output().contains(u"No systemd-logind"_s));
}

} // namespace
