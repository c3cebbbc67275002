// Times backup runs of a generated tree against the local storage and compares them:
//
//   - a first full run and a second run with nothing changed, as the service runs them;
//   - packing the same files alone, one after the other on one core, at the same level;
//   - `rsync -a -e ssh` of the same tree (first copy and an unchanged second one), to an sshd
//     of its own on 127.0.0.1 (the storage's sshd only serves SFTP);
//   - `restic backup` of the same tree to an SFTP repository on the storage (first and
//     unchanged second backup).
//
//   run_bench [files = 2000] [folders = 100] [MiB = 200] [rounds = 3]
//
// Half of the files are text that compresses, half are random bytes. Each measure is taken in
// every round (the full ones to a fresh destination) and the best time counts, since the
// machine may be shared. Needs root (the local storage runs sshd in a chroot) and the Debian
// packages rsync and restic; no script runs it.

#include "LocalStorage.h"
#include "UploadBenchmark.h"
#include "archives/FileManagerAdditions.h"
#include "engine/BackupRun.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr int CompressionLevel = 9;
const QString PinCode = QStringLiteral("2468");

QByteArray compressibleText(qsizetype size, QRandomGenerator &random)
{
    static const QList<QByteArray> words{"backup",  "storage ", "file", "the ", "folder", "of ",   "version", "and ",
                                         "archive", "a ",       "date", "run ", "task",   "copy ", "log",     "\n"};
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random.bounded(words.size())];
        text += QByteArray::number(random.bounded(1000));
        text += ' ';
    }
    text.truncate(size);
    return text;
}

QByteArray randomBytes(qsizetype size, QRandomGenerator &random)
{
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool buildTree(const QString &root, int files, int folders, qint64 totalBytes, QStringList &paths)
{
    QRandomGenerator random(2024);
    const qsizetype fileSize = qsizetype(totalBytes / files);
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/folder%2").arg(root).arg(i % folders, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        const QString path = QStringLiteral("%1/file%2.%3")
                                 .arg(folder)
                                 .arg(i)
                                 .arg(i % 2 ? QStringLiteral("bin") : QStringLiteral("txt"));
        QFile file(path);
        const QByteArray data = i % 2 ? randomBytes(fileSize, random) : compressibleText(fileSize, random);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            return false;
        }
        paths.append(path);
    }
    return true;
}

bool runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool runTask(Task &task)
{
    BackupRun run(task);
    QEventLoop loop;
    QObject::connect(&run, &BackupRun::taskDidEnd, &loop, &QEventLoop::quit);
    run.startBackup();
    loop.exec();
    const bool ok = task.state() == QLatin1String("OK");
    if (!ok) {
        std::fprintf(stderr, "the run ended with %s: %s\n", qPrintable(task.state()), qPrintable(task.error()));
    }
    return ok;
}

// An sshd of its own that lets root in with a key and runs commands, for rsync.
class CommandServer
{
public:
    explicit CommandServer(const QString &folder) : m_folder(folder)
    {
        if (!runProcess(QStringLiteral("ssh-keygen"),
                        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                         QString(), QStringLiteral("-f"), folder + QStringLiteral("/host_key")}) ||
            !runProcess(QStringLiteral("ssh-keygen"),
                        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                         QString(), QStringLiteral("-f"), folder + QStringLiteral("/client_key")}) ||
            !QFile::copy(folder + QStringLiteral("/client_key.pub"), folder + QStringLiteral("/authorized_keys"))) {
            return;
        }
        m_port = freePort();
        QFile config(folder + QStringLiteral("/sshd_config"));
        if (!config.open(QIODevice::WriteOnly)) {
            return;
        }
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nPidFile none\nUsePAM no\n"
                                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                    "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\n")
                         .arg(m_port)
                         .arg(folder)
                         .toUtf8());
        config.close();
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start(QStringLiteral("/usr/sbin/sshd"),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
        while (m_sshd.waitForReadyRead(10000)) {
            if (m_sshd.readAll().contains("Server listening")) {
                m_running = true;
                break;
            }
        }
    }
    ~CommandServer()
    {
        m_sshd.terminate();
        m_sshd.waitForFinished();
    }
    bool isRunning() const { return m_running; }
    QString sshCommand() const
    {
        return QStringLiteral("ssh -i %1/client_key -p %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                              "-o LogLevel=ERROR")
            .arg(m_folder)
            .arg(m_port);
    }

private:
    QString m_folder;
    QProcess m_sshd;
    int m_port = 0;
    bool m_running = false;
};

void printRow(const char *what, double time, double reference, const char *referenceName)
{
    std::printf("%-42s %8.2f s   %6.2fx %s\n", what, time, time / reference, referenceName);
}

} // namespace

