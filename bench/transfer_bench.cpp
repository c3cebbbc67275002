// Uploads one large file and many small ones to a local sshd, through the transfer component
// and then with OpenSSH's sftp client in batch mode, and prints both times and their ratio.
//
//   transfer_bench [large MiB = 256] [small files = 2000] [rounds = 3]
//
// Each time includes the connection and login. Needs root (the local storage runs sshd in a
// chroot). The best of the rounds counts, since the machine may be shared.

#include "LocalStorage.h"
#include "transfer/CKAuthenticationChallenge.h"
#include "transfer/CKAuthenticationChallengeSender.h"
#include "transfer/CKConnection.h"
#include "transfer/CKConnectionDelegate.h"
#include "transfer/CKConnectionRegistry.h"
#include "transfer/CKCredential.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QRandomGenerator generator(seed);
    QList<quint32> block(256 * 1024);
    for (qint64 left = size; left > 0;) {
        generator.fillRange(block.data(), block.size());
        const qint64 chunk = qMin<qint64>(left, block.size() * 4);
        if (file.write(reinterpret_cast<const char *>(block.constData()), chunk) != chunk) {
            return false;
        }
        left -= chunk;
    }
    return true;
}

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

// Seconds taken by `run`, or a negative number when it failed.
double timed(const std::function<bool()> &run)
{
    QElapsedTimer timer;
    timer.start();
    return run() ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

bool runSftp(const LocalStorage &storage, const QString &batch)
{
    QProcess sftp;
    sftp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sftp.setStandardOutputFile(QProcess::nullDevice());
    sftp.start(QStringLiteral("sftp"),
               {QStringLiteral("-q"), QStringLiteral("-b"), batch, QStringLiteral("-i"), storage.clientKeyFile(),
                QStringLiteral("-P"), QString::number(storage.port()), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                QStringLiteral("LogLevel=ERROR"), storage.user() + QStringLiteral("@") + storage.host()});
    return sftp.waitForFinished(-1) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}

bool writeBatch(const QString &path, const QStringList &lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

bool sameSizes(const QList<QPair<QString, QString>> &files, const QString &dataFolder)
{
    for (const auto &file : files) {
        if (QFileInfo(file.first).size() != QFileInfo(dataFolder + file.second).size()) {
            std::fprintf(stderr, "size differs for %s\n", qPrintable(file.second));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qint64 largeMiB = arguments.size() > 1 ? arguments.at(1).toLongLong() : 256;
    const int smallCount = arguments.size() > 2 ? arguments.at(2).toInt() : 2000;
    const int rounds = arguments.size() > 3 ? arguments.at(3).toInt() : 3;

    QTemporaryDir scratch;
    LocalStorage storage;
    if (!scratch.isValid() || !storage.isRunning()) {
        std::fprintf(stderr, "cannot start the local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    std::printf("preparing %lld MiB and %d small files...\n", largeMiB, smallCount);
    const QString large = scratch.filePath(QStringLiteral("large.bin"));
    QDir().mkpath(scratch.filePath(QStringLiteral("small")));
    QStringList smallNames;
    bool prepared = writeRandomFile(large, largeMiB << 20, 1);
    for (int i = 0; i < smallCount && prepared; ++i) {
        smallNames.append(QStringLiteral("small/f%1.bin").arg(i));
        prepared = writeRandomFile(scratch.filePath(smallNames.last()), 1 + QRandomGenerator(i).bounded(16384), i);
    }
    if (!prepared) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }

    double best[4] = {1e9, 1e9, 1e9, 1e9}; // component large, small; client large, small
    for (int round = 0; round < rounds; ++round) {
        const QString componentFolder = QStringLiteral("/vurezaradov/component-%1").arg(round);
        const QString clientFolder = QStringLiteral("/vurezaradov/client-%1").arg(round);
        QList<QPair<QString, QString>> componentLarge{{large, componentFolder + QStringLiteral("/large.bin")}};
        QList<QPair<QString, QString>> componentSmall;
        QList<QPair<QString, QString>> clientSmall;
        QStringList smallBatch;
        for (const QString &name : smallNames) {
            componentSmall.append({scratch.filePath(name), componentFolder + QLatin1Char('/') + name});
            clientSmall.append({scratch.filePath(name), clientFolder + QLatin1Char('/') + name});
            smallBatch.append(QStringLiteral("put %1 %2").arg(clientSmall.last().first, clientSmall.last().second));
        }
        if (!storage.makeFolder(componentFolder + QStringLiteral("/small")) ||
            !storage.makeFolder(clientFolder + QStringLiteral("/small"))) {
            std::fprintf(stderr, "cannot make the remote folders\n");
            return 1;
        }

        // Each measure includes its own connection and login, on both sides.
        const QString knownHosts = scratch.filePath(QStringLiteral("known_hosts"));
        const auto componentUpload = [&](const QList<QPair<QString, QString>> &files) {
            Driver driver(storage, knownHosts);
            return driver.connect() && driver.upload(files);
        };
        const double componentLargeTime = timed([&] { return componentUpload(componentLarge); });
        const double componentSmallTime = timed([&] { return componentUpload(componentSmall); });

        const QString largeBatch = scratch.filePath(QStringLiteral("large.batch"));
        const QString smallBatchFile = scratch.filePath(QStringLiteral("small.batch"));
        if (!writeBatch(largeBatch, {QStringLiteral("put %1 %2/large.bin").arg(large, clientFolder)}) ||
            !writeBatch(smallBatchFile, smallBatch)) {
            return 1;
        }
        const double clientLargeTime = timed([&] { return runSftp(storage, largeBatch); });
        const double clientSmallTime = timed([&] { return runSftp(storage, smallBatchFile); });
        QList<QPair<QString, QString>> clientLarge{{large, clientFolder + QStringLiteral("/large.bin")}};
        if (componentLargeTime < 0 || componentSmallTime < 0 || clientLargeTime < 0 || clientSmallTime < 0 ||
            !sameSizes(componentLarge + componentSmall, storage.dataFolder()) ||
            !sameSizes(clientLarge + clientSmall, storage.dataFolder())) {
            std::fprintf(stderr, "a transfer failed\n");
            return 1;
        }
        std::printf("round %d: component %.2f s + %.2f s, sftp client %.2f s + %.2f s\n", round + 1, componentLargeTime,
                    componentSmallTime, clientLargeTime, clientSmallTime);
        const double times[4] = {componentLargeTime, componentSmallTime, clientLargeTime, clientSmallTime};
        for (int i = 0; i < 4; ++i) {
            best[i] = qMin(best[i], times[i]);
        }
        QDir(storage.dataFolder() + componentFolder).removeRecursively();
        QDir(storage.dataFolder() + clientFolder).removeRecursively();
    }

    std::printf("\n%-28s %12s %12s %8s %8s\n", "best of rounds", "component", "sftp client", "ratio", "goal");
    std::printf("%-28s %10.2f s %10.2f s %8.2f %8s\n", qPrintable(QStringLiteral("one file of %1 MiB").arg(largeMiB)),
                best[0], best[2], best[0] / best[2], "<= 1.25");
    std::printf("%-28s %10.2f s %10.2f s %8.2f %8s\n", qPrintable(QStringLiteral("%1 small files").arg(smallCount)),
                best[1], best[3], best[1] / best[3], "<= 2");
    std::printf("component large-file speed: %.0f MB/s\n", double(largeMiB << 20) / best[0] / 1e6);
    return 0;
}
