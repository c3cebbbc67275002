// Times backup runs of a generated tree against the local storage and compares them:
//
//   - a first full run and a second run with nothing changed, as the service runs them;
//   - packing the same files alone, one after the other on one core, at the same level;
//   - `rsync -a -e ssh` of the same tree (first copy and an unchanged second one), to an sshd
//     of its own on 127.0.0.1 (the storage's sshd only serves SFTP);
//   - `restic backup` of the same tree to an SFTP repository on the storage (first and
//     unchanged second backup).
//
//   run_bench [files = 2000] [folders = 100] [MiB = 200]
//
// Half of the files are text that compresses, half are random bytes. Needs root (the local
// storage runs sshd in a chroot) and the Debian packages rsync and restic; no script runs it.

#include "LocalStorage.h"
#include "archives/FileManagerAdditions.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TaskDelegate.h"
#include "tasks/TasksManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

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

double seconds(const std::function<bool()> &work, bool &ok)
{
    QElapsedTimer timer;
    timer.start();
    ok = work() && ok;
    return double(timer.nsecsElapsed()) / 1e9;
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

class EndWaiter : public TaskDelegate
{
public:
    void taskDidEnd(Task *task) override
    {
        Q_UNUSED(task);
        m_loop.quit();
    }
    void wait() { m_loop.exec(); }

private:
    QEventLoop m_loop;
};

bool runTask(Task &task)
{
    EndWaiter waiter;
    task.setDelegate(&waiter);
    task.startBackup();
    waiter.wait();
    task.setDelegate(nullptr);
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

    bool ok = true;
    const QString archive = scratch.filePath(QStringLiteral("packed.zip"));
    const double packing = seconds(
        [&] {
            for (const QString &path : std::as_const(paths)) {
                if (!FileManagerAdditions::stuffFileAtPath(path, PinCode, CompressionLevel, archive)) {
                    return false;
                }
            }
            return true;
        },
        ok);

    const QVariantMap settings{{TaskName, QStringLiteral("Bench")}, {TaskPaths, QStringList{tree}}};
    TasksManager::sharedManager().insertTask(new Task(settings));
    Task task(settings);
    const double fullRun = seconds([&] { return runTask(task) && task.filesBackedUp() == files; }, ok);
    const double unchangedRun = seconds([&] { return runTask(task) && task.filesBackedUp() == 0; }, ok);

    double rsyncFull = 0;
    double rsyncUnchanged = 0;
    CommandServer commandServer(scratch.filePath(QString()));
    if (commandServer.isRunning()) {
        const QStringList rsync{QStringLiteral("-a"), QStringLiteral("-e"), commandServer.sshCommand(), tree + u'/',
                                QStringLiteral("root@127.0.0.1:") + scratch.filePath(QStringLiteral("rsync-copy/"))};
        rsyncFull = seconds([&] { return runProcess(QStringLiteral("rsync"), rsync); }, ok);
        rsyncUnchanged = seconds([&] { return runProcess(QStringLiteral("rsync"), rsync); }, ok);
    } else {
        std::fprintf(stderr, "the sshd for rsync did not start\n");
        ok = false;
    }

    storage.makeFolder(QStringLiteral("/vurezaradov"));
    const QString repository = QStringLiteral("sftp:%1@127.0.0.1:/vurezaradov/restic-bench").arg(storage.user());
    const QString sftpCommand =
        QStringLiteral("sftp.command=ssh -i %1 -p %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                       "-o LogLevel=ERROR %3@127.0.0.1 -s sftp")
            .arg(storage.clientKeyFile())
            .arg(storage.port())
            .arg(storage.user());
    QProcessEnvironment resticEnvironment = QProcessEnvironment::systemEnvironment();
    resticEnvironment.insert(QStringLiteral("RESTIC_PASSWORD"), QStringLiteral("bench"));
    const QStringList restic{QStringLiteral("-r"), repository, QStringLiteral("-o"), sftpCommand, QStringLiteral("-q")};
    double resticFull = 0;
    double resticUnchanged = 0;
    if (runProcess(QStringLiteral("restic"), restic + QStringList{QStringLiteral("init")}, resticEnvironment)) {
        const QStringList backup = restic + QStringList{QStringLiteral("backup"), tree};
        resticFull = seconds([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }, ok);
        resticUnchanged = seconds([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }, ok);
    } else {
        ok = false;
    }

    std::printf("\n");
    printRow("packing alone, one core", packing, packing, "packing");
    printRow("full run", fullRun, packing, "packing (goal <= 1.10)");
    printRow("unchanged run", unchangedRun, resticUnchanged, "restic unchanged (goal < 1)");
    printRow("unchanged run", unchangedRun, rsyncUnchanged, "rsync unchanged (stretch <= 1.5)");
    printRow("rsync -a -e ssh, first copy", rsyncFull, packing, "packing");
    printRow("rsync -a -e ssh, unchanged", rsyncUnchanged, rsyncUnchanged, "rsync unchanged");
    printRow("restic backup, first", resticFull, packing, "packing");
    printRow("restic backup, unchanged", resticUnchanged, resticUnchanged, "restic unchanged");
    return ok ? 0 : 1;
}
