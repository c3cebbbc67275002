/*
 * Writes seeded random test files, times uploads of them to a local storage by a function the
 * caller passes and by OpenSSH's sftp client in batch mode, checks each upload by comparing sizes
 * under the storage's data folder, and prints the times of each round and the best ones.
 * compareWithSftpClient drives the rounds: it makes fresh remote folders, times the caller's large
 * and small uploads, then has uploadWithSftpClient send the same files, keeps the smallest of each
 * figure and removes both folders. prepareFiles must run first, since both sides read the files it
 * lists.
 */
#include "UploadBenchmark.h"

#include "LocalStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>

namespace {

bool writeRandomFile(const QString &path, qint64 size, quint32 series)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The seed makes the bytes the same on every run for a given series.
    QRandomGenerator generator(series);
    // 256 Ki words of 4 bytes is a 1 MiB block; the last chunk is cut to what is left, so 1.5 MiB
    // is written as 1 MiB then 0.5 MiB, and a size of zero gives an empty file.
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

bool runSftp(const LocalStorage &storage, const QString &batch)
{
    QProcess sftp;
    // sftp's errors reach this process's stderr while its normal output is dropped.
    sftp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sftp.setStandardOutputFile(QProcess::nullDevice());
    // The host key is neither checked nor recorded, and batch mode allows no prompts, so the run
    // never waits for input; -b makes sftp stop at the first failing command.
    sftp.start(QStringLiteral("sftp"),
               {QStringLiteral("-q"), QStringLiteral("-b"), batch, QStringLiteral("-i"), storage.clientKeyFile(),
                QStringLiteral("-P"), QString::number(storage.port()), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                QStringLiteral("LogLevel=ERROR"), storage.user() + QStringLiteral("@") + storage.host()});
    // Waits without a time limit; only a normal exit with status 0 counts.
    return sftp.waitForFinished(-1) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}

bool writeBatch(const QString &path, const QStringList &lines)
{
    QFile file(path);
    // The final newline ends the last command; an empty list still writes one newline and
    // succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

} // namespace

namespace UploadBenchmark {

Settings settingsFromArguments(const QStringList &arguments)
{
    Settings settings;
    if (arguments.size() > 1) {
        // Arguments are not checked: a word that is not a number reads as 0.
        settings.largeMiB = arguments.at(1).toLongLong();
    }
    if (arguments.size() > 2) {
        settings.smallCount = arguments.at(2).toInt();
    }
    if (arguments.size() > 3) {
        settings.rounds = arguments.at(3).toInt();
    }
    return settings;
}

bool prepareFiles(const QString &scratchFolder, const Settings &settings, Files *files)
{
    std::printf("preparing %lld MiB and %d small files...\n", settings.largeMiB, settings.smallCount);
    files->large = scratchFolder + QStringLiteral("/large.bin");
    files->smallNames.clear();
    bool prepared = QDir().mkpath(scratchFolder + QStringLiteral("/small")) &&
                    writeRandomFile(files->large, settings.largeMiB << 20, 1);
    for (int i = 0; i < settings.smallCount && prepared; ++i) {
        files->smallNames.append(QStringLiteral("small/f%1.bin").arg(i));
        // Sizes run from 1 to 16384 bytes and are seeded by the index, so each small file has the
        // same size and bytes on every run.
        prepared = writeRandomFile(scratchFolder + QLatin1Char('/') + files->smallNames.last(),
                                   1 + QRandomGenerator(i).bounded(16384), i);
    }
    return prepared;
}

double timed(const std::function<bool()> &run)
{
    QElapsedTimer timer;
    timer.start();
    // Only the call itself is timed; a failed call gives -1 instead of its time.
    return run() ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

bool uploadWithSftpClient(const LocalStorage &storage, const QString &scratchFolder, const Files &files,
                          const QString &remoteFolder, double *largeSeconds, double *smallSeconds)
{
    QStringList smallBatch;
    // The large file's pair comes first so sameSizes checks it along with every small file.
    QList<QPair<QString, QString>> uploaded{{files.large, remoteFolder + QStringLiteral("/large.bin")}};
    for (const QString &name : files.smallNames) {
        uploaded.append({scratchFolder + QLatin1Char('/') + name, remoteFolder + QLatin1Char('/') + name});
        smallBatch.append(QStringLiteral("put %1 %2").arg(uploaded.last().first, uploaded.last().second));
    }
    const QString largeBatchFile = scratchFolder + QStringLiteral("/large.batch");
    const QString smallBatchFile = scratchFolder + QStringLiteral("/small.batch");
    if (!storage.makeFolder(remoteFolder + QStringLiteral("/small")) ||
        !writeBatch(largeBatchFile, {QStringLiteral("put %1 %2/large.bin").arg(files.large, remoteFolder)}) ||
        !writeBatch(smallBatchFile, smallBatch)) {
        return false;
    }
    *largeSeconds = timed([&] { return runSftp(storage, largeBatchFile); });
    *smallSeconds = timed([&] { return runSftp(storage, smallBatchFile); });
    // Remote paths begin with "/", so appending them to the data folder gives the file's place on
    // local disk.
    return *largeSeconds >= 0 && *smallSeconds >= 0 && sameSizes(uploaded, storage.dataFolder());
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

void printSummary(const char *side, const double best[4], const Settings &settings)
{
    std::printf("\n%-28s %12s %12s %8s %8s\n", "best of rounds", side, "sftp client", "ratio", "goal");
    std::printf("%-28s %10.2f s %10.2f s %8.2f %8s\n",
                qPrintable(QStringLiteral("one file of %1 MiB").arg(settings.largeMiB)), best[0], best[2],
                best[0] / best[2], "<= 1.25");
    std::printf("%-28s %10.2f s %10.2f s %8.2f %8s\n",
                qPrintable(QStringLiteral("%1 small files").arg(settings.smallCount)), best[1], best[3],
                best[1] / best[3], "<= 2");
    // For example 256 MiB in 2 s gives 268435456 / 2 / 1e6, about 134 MB/s.
    std::printf("%s large-file speed: %.0f MB/s\n", side, double(settings.largeMiB << 20) / best[0] / 1e6);
}

int compareWithSftpClient(const char *side, LocalStorage &storage, const QString &scratchFolder, const Files &files,
                          const Settings &settings, const std::function<bool(const Uploads &)> &upload)
{
    // The starting values stand for no round yet; each round's time replaces one when smaller.
    double best[4] = {1e9, 1e9, 1e9, 1e9}; // measured large, small; client large, small
    for (int round = 0; round < settings.rounds; ++round) {
        // Each round and side gets its own folder, for example side "x" in the first round uploads
        // below "/vurezaradov/x-0".
        const QString measuredFolder = QStringLiteral("/vurezaradov/%1-%2").arg(QLatin1String(side)).arg(round);
        const QString clientFolder = QStringLiteral("/vurezaradov/client-%1").arg(round);
        const Uploads large{{files.large, measuredFolder + QStringLiteral("/large.bin")}};
        Uploads small;
        for (const QString &name : files.smallNames) {
            small.append({scratchFolder + QLatin1Char('/') + name, measuredFolder + QLatin1Char('/') + name});
        }
        if (!storage.makeFolder(measuredFolder + QStringLiteral("/small"))) {
            std::fprintf(stderr, "cannot make the remote folders\n");
            return 1;
        }

        // Each measure includes its own connection and login, on both sides.
        const double largeTime = timed([&] { return upload(large); });
        const double smallTime = timed([&] { return upload(small); });
        double clientLargeTime = -1;
        double clientSmallTime = -1;
        // The measured side is checked by size before the client runs; the first failure ends the
        // benchmark with status 1 and leaves that round's folders on the storage.
        if (largeTime < 0 || smallTime < 0 || !sameSizes(large + small, storage.dataFolder()) ||
            !uploadWithSftpClient(storage, scratchFolder, files, clientFolder, &clientLargeTime, &clientSmallTime)) {
            std::fprintf(stderr, "a transfer failed\n");
            return 1;
        }
        std::printf("round %d: %s %.2f s + %.2f s, sftp client %.2f s + %.2f s\n", round + 1, side, largeTime,
                    smallTime, clientLargeTime, clientSmallTime);
        // Same order as best: measured large, small, then client large, small.
        const double times[4] = {largeTime, smallTime, clientLargeTime, clientSmallTime};
        for (int i = 0; i < 4; ++i) {
            best[i] = qMin(best[i], times[i]);
        }
        // Both folders are removed through the local data folder so the next round starts on empty
        // ones.
        QDir(storage.dataFolder() + measuredFolder).removeRecursively();
        QDir(storage.dataFolder() + clientFolder).removeRecursively();
    }
    printSummary(side, best, settings);
    return 0;
}

} // namespace UploadBenchmark
