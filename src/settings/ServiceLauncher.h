#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// Starts, stops and replaces the background service. A session with a
// systemd user manager starts it as the user unit norvi-backup-service, so
// that its output goes to the journal and systemd can stop it; otherwise the
// program is started directly.
class ServiceLauncher : public QObject
{
    Q_OBJECT

public:
    explicit ServiceLauncher(QString servicePath, QObject *parent = nullptr);

    // True while a service answers on the session bus.
    static bool isRunning();
    // Its version; empty when none answers.
    static QString runningVersion();

    // False when the service could not be started at all.
    bool launch();
    // Asks the running service to quit; false when none answered.
    static bool stop();
    // Stops the running service and starts the program once the old one has
    // let go of its bus name (a new one started earlier would find the name
    // taken and quit). replaced() tells how it went.
    void replace();

    // How long replace() waits for the old service to quit.
    static constexpr int ReplaceMilliseconds = 120000;

Q_SIGNALS:
    void replaced(bool launched);

private:
    bool startUserUnit();
    void finishReplacing();

    QString m_servicePath;
    QDBusServiceWatcher *m_watcher = nullptr;
};
