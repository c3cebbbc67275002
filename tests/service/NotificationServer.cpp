/*
 * Answers org.freedesktop.Notifications on its own session bus connection so a test can read what
 * reached it. start exports the scriptable slots and claims the name, Notify records each call in
 * shown, and the destructor releases both.
 */
#include "NotificationServer.h"

using namespace Qt::Literals::StringLiterals;

bool NotificationServer::start()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notification-server"_s);
    return bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportScriptableSlots) &&
           bus.registerService(u"org.freedesktop.Notifications"_s);
}

NotificationServer::~NotificationServer()
{
    QDBusConnection bus(u"notification-server"_s);
    bus.unregisterService(u"org.freedesktop.Notifications"_s);
    QDBusConnection::disconnectFromBus(u"notification-server"_s);
}

uint NotificationServer::Notify(const QString &application, uint /*replaces*/, const QString &icon,
                                const QString &summary, const QString &body, const QStringList & /*actions*/,
                                const QVariantMap & /*hints*/, int /*timeout*/)
{
    shown.append({application, icon, summary, body});
    // The returned id is the count so far, so the first notification gets 1.
    return uint(shown.size());
}
