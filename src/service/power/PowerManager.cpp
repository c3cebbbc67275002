/*
 * Holds the service's locks with systemd-logind over the given bus and acts on its sleep
 * announcements. Without logind the constructor returns before wiring anything, so the other
 * methods stay idle. Locks are asked for asynchronously. Each answer arrives as a file descriptor:
 * holding it keeps the lock, and dropping it lets the lock go. The requested flags keep a second
 * request from going out while one is unanswered. A sleep announced during a task stops the task
 * and keeps the sleep delay until the service reports no current task.
 */
#include "PowerManager.h"

#include "BackupServiceDelegate.h"
#include "ShutdownCountdown.h"

#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString Login1Service = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString Login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

// The caller appends the method's arguments.
QDBusMessage managerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(Login1Service, Login1Path, Login1Manager, method);
}

} // namespace

PowerManager::PowerManager(BackupServiceDelegate &service, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_service(service), m_bus(bus)
{
    m_registered =
        m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(Login1Service).value();
    if (!m_registered) {
        qInfo("No systemd-logind on the system bus: the service neither keeps the computer awake nor stops a run "
              "before it sleeps");
        return;
    }
    // QDBusConnection::connect takes the slot as a string, which is why prepareForSleep is
    // declared a slot.
    m_bus.connect(Login1Service, Login1Path, Login1Manager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    connect(&service, &BackupServiceDelegate::currentTaskChanged, this, &PowerManager::serviceTaskDidChange);
    connect(&service, &BackupServiceDelegate::runEnded, this, &PowerManager::runDidEnd);
    connect(&PreferencesManager::sharedManager(), &PreferencesManager::preferencesChanged, this,
            &PowerManager::updateIdleInhibitor);
    // Taken at once, so even the first sleep waits for a running task to stop.
    inhibit(Lock::SleepDelay);
    updateIdleInhibitor();
}

PowerManager::~PowerManager() = default;

void PowerManager::updateIdleInhibitor()
{
    const bool wanted = m_service.currentTask() || PreferencesManager::sharedManager().disableSleep();
    // An idle request still unanswered counts as held already; inhibitorDidArrive checks again
    // when the answer lands.
    if (wanted && !m_idleInhibitor.isValid() && !m_idleRequested) {
        inhibit(Lock::Idle);
    } else if (!wanted && m_idleInhibitor.isValid()) {
        // Dropping the descriptor is how the idle lock is let go.
        m_idleInhibitor = QDBusUnixFileDescriptor();
        Q_EMIT inhibitorsChanged();
    }
}

void PowerManager::inhibit(Lock lock)
{
    QDBusMessage call = managerCall(QStringLiteral("Inhibit"));
    // A block lock forbids the idle action outright; a delay lock only makes a sleep wait for its
    // holder.
    if (lock == Lock::Idle) {
        m_idleRequested = true;
        call << QStringLiteral("idle") << QStringLiteral("norvi Backup Service")
             << QStringLiteral("A backup is running or the computer is kept awake") << QStringLiteral("block");
    } else {
        m_sleepDelayRequested = true;
        call << QStringLiteral("sleep") << QStringLiteral("norvi Backup Service")
             << QStringLiteral("A running backup saves its results first") << QStringLiteral("delay");
    }
    // Never a blocking call: the main thread serves the remote interface.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, lock](QDBusPendingCallWatcher *call) {
        // The watcher is a child of this object, so without this every request would leave one
        // behind.
        call->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (reply.isError()) {
            qWarning("logind refused the %s inhibitor: %s", lock == Lock::Idle ? "idle" : "sleep",
                     qUtf8Printable(reply.error().message()));
        }
        // A refused request still clears its requested flag, so the lock may be asked for again
        // later.
        inhibitorDidArrive(lock, reply.isError() ? QDBusUnixFileDescriptor() : reply.value());
    });
}

void PowerManager::inhibitorDidArrive(Lock lock, const QDBusUnixFileDescriptor &descriptor)
{
    if (lock == Lock::Idle) {
        m_idleRequested = false;
        m_idleInhibitor = descriptor;
        // What was wanted may have changed while logind answered.
        updateIdleInhibitor();
    } else {
        m_sleepDelayRequested = false;
        m_sleepDelay = descriptor;
    }
    Q_EMIT inhibitorsChanged();
}

void PowerManager::prepareForSleep(bool start)
{
    if (!start) {
        // Awake again: the next sleep must wait for us too.
        if (!m_sleepDelay.isValid() && !m_sleepDelayRequested) {
            inhibit(Lock::SleepDelay);
        }
        return;
    }
    // No task to save: the delay is let go at once and the sleep goes ahead.
    if (!m_service.currentTask()) {
        releaseSleepDelay();
        return;
    }
    qInfo("The computer is going to sleep: stopping the task in progress");
    // Kept until serviceTaskDidChange sees no task; it also keeps runDidEnd from starting a
    // shut-down count-down.
    m_sleepPending = true;
    m_service.stopCurrentTask();
}

void PowerManager::serviceTaskDidChange()
{
    updateIdleInhibitor();
    // A backup that starts during the count-down must not be cut off by it.
    if (m_countdown && m_service.currentTask()) {
        qInfo("A task started: the shut-down is cancelled");
        // cancel() emits finished(false), whose handler in shutdownComputer releases the
        // count-down.
        m_countdown->cancel();
    }
    // The run has saved its results and its log: the machine may sleep now
    // rather than after logind's own time-out.
    if (m_sleepPending && !m_service.currentTask()) {
        releaseSleepDelay();
    }
}

void PowerManager::releaseSleepDelay()
{
    m_sleepPending = false;
    if (m_sleepDelay.isValid()) {
        m_sleepDelay = QDBusUnixFileDescriptor();
        Q_EMIT inhibitorsChanged();
    }
}

void PowerManager::runDidEnd(Task *task, int /*runState*/)
{
    // No count-down while the service is quitting or while a sleep waits for this run.
    if (task->shutdownComputer() && !m_service.terminating() && !m_sleepPending) {
        shutdownComputer();
    }
}

void PowerManager::shutdownComputer()
{
    // A second request during a count-down is ignored.
    if (m_countdown) {
        return;
    }
    m_countdown = std::make_unique<ShutdownCountdown>();
    connect(m_countdown.get(), &ShutdownCountdown::finished, this, [this](bool shutdown) {
        // finished is emitted from inside the count-down's own finish(), so the object is deleted
        // later rather than now; releasing it here also lets a new count-down start.
        m_countdown.release()->deleteLater();
        if (shutdown) {
            powerOff();
        } else {
            qInfo("Shut-down cancelled");
        }
    });
    qInfo("The task asks to shut the computer down: in %d seconds", ShutdownCountdown::Seconds);
    m_countdown->start();
    Q_EMIT shutdownCountdownStarted(m_countdown.get());
}

void PowerManager::powerOff()
{
    qInfo("Shutting the computer down");
    QDBusMessage call = managerCall(QStringLiteral("PowerOff"));
    call << false;
    // The answer does not matter: if it fails, the computer simply stays on.
    m_bus.asyncCall(call);
}
