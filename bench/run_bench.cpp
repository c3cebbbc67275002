// Times backup runs against the local storage and prints every figure beside its peer, each
// measured in the same rounds, on the same data and the same sshd, the rounds interleaved:
//
//   - a first full run of a generated tree against `zip -r -9 -P` of it (packing alone, one
//     core), `restic backup` to an SFTP repository on the storage and `rsync -a -e ssh` to an
//     sshd of its own on 127.0.0.1 (the storage's sshd only serves SFTP);
//   - a second run with nothing changed against the unchanged second rsync and restic;
//   - the bytes of the stored archives against the one archive of `zip -r -9`;
//   - a first run of one large text file against `zip -9` of it, and of one large file of
//     random bytes against `put` of OpenSSH's sftp client;
//   - the peak memory of the process during each run.
//
//   run_bench [files = 2000] [folders = 100] [tree MiB = 200] [rounds = 3] [large file MiB = 200]
//
// Half of the tree's files are text that compresses, half are random bytes. The medians of the
// rounds count. Needs root (the local storage runs sshd in a chroot) and the Debian packages
// rsync and restic; no script runs it.

#include "LocalStorage.h"
#include "RunMemory.h"
#include "UploadBenchmark.h"
#include "archives/FileManagerAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Passed to the preferences and printed in the header; the zip peers are given -9 directly, so
// both sides compress at the same level only while this stays 9.
constexpr int CompressionLevel = 9;
// Serves both as the task's pin code and as zip's -P password, so each side encrypts what it
// stores.
const QString PinCode = QStringLiteral("2468");

// Appends one of the 16 words, a number from 0 to 999 and a space until the size is reached, then
// cuts to exactly that size. One round adds at most 8 + 3 + 1 = 12 bytes past the last check, so
// reserving 16 extra avoids any regrowth. A size of 0 gives an empty array.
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

