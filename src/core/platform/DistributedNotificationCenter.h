#pragma once

#include <QObject>
#include <QString>

// Notifications seen by every process of the user, the poster included: a
// D-Bus signal on the session bus, or an in-process delivery when there is no
// session bus. Delivery always happens later, on the receiver's event loop.
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT

public:
    static DistributedNotificationCenter &defaultCenter();

    // object is "" when the notification carries none.
    void postNotification(const QString &name, const QString &object = QString());

    // True when notifications cross process boundaries.
    bool isDistributed() const { return m_distributed; }

Q_SIGNALS:
    void notificationPosted(const QString &name, const QString &object);

private Q_SLOTS:
    void receive(const QString &name, const QString &object);

private:
    DistributedNotificationCenter();

    bool m_distributed = false;
};
