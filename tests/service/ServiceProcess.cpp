/*
 * Starts the real service program as a child process and reports when it is ready, what it has
 * written to stderr and when it exits. A start counts only once the child owns the service's bus
 * name, matched by process id, and has posted the change of its launch date. The destructor kills
 * a child that is still running and waits up to 30 s for the name to be released. Output
 * accumulates across calls, because each read drains the process's stderr.
 */
#include "ServiceProcess.h"

#include "ServiceProtocol.h"

#include "platform/DistributedNotificationCenter.h"
#include "preferences/PreferencesManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <csignal>

bool serviceIsRegistered()
{
    // Asks the session bus daemon whether any connection owns the service name; unlike holdsName,
    // it does not check which process owns it.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(ServiceBusName).value();
}

ServiceProcess::ServiceProcess(double timerScale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORVI_TIMER_SCALE"), QString::number(timerScale));
    // The lines are read here, not looked for in the journal.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(QStringLiteral(NORVI_SERVICE_PROGRAM));
    // The default comes from NORVI_SERVICE_HEADLESS; calling setHeadless again replaces the whole
    // argument list.
    setHeadless(qEnvironmentVariableIsSet("NORVI_SERVICE_HEADLESS"));
}

ServiceProcess::~ServiceProcess()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The next test may start a service of its own.
    [[maybe_unused]] const bool released = QTest::qWaitFor([this] { return !holdsName(); }, 30000);
}

void ServiceProcess::setHeadless(bool headless)
{
    // Replaces the arguments, which drops a --verbose added earlier, so setVerbose must come after
    // this.
    m_process.setArguments(headless ? QStringList{QStringLiteral("--headless")} : QStringList());
}

void ServiceProcess::setVerbose()
{
    m_process.setArguments(m_process.arguments() << QStringLiteral("--verbose"));
}

bool ServiceProcess::launch()
{
    m_process.start();
    if (!m_process.waitForStarted()) {
        return false;
    }
    // Kept for holdsName, which compares it with the pid of the bus name's owner.
    m_pid = static_cast<uint>(m_process.processId());
    return true;
}

bool ServiceProcess::start()
{
    // The launch date is the last thing the start writes: after it, settings
    // saved by the test are not overwritten by the service's own save.
    bool launchRecorded = false;
    const QMetaObject::Connection watch = QObject::connect(
        &DistributedNotificationCenter::defaultCenter(), &DistributedNotificationCenter::notificationPosted,
        [&](const QString &name, const QString &object) {
            // Or-assigned, so a later unrelated notification cannot clear a launch date already
            // seen.
            launchRecorded |= name == NorviBackupPreferenceDidChange && object == ApplicationLaunchDate;
        });
    // The wait also ends early if the child dies; the trailing isRunning turns that case into
    // false.
    const bool started = launch() &&
                         QTest::qWaitFor([&] { return !isRunning() || (holdsName() && launchRecorded); }, 30000) &&
                         isRunning();
    QObject::disconnect(watch);
    return started;
}

bool ServiceProcess::holdsName() const
{
    const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(ServiceBusName);
    // m_pid is 0 until a launch succeeds, and 0 never matches an owner.
    return m_pid != 0 && owner.isValid() && owner.value() == m_pid;
}

bool ServiceProcess::waitForExit(int milliseconds)
{
    // A process that has already exited counts as success without waiting.
    return !isRunning() || m_process.waitForFinished(milliseconds);
}

bool ServiceProcess::waitForOutput(const QString &text, int milliseconds)
{
    // Checked again after the wait, because the wait also ends when the process exits without the
    // text.
    return QTest::qWaitFor([&] { return output().contains(text) || !isRunning(); }, milliseconds) &&
           output().contains(text);
}

void ServiceProcess::sendSignal(int signalNumber) const
{
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
}

QString ServiceProcess::output()
{
    m_output += QString::fromUtf8(m_process.readAllStandardError());
    return m_output;
}
