// Uploads one large file and many small ones to a local sshd, through the transfer component
// and then with OpenSSH's sftp client in batch mode, and prints both times and their ratio.
//
//   transfer_bench [large MiB = 256] [small files = 2000] [rounds = 3]
//
// Each time includes the connection and login. Needs root (the local storage runs sshd in a
// chroot). The best of the rounds counts, since the machine may be shared.

#include "LocalStorage.h"
#include "UploadBenchmark.h"
#include "transfer/CKAuthenticationChallenge.h"
#include "transfer/CKAuthenticationChallengeSender.h"
#include "transfer/CKConnection.h"
#include "transfer/CKConnectionDelegate.h"
#include "transfer/CKConnectionRegistry.h"
#include "transfer/CKCredential.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Drives one connection: runs each step when the previous one's event has arrived.
class Driver : public CKConnectionDelegate
{
public:
    Driver(const LocalStorage &storage, const QString &knownHosts)
        : m_storage(storage), m_connection(CKConnectionRegistry::sharedConnectionRegistry().connectionWithName(
                                  QStringLiteral("SFTP"), storage.host(), storage.port(), knownHosts))
    {
        m_connection->setDelegate(this);
    }

    bool connect()
    {
        m_connection->connect();
        return waitForEvent();
    }
    bool createDirectory(const QString &path)
    {
        m_connection->createDirectory(path);
        return waitForEvent();
    }
    // Uploads the files one after the other, each started when the previous one ended.
    bool upload(const QList<QPair<QString, QString>> &files)
    {
        m_pending = files;
        next();
        return waitForEvent();
    }

private:
    void next()
    {
        const QPair<QString, QString> file = m_pending.takeFirst();
        m_connection->uploadFile(file.first, file.second, false);
    }
    bool waitForEvent()
    {
        m_error.clear();
        m_loop.exec();
        if (!m_error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(m_error));
        }
        return m_error.isEmpty();
    }
    void finish(const QString &error)
    {
        m_error = error;
        m_loop.quit();
    }

    void connectionDidConnectToHost(CKConnection *, const QString &, const QString &error) override { finish(error); }
    void connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                     const CKAuthenticationChallenge &challenge) override
    {
        challenge.sender()->useCredential(CKCredential(m_storage.user(), m_storage.password()), challenge);
    }
    void connectionDidCreateDirectory(CKConnection *, const QString &, const QString &) override { finish(QString()); }
    void connectionUploadDidFinish(CKConnection *, const QString &, const QString &error) override
    {
        if (error.isEmpty() && !m_pending.isEmpty()) {
            next();
        } else {
            finish(error);
        }
    }

    const LocalStorage &m_storage;
    std::unique_ptr<CKConnection> m_connection;
    QList<QPair<QString, QString>> m_pending;
    QEventLoop m_loop;
    QString m_error;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const UploadBenchmark::Settings settings = UploadBenchmark::settingsFromArguments(application.arguments());

    QTemporaryDir scratch;
    LocalStorage storage;
    if (!scratch.isValid() || !storage.isRunning()) {
        std::fprintf(stderr, "cannot start the local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    UploadBenchmark::Files files;
    if (!UploadBenchmark::prepareFiles(scratch.path(), settings, &files)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }

    const QString knownHosts = scratch.filePath(QStringLiteral("known_hosts"));
    return UploadBenchmark::compareWithSftpClient("component", storage, scratch.path(), files, settings,
                                                  [&](const UploadBenchmark::Uploads &uploads) {
                                                      Driver driver(storage, knownHosts);
                                                      return driver.connect() && driver.upload(uploads);
                                                  });
}
