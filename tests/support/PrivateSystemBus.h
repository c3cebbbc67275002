#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of its own with the policy of a system bus that lets anyone
// own any name, for tests of what the programs ask of system services. There
// is no system bus on the test machines, and the real one must not be touched.
class PrivateSystemBus
{
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus &) = delete;
    PrivateSystemBus &operator=(const PrivateSystemBus &) = delete;

    // Starts the daemon; false, with errorString(), when it did not start.
    bool start();
    // Points DBUS_SYSTEM_BUS_ADDRESS at it, before anyone in this process
    // opens the system bus.
    void useAsSystemBus() const;

    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