// Fills size / 4 whole 32-bit words straight from the generator; for 8 bytes that is two words.
QByteArray randomBytes(qsizetype size, QRandomGenerator &random)
{
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The fixed seed makes each invocation write the same contents. Files go round-robin over the
// folders, even indexes as text and odd ones as random bytes, all of one size. For example, 200
// MiB over 2000 files gives 209715200 / 2000 = 104857 bytes each, the remainder dropped. Every
// path written is appended to paths; false on the first file that cannot be opened or fully
// written.
bool buildTree(const QString &root, int files, int folders, qint64 totalBytes, QStringList &paths)
{
    QRandomGenerator random(2024);
    const qsizetype fileSize = qsizetype(totalBytes / files);
    for (int i = 0; i < files; ++i) {
        // Padded to three digits: with 100 folders, files 7 and 107 both land in folder007.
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

// One large file of the text or the random bytes of the tree, written a slice at a time.
bool writeLargeFile(const QString &path, qint64 size, bool text)
{
    // Different seeds for text and random bytes, so the two large files share no sequence with
    // each other.
    QRandomGenerator random(text ? 7 : 8);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Writing at most 4 MiB at a time keeps one slice in memory; 200 MiB takes 50 slices. Each
    // text slice is generated and cut on its own.
    for (qint64 left = size; left > 0;) {
        const qsizetype slice = qsizetype(std::min<qint64>(left, 4 * 1024 * 1024));
        const QByteArray data = text ? compressibleText(slice, random) : randomBytes(slice, random);
        if (file.write(data) != data.size()) {
            return false;
        }
        left -= slice;
    }
    return true;
}

// Takes the list by value, so sorting leaves the caller's list untouched. {3, 1, 2} gives 2; {4,
// 1, 3, 2} gives (2 + 3) / 2 = 2.5. An empty list gives NaN, which prints as nan in the table.
double median(QList<double> values)
{
    if (values.isEmpty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bytes of the files below a folder whose names end with the suffix.
qint64 bytesBelow(const QString &folder, const QString &suffix)
{
    qint64 total = 0;
    // Hidden files count too, and subfolders are walked; only regular files are summed.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file = files.nextFileInfo();
        if (file.fileName().endsWith(suffix)) {
            total += file.size();
        }
    }
    return total;
}

// An empty environment means the child inherits this process's environment. Its standard output is
// discarded and its errors are forwarded. The wait has no time limit, and success needs a normal
// exit with code 0; any failure prints the command line.
bool runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {},
                const QString &workingDirectory = {})
{
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

// Port 0 lets the system choose a free port; the probe closes when it goes out of scope, so sshd
// can bind the port afterwards. The port is only known to be free at that moment.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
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
        // Each wait allows 10 s for more output; if the output stops before the listening line
        // appears, the server counts as not running.
        while (m_sshd.waitForReadyRead(10000)) {
            if (m_sshd.readAll().contains("Server listening")) {
                m_running = true;
                break;
            }
        }
    }
    // Stops sshd before the scratch folder holding its keys and config is removed.
    ~CommandServer()
    {
        m_sshd.terminate();
        m_sshd.waitForFinished();
    }
    bool isRunning() const { return m_running; }
    // Used as rsync's -e. Host key checks are off because the host key is new in every invocation.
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
    // Stays 0 until the keys have been made and a port was chosen.
    int m_port = 0;
    bool m_running = false;
};

// One line of the table: our figure, the peer's, their ratio and what it should be.
void printRow(const char *what, double ours, const char *peer, double theirs, const char *unit, const char *target)
{
    std::printf("%-34s %9.2f %-3s %-20s %9.2f %-3s %6.2f   %s\n", what, ours, unit, peer, theirs, unit, ours / theirs,
                target);
}

} // namespace

int main(int argc, char **argv)
{
    // Preferences, task list and logs go to throw-away folders.
    QTemporaryDir home;
    // Set before QCoreApplication and before any preferences, task list or log is opened, so all
    // of them land under the temporary home.
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_DATA_HOME", homePath + "/data");
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    qputenv("XDG_CACHE_HOME", homePath + "/cache");
    // As every program does: the figures are those of norvi run.
    ApplicationAdditions::returnLargeBuffersToSystem();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Index 0 is the program itself, so the first figure is index 1. Text that is not a number
    // yields 0.
    const auto argument = [&arguments](int index, qint64 otherwise) {
        return arguments.size() > index ? arguments[index].toLongLong() : otherwise;
    };
    const int files = int(argument(1, 2000));
    const int folders = int(argument(2, 100));
    // MiB to bytes: the default 200 becomes 209715200.
    const qint64 totalBytes = argument(3, 200) * 1024 * 1024;
    const int rounds = int(argument(4, 3));
    const qint64 largeBytes = argument(5, 200) * 1024 * 1024;

    QTemporaryDir scratch;
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    const QString largeText = scratch.filePath(QStringLiteral("large/text.txt"));
    const QString largeRandom = scratch.filePath(QStringLiteral("large/random.bin"));
    QStringList paths;
    // Evaluation stops at the first failure; the large folder is created before either large file
    // is written into it.
    if (!buildTree(tree, files, folders, totalBytes, paths) || !QDir().mkpath(scratch.filePath(QStringLiteral("large"))) ||
        !writeLargeFile(largeText, largeBytes, true) || !writeLargeFile(largeRandom, largeBytes, false)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    std::printf("tree: %d files in %d folders, %.1f MiB, half text, half random bytes; large files of %.0f MiB; "
                "level %d; %d rounds\n",
                files, folders, double(totalBytes) / 1048576.0, double(largeBytes) / 1048576.0, CompressionLevel,
                rounds);

    LocalStorage storage;
    if (!storage.isRunning()) {
        std::fprintf(stderr, "no local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    storage.useAsAccount();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setPinCode(PinCode);
    preferences.setCompressionLevel(CompressionLevel);
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);

    // The keys, the config and the rsync copies all live directly in the scratch folder.
    CommandServer commandServer(scratch.filePath(QString()));
    if (!commandServer.isRunning()) {
        std::fprintf(stderr, "the sshd for rsync did not start\n");
        return 1;
    }
    // Holds the restic repositories and the sftp uploads of every round.
    storage.makeFolder(QStringLiteral("/vurezaradov"));
    QProcessEnvironment resticEnvironment = QProcessEnvironment::systemEnvironment();
    resticEnvironment.insert(QStringLiteral("RESTIC_PASSWORD"), QStringLiteral("bench"));
    // Makes restic reach the storage's SFTP server as its user, with its client key and port.
    const QString sftpCommand =
        QStringLiteral("sftp.command=ssh -i %1 -p %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                       "-o LogLevel=ERROR %3@127.0.0.1 -s sftp")
            .arg(storage.clientKeyFile())
            .arg(storage.port())
            .arg(storage.user());

    // Every measure of every round, by name.
    QMap<QString, QList<double>> measures;
    // Cleared by any failed measure; the rounds still go on, and the exit code reports the failure
    // at the end.
    bool ok = true;
    // A negative value marks a failure and is left out, so the medians come only from the rounds
    // that succeeded.
    const auto keep = [&](const QString &name, double value) {
        if (value < 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(name));
            ok = false;
        } else {
            measures[name].append(value);
        }
    };
    // A first run of a new task over the paths: its time, its peak memory.
    const auto firstRun = [&](const QString &name, const QStringList &taskPaths, int expectedFiles, Task **kept) {
        const QVariantMap settings{{TaskName, name}, {TaskPaths, taskPaths}};
        TasksManager::sharedManager().insertTask(new Task(settings));
        auto *task = new Task(settings);
        RunMemory::resetPeakMemory();
        const QString kind = name.section(QLatin1Char('-'), 0, 0);
        keep(kind, UploadBenchmark::timed([&] { return RunMemory::runTask(*task) && task->filesBackedUp() == expectedFiles; }));
        keep(QStringLiteral("memory ") + kind, RunMemory::peakMemoryMiB());
        if (kept) {
            *kept = task;
        } else {
            delete task;
        }
    };

    const QString zipArchive = scratch.filePath(QStringLiteral("zip.zip"));
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d...\n", round);
        std::fflush(stdout);
        // The tree.
        QFile::remove(zipArchive);
        // Run from the scratch folder with the relative name, so the archive holds paths starting
        // at tree/.
        keep(QStringLiteral("zip tree"), UploadBenchmark::timed([&] {
                 return runProcess(QStringLiteral("zip"),
                                   {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-9"),
                                    QStringLiteral("-P"), PinCode, zipArchive, QStringLiteral("tree")},
                                   {}, scratch.path());
             }));
        keep(QStringLiteral("zip tree bytes"), double(QFileInfo(zipArchive).size()));

        // Archives from earlier rounds stay in the storage, so only this run's growth in .zip
        // bytes is counted.
        const qint64 storedBefore = bytesBelow(storage.dataFolder(), QStringLiteral(".zip"));
        Task *task = nullptr;
        firstRun(QStringLiteral("tree-%1").arg(round), {tree}, files, &task);
        keep(QStringLiteral("tree bytes"), double(bytesBelow(storage.dataFolder(), QStringLiteral(".zip")) - storedBefore));
        // Same task, nothing touched: the run must back up no file at all.
        RunMemory::resetPeakMemory();
        keep(QStringLiteral("unchanged"),
             UploadBenchmark::timed([&] { return RunMemory::runTask(*task) && task->filesBackedUp() == 0; }));
        keep(QStringLiteral("memory unchanged"), RunMemory::peakMemoryMiB());
        delete task;

        // The trailing slash copies the tree's contents. Each round uses a new target, so the
        // first rsync copies everything and the second finds nothing changed; the copy is removed
        // afterwards.
        const QStringList rsync{QStringLiteral("-a"), QStringLiteral("-e"), commandServer.sshCommand(), tree + u'/',
                                QStringLiteral("root@127.0.0.1:") +
                                    scratch.filePath(QStringLiteral("rsync-copy%1/").arg(round))};
        keep(QStringLiteral("rsync first"),
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("rsync"), rsync); }));
        keep(QStringLiteral("rsync unchanged"),
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("rsync"), rsync); }));
        QDir(scratch.filePath(QStringLiteral("rsync-copy%1").arg(round))).removeRecursively();

        const QStringList restic{
            QStringLiteral("-r"),
            QStringLiteral("sftp:%1@127.0.0.1:/vurezaradov/restic-bench%2").arg(storage.user()).arg(round),
            QStringLiteral("-o"), sftpCommand, QStringLiteral("-q")};
        const QStringList backup = restic + QStringList{QStringLiteral("backup"), tree};
        // Each round starts a new repository; if init fails, the program stops.
        if (!runProcess(QStringLiteral("restic"), restic + QStringList{QStringLiteral("init")}, resticEnvironment)) {
            return 1;
        }
        keep(QStringLiteral("restic first"),
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }));
        keep(QStringLiteral("restic unchanged"),
             UploadBenchmark::timed([&] { return runProcess(QStringLiteral("restic"), backup, resticEnvironment); }));
        // Removed straight from the storage's folder, so the next round starts from an empty
        // repository.
        QDir(storage.dataFolder() + QStringLiteral("/vurezaradov/restic-bench%1").arg(round)).removeRecursively();

        // One large text file.
        QFile::remove(zipArchive);
        keep(QStringLiteral("zip text"), UploadBenchmark::timed([&] {
                 return runProcess(QStringLiteral("zip"),
                                   {QStringLiteral("-q"), QStringLiteral("-9"), QStringLiteral("-P"), PinCode,
                                    zipArchive, QStringLiteral("text.txt")},
                                   {}, scratch.filePath(QStringLiteral("large")));
             }));
        firstRun(QStringLiteral("text-%1").arg(round), {largeText}, 1, nullptr);

        // One large file of random bytes.
        double sftpPut = -1;
        // Receives the second figure from the sftp upload, which this table does not use.
        double unused = 0;
        const QString sftpFolder = QStringLiteral("/vurezaradov/sftp%1").arg(round);
        // sftpPut stays -1 unless it is set, and keep then records a failure.
        UploadBenchmark::uploadWithSftpClient(storage, scratch.path(), {largeRandom, {}}, sftpFolder, &sftpPut,
                                              &unused);
        keep(QStringLiteral("sftp put"), sftpPut);
        QDir(storage.dataFolder() + sftpFolder).removeRecursively();
        firstRun(QStringLiteral("random-%1").arg(round), {largeRandom}, 1, nullptr);
    }
    QFile::remove(zipArchive);

    // A name that was never kept gives an empty list and therefore NaN.
    const auto m = [&measures](const char *name) { return median(measures.value(QLatin1String(name))); };
    // Shifting by 20 turns bytes back into MiB: 209715200 becomes 200.
    const QByteArray text = QStringLiteral("first run, one %1 MiB text file").arg(largeBytes >> 20).toUtf8();
    const QByteArray random = QStringLiteral("first run, one %1 MiB random file").arg(largeBytes >> 20).toUtf8();
    std::printf("\nmedians of %d rounds        %14s     %-20s %13s   ratio   target\n", rounds, "norvi", "peer", "");
    printRow("first run, tree", m("tree"), "zip -r -9 -P", m("zip tree"), "s", "<= 0.50");
    printRow("first run, tree", m("tree"), "restic backup", m("restic first"), "s", "goal <= 1");
    printRow("first run, tree", m("tree"), "rsync -a -e ssh", m("rsync first"), "s", "");
    printRow("unchanged run, tree", m("unchanged"), "rsync -a -e ssh", m("rsync unchanged"), "s",
             "<= 1.20, goal 1");
    printRow("unchanged run, tree", m("unchanged"), "restic backup", m("restic unchanged"), "s", "");
    printRow("archives of the tree", m("tree bytes") / 1e6, "zip -r -9 -P", m("zip tree bytes") / 1e6, "MB",
             "<= 1.00");
    printRow(text.constData(), m("text"), "zip -9 -P", m("zip text"), "s", "<= 0.60");
    printRow(random.constData(), m("random"), "sftp put", m("sftp put"), "s", "<= 1.50");
    // The highest of every round, for each kind of run.
    for (const char *kind : {"tree", "unchanged", "text", "random"}) {
        const QList<double> memory = measures.value(QStringLiteral("memory ") + QLatin1String(kind));
        const QByteArray what = QStringLiteral("peak memory, %1 run").arg(QLatin1String(kind)).toUtf8();
        std::printf("%-34s %9.1f MiB (highest of the rounds)                         <= 64\n", what.constData(),
                    memory.isEmpty() ? 0.0 : *std::max_element(memory.cbegin(), memory.cend()));
    }
    // Any measure that failed in any round makes the exit code 1.
    return ok ? 0 : 1;
}
