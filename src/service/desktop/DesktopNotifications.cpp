/*
 * Sends a message through the first channel available: the session bus notification server,
 * otherwise the tray icon's balloon. notified is emitted afterwards whichever path was taken, or
 * none.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSystemTrayIcon>

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QSystemTrayIcon *trayIcon, QObject *parent)
    : QObject(parent), m_trayIcon(trayIcon)
{
}

void DesktopNotifications::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(NotificationsService).value()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(NotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                           NotificationsService, QStringLiteral("Notify"));
        // Notify's arguments in order: application name, 0 for a new notification rather than a
        // replacement, icon name, summary, body, no actions, no hints, and -1 for the server's
        // default timeout.
        call << QStringLiteral("norvi Backup Service") << uint(0) << QStringLiteral("dialog-warning") << summary << body
             << QStringList() << QVariantMap() << int(-1);
        // Fire and forget: the answer is only the notification's number.
        bus.asyncCall(call);
    } else if (m_trayIcon && m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon->showMessage(summary, body, QSystemTrayIcon::Warning);
    }
    Q_EMIT notified(summary, body);
}
