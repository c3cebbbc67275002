/*
 * Wraps the generated bus interface, so each remote call blocks until its reply arrives and
 * records the error text. startProgram separately launches the service detached, its output
 * appended to a log in the cache folder.
 */
#include "ServiceProxy.h"

#include "ServiceProtocol.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

std::unique_ptr<ServiceProxy> ServiceProxy::lookUp(const QDBusConnection &bus)
{
    // The registration check is itself a blocking bus call; no bus and no registered name both
    // give null.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(ServiceBusName).value()) {
        return nullptr;
    }
    return std::unique_ptr<ServiceProxy>(new ServiceProxy(bus));
}

ServiceProxy::ServiceProxy(const QDBusConnection &bus) : m_interface(ServiceBusName, ServiceObjectPath, bus) {}

bool ServiceProxy::showExplorer()
{
    return finished(m_interface.showExplorer());
}

bool ServiceProxy::startTaskWithName(const QString &name)
{
    return finished(m_interface.startTaskWithName(name));
}

bool ServiceProxy::stop()
{
    return finished(m_interface.stop());
}

QString ServiceProxy::version()
{
    QDBusPendingReply<QString> reply = m_interface.version();
    // The value is read only after success, so failure gives an empty string.
    return finished(reply) ? reply.value() : QString();
}

bool ServiceProxy::finished(QDBusPendingCall call)
{
    call.waitForFinished();
    // Reset on each call, so errorString describes only the latest one.
    m_error = call.isError() ? call.error().message() : QString();
    return !call.isError();
}

bool ServiceProxy::startProgram(const QString &program, qint64 *pid, QString *output, QString *error)
{
    const QString outputFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The cache folder may not exist yet, and the output file cannot be opened without it.
    QDir().mkpath(outputFolder);
    *output = outputFolder + QStringLiteral("/norvi-backup-service.log");
    QProcess process;
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    // Both streams append to one file, keeping earlier runs' output.
    process.setStandardOutputFile(*output, QIODevice::Append);
    process.setStandardErrorFile(*output, QIODevice::Append);
    // Detached, so the service outlives this QProcess; output is set even when the start fails.
    if (!process.startDetached(pid)) {
        *error = process.errorString();
        return false;
    }
    return true;
}
