#pragma once

#include "ServiceProtocolInterface.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

// How the other programs reach a running service: its remote object on the
// session bus. Every call waits for the service's answer.
class ServiceProxy
{
public:
    // The running service, or none when no service holds the name (or there
    // is no session bus).
    static std::unique_ptr<ServiceProxy> lookUp(const QDBusConnection &bus = QDBusConnection::sessionBus());

    // False when the call failed; errorString() says why.
    bool showExplorer();
    bool startTaskWithName(const QString &name);
    bool stop();
    // The service's version; empty when the call failed.
    QString version();

    QString errorString() const { return m_error; }

    // Starts the service program on its own, its output appended to a log in
    // the user's cache folder (`output` gets its path). False, with the
    // reason in `error`, when it could not be started.
    static bool startProgram(const QString &program, qint64 *pid, QString *output, QString *error);

private:
    explicit ServiceProxy(const QDBusConnection &bus);

    // Waits for the answer and keeps its error.
    bool finished(QDBusPendingCall call);

    ComNorviServiceProtocolInterface m_interface;
    QString m_error;
};
