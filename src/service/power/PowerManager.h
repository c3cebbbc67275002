#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <memory>

class BackupServiceDelegate;
class ShutdownCountdown;
class Task;

// The service's part in the system's sleep and shut-down, through
// systemd-logind on the system bus: an idle inhibitor while a task runs or
// while the user keeps the computer awake, a sleep delay inhibitor so that a
// run is stopped cleanly before the machine sleeps, and the count-down and
// PowerOff after a run of a task set to shut the computer down. Without
// logind there is no power handling at all.
class PowerManager : public QObject
{
    Q_OBJECT

public:
    PowerManager(BackupServiceDelegate &service, const QDBusConnection &bus, QObject *parent = nullptr);
    ~PowerManager() override;

    // Whether logind was there when the service started.
    bool isRegistered() const { return m_registered; }
    bool holdsIdleInhibitor() const { return m_idleInhibitor.isValid(); }
    bool holdsSleepDelay() const { return m_sleepDelay.isValid(); }

    // The count-down in progress, or none.
    ShutdownCountdown *shutdownCountdown() const { return m_countdown.get(); }
    // Starts the count-down; at its end (unless cancelled) the computer is
    // powered off.
    void shutdownComputer();

Q_SIGNALS:
    void shutdownCountdownStarted(ShutdownCountdown *countdown);
    // The idle or delay inhibitor was taken or let go.
    void inhibitorsChanged();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    enum class Lock { Idle, SleepDelay };

    void updateIdleInhibitor();
    void inhibit(Lock lock);
    void inhibitorDidArrive(Lock lock, const QDBusUnixFileDescriptor &descriptor);
    void runDidEnd(Task *task, int runState);
    void serviceTaskDidChange();
    void releaseSleepDelay();
    void powerOff();

    BackupServiceDelegate &m_service;
    QDBusConnection m_bus;
    bool m_registered = false;
    QDBusUnixFileDescriptor m_idleInhibitor;
    QDBusUnixFileDescriptor m_sleepDelay;
    bool m_idleRequested = false;
    bool m_sleepDelayRequested = false;
    // A sleep is announced and waits for the run to end.
    bool m_sleepPending = false;
    std::unique_ptr<ShutdownCountdown> m_countdown;
};
