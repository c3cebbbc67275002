// Uploads one large file and many small ones to a local sshd through a storage session (server
// lookup, login, upload under a temporary name and rename), then the same files with OpenSSH's
// sftp client in batch mode, and prints both times and their ratio.
//
//   session_bench [large MiB = 256] [small files = 2000] [rounds = 3]
//
// Each time includes the connection and login (for the session, its server lookup as well).
// Needs root (the local storage runs sshd in a chroot). The best of the rounds counts, since
// the machine may be shared.

#include "LocalStorage.h"
#include "UploadBenchmark.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "storage/NorviConnectionDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Drives one session: runs each step when the previous one's callback has arrived.
class SessionDriver : public NorviConnectionDelegate
{
public:
    ~SessionDriver() override
    {
        if (m_session) {
            m_session->setDelegate(nullptr);
            m_session->closeConnection();
        }
    }

    bool connect()
    {
        m_session = NorviConnection::withDelegate(this, false);
        return waitForCallback();
    }
    // Uploads the files one after the other, each started when the previous one ended.
    bool upload(const QList<QPair<QString, QString>> &files)
    {
        m_pending = files;
        next();
        return waitForCallback();
    }

private:
    void next()
    {
        const QPair<QString, QString> file = m_pending.takeFirst();
        m_session->uploadFile(file.first, quint64(QFileInfo(file.first).size()), file.second);
    }
    bool waitForCallback()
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

    void connectionDidConnect(NorviConnection *) override { finish(QString()); }
    void connectionDidFailToConnectWithError(NorviConnection *, const QString &error) override { finish(error); }
    void connectionDidUploadFile(NorviConnection *, const QString &, const QString &error) override
    {
        if (error.isEmpty() && !m_pending.isEmpty()) {
            next();
        } else {
            finish(error);
        }
    }

    std::shared_ptr<NorviConnection> m_session;
    QList<QPair<QString, QString>> m_pending;
    QEventLoop m_loop;
    QString m_error;
};

} // namespace

int main(int argc, char **argv)
{
    // The session keeps its preferences, host keys and scratch files in the user's folders:
    // throw-away ones here.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication application(argc, argv);
    const UploadBenchmark::Settings settings = UploadBenchmark::settingsFromArguments(application.arguments());

    QTemporaryDir scratch;
    LocalStorage storage;
    if (!scratch.isValid() || !storage.isRunning()) {
        std::fprintf(stderr, "cannot start the local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    storage.useAsAccount();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    UploadBenchmark::Files files;
    if (!UploadBenchmark::prepareFiles(scratch.path(), settings, &files)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    // The session's diagnostic lines would outweigh the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtInfoMsg && type != QtDebugMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });

    return UploadBenchmark::compareWithSftpClient("session", storage, scratch.path(), files, settings,
                                                  [](const UploadBenchmark::Uploads &uploads) {
                                                      SessionDriver driver;
                                                      return driver.connect() && driver.upload(uploads);
                                                  });
}
