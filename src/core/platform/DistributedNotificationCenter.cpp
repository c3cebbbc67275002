/*
 * A process-wide singleton; when it can subscribe to the Posted signal on the session bus, it
 * broadcasts each post as a D-Bus signal and re-emits whatever arrives, its own posts included, as
 * notificationPosted. Without a bus, or when sending fails, the post is queued to this object's
 * own event loop instead. A poster therefore never receives the signal synchronously inside
 * postNotification.
 */
#include "DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {
const QString NotificationPath = QStringLiteral("/com/norvi/Notifications");
const QString NotificationInterface = QStringLiteral("com.norvi.Notifications");
const QString NotificationSignal = QStringLiteral("Posted");
}

DistributedNotificationCenter &DistributedNotificationCenter::defaultCenter()
{
    // Allocated once and never deleted, so it is not destroyed along with the program's statics.
    static auto *center = new DistributedNotificationCenter;
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // An empty service name matches the signal from any sender on the bus, so posts from every
        // process of the user arrive here.
        m_distributed = bus.connect(QString(), NotificationPath, NotificationInterface, NotificationSignal, this,
                                    SLOT(receive(QString, QString)));
    }
    if (!m_distributed) {
        qInfo("No session bus: notifications stay inside this process");
    }
}

void DistributedNotificationCenter::postNotification(const QString &name, const QString &object)
{
    if (m_distributed) {
        QDBusMessage message = QDBusMessage::createSignal(NotificationPath, NotificationInterface, NotificationSignal);
        message << name << object;
        // The bus hands the signal back to this connection as well.
        if (QDBusConnection::sessionBus().send(message)) {
            return;
        }
    }
    QMetaObject::invokeMethod(
        this, [this, name, object] { Q_EMIT notificationPosted(name, object); }, Qt::QueuedConnection);
}

void DistributedNotificationCenter::receive(const QString &name, const QString &object)
{
    Q_EMIT notificationPosted(name, object);
}
