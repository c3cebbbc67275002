/*
 * Scripts a CKConnection for tests: each operation appends its call text to calls, and only the
 * answer callback, if set, reacts to it. connect, disconnect and forceDisconnect answer themselves
 * through later(), which queues the delegate event for the next event-loop turn instead of calling
 * it from inside the operation. m_alive lets events still queued when the connection is destroyed
 * be dropped. ScriptedConnectionMaker registers under "SFTP" a maker that builds these
 * connections, applies prepare and remembers the latest one.
 */
#include "ScriptedConnection.h"

#include "transfer/CKConnectionDelegate.h"
#include "transfer/CKConnectionRegistry.h"

#include <QTimer>

void ScriptedConnection::later(std::function<void(CKConnectionDelegate &)> event)
{
    // The weak pointer expires when the connection and its m_alive go, so the raw this is used
    // only while it is still valid; without a delegate the event is dropped.
    QTimer::singleShot(0, [this, event = std::move(event), alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired() && delegate()) {
            event(*delegate());
        }
    });
}

void ScriptedConnection::ask(const QString &call)
{
    // The call is recorded before answering, so the answer already sees it in calls; with no
    // answer set, the operation never completes.
    calls.append(call);
    if (answer) {
        answer(*this, call);
    }
}

void ScriptedConnection::connect()
{
    calls.append(QStringLiteral("connect"));
    m_connected = true;
    // isConnected() turns true at once, while the delegate hears of it only on the next loop turn.
    later([this](CKConnectionDelegate &delegate) { delegate.connectionDidConnectToHost(this, m_host, QString()); });
}

void ScriptedConnection::disconnect()
{
    calls.append(QStringLiteral("disconnect"));
    // With answersDisconnect false, the connection stays connected and no event ever comes, so a
    // test can make a disconnection hang.
    if (answersDisconnect) {
        m_connected = false;
        later([this](CKConnectionDelegate &delegate) { delegate.connectionDidDisconnectFromHost(this, m_host); });
    }
}

void ScriptedConnection::forceDisconnect()
{
    calls.append(QStringLiteral("forceDisconnect"));
    // Unlike disconnect(), this one is always answered.
    m_connected = false;
    later([this](CKConnectionDelegate &delegate) { delegate.connectionDidDisconnectFromHost(this, m_host); });
}

void ScriptedConnection::cancelTransfer()
{
    // Only recorded; no event follows.
    calls.append(QStringLiteral("cancelTransfer"));
}

void ScriptedConnection::uploadFile(const QString &, const QString &remotePath, bool)
{
    // Only the remote path goes into the call text, e.g. "upload /a/f.temp"; the local path and
    // the flag are not kept.
    ask(QStringLiteral("upload ") + remotePath);
}

void ScriptedConnection::downloadFile(const QString &remotePath, const QString &, bool)
{
    ask(QStringLiteral("download ") + remotePath);
}

void ScriptedConnection::contentsOfDirectory(const QString &directory)
{
    ask(QStringLiteral("list ") + directory);
}

void ScriptedConnection::createDirectory(const QString &directory)
{
    ask(QStringLiteral("mkdir ") + directory);
}

void ScriptedConnection::rename(const QString &fromPath, const QString &toPath)
{
    // Gives e.g. "rename /a/f.temp /a/f".
    ask(QStringLiteral("rename %1 %2").arg(fromPath, toPath));
}

void ScriptedConnection::deleteFile(const QString &path)
{
    ask(QStringLiteral("delete ") + path);
}

void ScriptedConnection::deleteDirectory(const QString &path)
{
    ask(QStringLiteral("rmdir ") + path);
}

ScriptedConnectionMaker::ScriptedConnectionMaker()
{
    CKConnectionRegistry::sharedConnectionRegistry().registerConnectionMaker(
        QStringLiteral("SFTP"), [this](const QString &host, int port, const QString &) {
            auto connection = std::make_unique<ScriptedConnection>(host, port);
            if (prepare) {
                // prepare runs before the connection is returned, so scripted answers are in place
                // before its first call.
                prepare(*connection);
            }
            // Not owning: the connection belongs to whoever the returned unique_ptr goes to.
            m_latest = connection.get();
            return std::unique_ptr<CKConnection>(std::move(connection));
        });
}

ScriptedConnectionMaker::~ScriptedConnectionMaker()
{
    // The maker registered above captures this, so an empty one is registered under the same name
    // once this object goes.
    CKConnectionRegistry::sharedConnectionRegistry().registerConnectionMaker(QStringLiteral("SFTP"), {});
}
