#pragma once

#include <QProcess>
#include <QString>

// The real norvi-backup-service program as a child process, on the test's
// session bus and with the test's folders. Killed when the object goes.
class ServiceProcess
{
public:
    // timerScale shortens the scheduler step of the child (NORVI_TIMER_SCALE).
    explicit ServiceProcess(double timerScale = 1.0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Runs the program with --headless (also the default when the test's
    // environment has NORVI_SERVICE_HEADLESS).
    void setHeadless(bool headless);
    // Runs the program with --verbose too.
    void setVerbose();

    // Starts the program and waits until it holds the service's bus name and
    // has recorded its launch date; false when it exited or did not get there
    // in time.
    bool start();
    // Starts the program without waiting for its bus name.
    bool launch();

    // Waits for the end of the program; false on a time-out.
    bool waitForExit(int milliseconds = 60000);
    bool waitForOutput(const QString &text, int milliseconds = 60000);
    void sendSignal(int signalNumber) const;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Everything the program wrote to stderr so far.
    QString output();

private:
    // True while this process (even a dead one the bus has not noticed yet)
    // holds the service's bus name.
    bool holdsName() const;

    QProcess m_process;
    QString m_output;
    uint m_pid = 0;
};

// True while some program holds the service's bus name.
bool serviceIsRegistered();
