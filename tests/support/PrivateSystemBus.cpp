/*
 * Runs a dbus-daemon of system type on a socket in a temporary folder, with a policy letting any
 * user own any name and send or receive any message. start() writes the configuration, launches
 * the daemon in the foreground and reads the address it prints; useAsSystemBus() then points this
 * process at it. The destructor terminates the daemon, killing it after 5 s.
 */
#include "PrivateSystemBus.h"

#include <QFile>

PrivateSystemBus::PrivateSystemBus() = default;

PrivateSystemBus::~PrivateSystemBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

bool PrivateSystemBus::start()
{
    // The socket and the configuration both live in this folder, which goes with the object.
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("system.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = config.errorString();
        return false;
    }
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)")
                     .arg(m_folder.path())
                     .toUtf8());
    config.close();

    // --print-address=1 prints the bus address as one line on standard output, which the loop
    // below waits for.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        m_error = m_daemon.errorString();
        return false;
    }
    while (!m_daemon.canReadLine()) {
        // Each wait lasts up to 10 s; a partial line keeps the loop going.
        if (!m_daemon.waitForReadyRead(10000)) {
            m_error = QStringLiteral("dbus-daemon printed no address: ") +
                      QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

void PrivateSystemBus::useAsSystemBus() const
{
    // Affects this process and children started later; call it after a successful start().
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
}