int main(int argc, char **argv)
{
    // Preferences, task list and logs go to throw-away folders.
    QTemporaryDir home;
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_DATA_HOME", homePath + "/data");
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    qputenv("XDG_CACHE_HOME", homePath + "/cache");
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int files = arguments.size() > 1 ? arguments[1].toInt() : 2000;
    const int folders = arguments.size() > 2 ? arguments[2].toInt() : 100;
    const qint64 totalBytes = (arguments.size() > 3 ? arguments[3].toLongLong() : 200) * 1024 * 1024;
    const int rounds = arguments.size() > 4 ? arguments[4].toInt() : 3;

    QTemporaryDir scratch;
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    QStringList paths;
    if (!buildTree(tree, files, folders, totalBytes, paths)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    std::printf("tree: %d files in %d folders, %.1f MiB, half text, half random bytes; level %d\n", files, folders,
                double(totalBytes) / 1048576.0, CompressionLevel);

    LocalStorage storage;
    if (!storage.isRunning()) {
        std::fprintf(stderr, "no local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    storage.useForSession();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(storage.user());
    preferences.setPassword(storage.password());
    preferences.setPortNumber(storage.port());
    preferences.setPinCode(PinCode);
    preferences.setCompressionLevel(CompressionLevel);
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);

    // Best times, by measure.
    struct Best {
        double packing, fullRun, unchangedRun, rsyncFull, rsyncUnchanged, resticFull, resticUnchanged;
    };
    constexpr double None = std::numeric_limits<double>::infinity();
    Best best{None, None, None, None, None, None, None};
    bool ok = true;
    const auto keep = [&ok](double &bestTime, double time) {
        if (time < 0) {
            ok = false;
        } else {
            bestTime = std::min(bestTime, time);
        }
    };

    CommandServer commandServer(scratch.filePath(QString()));
    if (!commandServer.isRunning()) {
        std::fprintf(stderr, "the sshd for rsync did not start\n");
        return 1;
    }
    storage.makeFolder(QStringLiteral("/vurezaradov"));
    QProcessEnvironment resticEnvironment = QProcessEnvironment::systemEnvironment();
    resticEnvironment.insert(QStringLiteral("RESTIC_PASSWORD"), QStringLiteral("bench"));
    const QString sftpCommand =
        QStringLiteral("sftp.command=ssh -i %1 -p %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                       "-o LogLevel=ERROR %3@127.0.0.1 -s sftp")
            .arg(storage.clientKeyFile())
            .arg(storage.port())
            .arg(storage.user());

    const QString archive = scratch.filePath(QStringLiteral("packed.zip"));
    for (int round = 1; round <= rounds; ++round) {
        keep(best.packing, UploadBenchmark::timed([&] {
                 return std::all_of(paths.cbegin(), paths.cend(), [&](const QString &path) {
                     return FileManagerAdditions::stuffFileAtPath(path, PinCode, CompressionLevel, archive);
                 });
             }));

        const QVariantMap settings{{TaskName, QStringLiteral("Bench%1").arg(round)}, {TaskPaths, QStringList{tree}}};
        TasksManager::sharedManager().insertTask(new Task(settings));
        Task task(settings);
        keep(best.fullRun, UploadBenchmark::timed([&] { return runTask(task) && task.filesBackedUp() == files; }));
        keep(best.unchangedRun, UploadBenchmark::timed([&] { return runTask(task) && task.filesBackedUp() == 0; }));

        const QStringList rsync{QStringLiteral("-a"), QStringLiteral("-e"), commandServer.sshCommand(), tree + u'/',
                                QStringLiteral("root@127.0.0.1:") +
                                    scratch.filePath(QStringLiteral("rsync-copy%1/").arg(round))};
        keep(best.rsyncFull, UploadBenchmark::timed([&] { return runProcess(QStringLiteral("rsync"), rsync); }));
        keep(best.rsyncUnchanged, UploadBenchmark::timed([&] { return runProcess(QStringLiteral("rsync"), rsync); }));

        const QStringList restic{
            QStringLiteral("-r"),
            QStringLiteral("sftp:%1@127.0.0.1:/vurezaradov/restic-bench%2").arg(storage.user()).arg(round),
            QStringLiteral("-o"), sftpCommand, QStringLiteral("-q")};
        const QStringList backup = restic + QStringList{QStringLiteral("backup"), tree};
        if (!runProcess(QStringLiteral("restic"), restic + QStringList{QStringLiteral("init")}, resticEnvironment)) {
            return 1;
        }
        keep(best.resticFull,
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }));
        keep(best.resticUnchanged,
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }));
    }

    std::printf("\n");
    std::printf("best of %d rounds\n", rounds);
    printRow("packing alone, one core", best.packing, best.packing, "packing");
    printRow("full run", best.fullRun, best.packing, "packing (goal <= 1.10)");
    printRow("unchanged run", best.unchangedRun, best.resticUnchanged, "restic unchanged (goal < 1)");
    printRow("unchanged run", best.unchangedRun, best.rsyncUnchanged, "rsync unchanged (stretch <= 1.5)");
    printRow("rsync -a -e ssh, first copy", best.rsyncFull, best.packing, "packing");
    printRow("rsync -a -e ssh, unchanged", best.rsyncUnchanged, best.rsyncUnchanged, "rsync unchanged");
    printRow("restic backup, first", best.resticFull, best.packing, "packing");
    printRow("restic backup, unchanged", best.resticUnchanged, best.resticUnchanged, "restic unchanged");
    return ok ? 0 : 1;
}
