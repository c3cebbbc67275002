#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

// A real storage on this machine for tests, benchmarks and the demo: an OpenSSH sshd on
// 127.0.0.1 serving SFTP (chrooted into dataFolder()) to a password-protected system account,
// and an HTTPS server with the service's web endpoints. Everything stops with this object, or
// with the process that owns it if that one dies first. Needs root (sshd's chroot and account).
//
// Sessions reach it without any name lookup: the lookup endpoint names the server "127.0.0"
// and storageDomain() is "1", so "<server>.<domain>" is the address itself.
//
// A test that cannot start it must fail, e.g. ASSERT_TRUE(storage.isRunning()) << storage.errorString().
class LocalStorage
{
public:
    struct Request {
        QString method;
        QString path;
        QList<QPair<QString, QString>> headers;
        QByteArray body;
    };

    LocalStorage();
    ~LocalStorage();
    LocalStorage(const LocalStorage &) = delete;
    LocalStorage &operator=(const LocalStorage &) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running && !m_info.isEmpty(); }
    QString errorString() const { return m_error; }

    QString host() const;
    int port() const;
    QString user() const;
    QString password() const;
    // The storage's "/" on this machine; readable by the test, written through writeFile().
    QString dataFolder() const;
    QString serviceURL() const;
    QString serverName() const;
    QString storageDomain() const;
    QString caFile() const;
    // Every request the web server received, one JSON object per line.
    QString requestLog() const;
    // Private key accepted for the account, for tools that cannot type a password.
    QString clientKeyFile() const;
    QString sshdLog() const;

    // Points NORVI_SERVICE_URL, NORVI_STORAGE_DOMAIN and NORVI_CA_FILE of this process here.
    void useForSession() const;
    // As useForSession, and makes the storage's account (user, password,
    // SFTP port) the one of this process's preferences.
    void useAsAccount() const;

    // The requests received so far, all of them or those of one endpoint ("/api_smtp_relay.php").
    QList<Request> receivedRequests(const QString &path = QString()) const;
    // Replaces the reply of an endpoint ("secure_server.php"); a status other than 200 too.
    bool setReply(const QString &endpoint, const QByteArray &body, int status = 200) const;
    // Makes an endpoint answer that many seconds after a request arrives (0: at once).
    bool setReplyDelay(const QString &endpoint, double seconds) const;

    // Writes a file below dataFolder() owned by the account, making missing folders.
    bool writeFile(const QString &remotePath, const QByteArray &data) const;
    bool makeFolder(const QString &remotePath) const;

    // Kills every sshd process serving a client, so open connections drop at once.
    // Returns how many processes were killed.
    int cutConnections() const;

private:
    QString value(const char *key) const;
    bool chownToAccount(const QString &path) const;

    mutable QProcess m_process;
    QJsonObject m_info;
    QString m_error;
};
