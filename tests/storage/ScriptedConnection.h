#pragma once

#include "transfer/CKConnection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// A stand-in for the SFTP connection, for the few faults a real server cannot
// be made to show (a disconnection that never comes, names no file system
// holds, a storage that claims to create folders but never takes the file,
// progress reports at chosen instants). It records every operation asked and
// answers only what the test scripted; the test sends other events itself
// through delegate().
class ScriptedConnection : public CKConnection
{
public:
    ScriptedConnection(const QString &host, int port) : m_host(host), m_port(port) {}

    // Every operation asked, e.g. "connect", "upload /a/f.temp", "rename /a/f.temp /a/f".
    QStringList calls;
    // Whether disconnect() is answered; forceDisconnect() always is.
    bool answersDisconnect = true;
    int transfers = 0;
    // Answers of operations, by call text; unscripted operations stay unanswered.
    std::function<void(ScriptedConnection &, const QString &call)> answer;

    // Sends an event to the delegate on the next turn of the event loop, as the real one does.
    void later(std::function<void(CKConnectionDelegate &)> event);
    // The kind of the failure the next event reports, as the real one sets it before reporting.
    using CKConnection::setFailureKind;

    QString host() const override { return m_host; }
    int port() const override { return m_port; }
    void connect() override;
    void disconnect() override;
    void forceDisconnect() override;
    bool isConnected() const override { return m_connected; }
    int numberOfTransfers() const override { return transfers; }
    void cancelTransfer() override;
    void uploadFile(const QString &localPath, const QString &remotePath, bool checkRemoteExistence) override;
    void downloadFile(const QString &remotePath, const QString &localDirectory, bool overwrite) override;
    void contentsOfDirectory(const QString &directory) override;
    void createDirectory(const QString &directory) override;
    void rename(const QString &fromPath, const QString &toPath) override;
    void deleteFile(const QString &path) override;
    void deleteDirectory(const QString &path) override;

private:
    void ask(const QString &call);

    QString m_host;
    int m_port;
    bool m_connected = false;
    // Events still queued when the connection goes are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Makes the sessions of this process use scripted connections while it lives;
// the latest one made is connection().
class ScriptedConnectionMaker
{
public:
    ScriptedConnectionMaker();
    ~ScriptedConnectionMaker();

    ScriptedConnection *connection() const { return m_latest; }

    // Applied to every connection made from now on.
    std::function<void(ScriptedConnection &)> prepare;

private:
    ScriptedConnection *m_latest = nullptr;
};
