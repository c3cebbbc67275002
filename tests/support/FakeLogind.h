#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// A stand-in for systemd-logind on a private system bus: the part of
// org.freedesktop.login1.Manager the service uses. It hands out inhibitor
// file descriptors as logind does (the write end of a pipe, let go when
// every copy is closed) and records them, records PowerOff calls, and emits
// PrepareForSleep when told. A fake because no real logind runs in a test.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Inhibitor {
        QString what;
        QString mode;
        int readEnd = -1;
    };

    FakeLogind();
    ~FakeLogind() override;

    // Takes org.freedesktop.login1 on the bus at that address.
    bool start(const QString &busAddress);
    void stop();

    // Inhibitors handed out and not yet released, of one kind, as they stand
    // at this very moment.
    int held(const QString &what, const QString &mode) const;
    const QList<Inhibitor> &inhibitors() const { return m_inhibitors; }
    QList<bool> powerOffCalls() const { return m_powerOffCalls; }

    void emitPrepareForSleep(bool start);

public Q_SLOTS:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                                 const QString &mode);
    Q_SCRIPTABLE void PowerOff(bool interactive);

private:
    static bool isOpen(const Inhibitor &inhibitor);

    QString m_connectionName;
    QList<Inhibitor> m_inhibitors;
    QList<bool> m_powerOffCalls;
};
