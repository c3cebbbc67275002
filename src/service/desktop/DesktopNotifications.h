#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// Short messages to the person at the desktop: through the freedesktop
// notification server when one runs on the session bus, otherwise as the
// status icon's own message while it is in a tray, otherwise not at all.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QSystemTrayIcon *trayIcon, QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body);

Q_SIGNALS:
    // For the log and the tests: what was shown and how.
    void notified(const QString &summary, const QString &body);

private:
    QSystemTrayIcon *m_trayIcon;
};
