/*
 * Starts the background service through the systemd user manager over the session D-Bus when one
 * is registered, and otherwise starts the program directly through ServiceProxy. Running state and
 * version come from looking the service up through ServiceProxy. replace() stops the old service,
 * watches the session bus for its name to be unregistered, and only then launches the new one,
 * while a single-shot timer gives up after ReplaceMilliseconds. A non-null m_watcher marks a
 * replace in progress: the timer and finishReplacing both clear it, so whichever comes first ends
 * the replace and the other does nothing.
 */
#include "ServiceLauncher.h"

#include "ServiceProtocol.h"
#include "ServiceProxy.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {

const QString UserManagerName = QStringLiteral("org.freedesktop.systemd1");
const QString ServiceUnit = QStringLiteral("norvi-backup-service.service");

} // namespace

ServiceLauncher::ServiceLauncher(QString servicePath, QObject *parent)
    : QObject(parent), m_servicePath(std::move(servicePath))
{
}

bool ServiceLauncher::isRunning()
{
    return ServiceProxy::lookUp() != nullptr;
}

QString ServiceLauncher::runningVersion()
{
    const auto service = ServiceProxy::lookUp();
    return service ? service->version() : QString();
}

bool ServiceLauncher::launch()
{
    if (startUserUnit()) {
        return true;
    }
    // Without systemd the output goes where "norvi service start" puts it.
    QString output;
    QString error;
    return ServiceProxy::startProgram(m_servicePath, nullptr, &output, &error);
}

bool ServiceLauncher::startUserUnit()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a connected session bus or a registered systemd manager this returns false, and
    // launch falls back to starting the program.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(UserManagerName).value()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(UserManagerName, QStringLiteral("/org/freedesktop/systemd1"),
                                       QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartUnit"));
    // The unit name and the "replace" job mode are the two arguments of the manager's StartUnit
    // method.
    call << ServiceUnit << QStringLiteral("replace");
    // An unknown unit (the service installed without it) is an error answer.
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}

bool ServiceLauncher::stop()
{
    const auto service = ServiceProxy::lookUp();
    return service && service->stop();
}

void ServiceLauncher::replace()
{
    // A replace already under way is not started twice.
    if (m_watcher) {
        return;
    }
    m_watcher = new QDBusServiceWatcher(ServiceBusName, QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &ServiceLauncher::finishReplacing);
    // A service that takes too long to stop its run is left to itself, and
    // the new one is not started next to it.
    QTimer::singleShot(ReplaceMilliseconds, m_watcher, [this] {
        m_watcher->deleteLater();
        m_watcher = nullptr;
        Q_EMIT replaced(false);
    });
    // When no service answered stop, or it is already gone, no unregistration may still come, so
    // the new service is launched at once.
    if (!stop() || !isRunning()) {
        finishReplacing();
    }
}

void ServiceLauncher::finishReplacing()
{
    if (!m_watcher) {
        return;
    }
    m_watcher->deleteLater();
    m_watcher = nullptr;
    // The signal carries whether the new service could be started.
    Q_EMIT replaced(launch());
}
