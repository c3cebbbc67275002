// Prints the peak memory of backup runs of trees of many small files against the local storage,
// so that what a run holds per file shows beside what it holds whatever the tree's size:
//
//   memory_bench [--files-per-folder N] [files ...]     (default: 100; 20000 100000)
//
// Each tree is measured in a process of its own (this program with --tree N [files per folder],
// which can also be run alone, under heaptrack for instance): a first run of a new task, then a
// run with nothing changed, then a run after every file was deleted here, which deletes them all
// from the storage. Files of 200 to 600 bytes, 100 to a folder unless told, the folders 20 to a
// parent: fewer files to a folder show what a run holds per folder. The table
// gives the peak of each run and, between two sizes, the growth in MiB per 10,000 files. Needs
// root (the local storage runs sshd in a chroot); no script runs it.

#include "LocalStorage.h"
#include "RunMemory.h"
#include "UploadBenchmark.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int FoldersPerParent = 20;

bool buildTree(const QString &root, int files, int filesPerFolder)
{
    QRandomGenerator random(2024);
    QString folder;
    for (int i = 0; i < files; ++i) {
        if (i % filesPerFolder == 0) {
            const int index = i / filesPerFolder;
            folder = QStringLiteral("%1/group%2/folder%3")
                         .arg(root)
                         .arg(index / FoldersPerParent, 4, 10, QLatin1Char('0'))
                         .arg(index, 5, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder)) {
                return false;
            }
        }
        QByteArray text;
        const int size = 200 + int(random.bounded(400));
        while (text.size() < size) {
            text += "line " + QByteArray::number(random.bounded(100000)) + " of a small file\n";
        }
        QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            return false;
        }
    }
    return true;
}

// One tree in this process: prints "files <n> first <MiB> <s> unchanged <MiB> <s> deleted <MiB> <s>".
int measureTree(int files, int filesPerFolder)
{
    if (files <= 0 || filesPerFolder <= 0) {
        std::fprintf(stderr, "the tree needs files, and files to a folder\n");
        return 1;
    }
    QTemporaryDir home;
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_DATA_HOME", homePath + "/data");
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    qputenv("XDG_CACHE_HOME", homePath + "/cache");
    QTemporaryDir scratch;
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    if (!buildTree(tree, files, filesPerFolder)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    LocalStorage storage;
    if (!storage.isRunning()) {
        std::fprintf(stderr, "no local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    storage.useAsAccount();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setPinCode(QStringLiteral("2468"));
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);

    const QVariantMap settings{{TaskName, QStringLiteral("many-files")}, {TaskPaths, QStringList{tree}}};
    TasksManager::sharedManager().insertTask(new Task(settings));
    Task task(settings);
    double figures[6];
    for (int run = 0; run < 3; ++run) {
        if (run == 2) {
            // Everything in the task's folder goes; the folder stays, or nothing would be judged.
            for (const QString &group : QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!QDir(tree + u'/' + group).removeRecursively()) {
                    std::fprintf(stderr, "cannot delete the tree\n");
                    return 1;
                }
            }
            task.setSyncTaskAfterBackup(true);
            task.setNumberOfDays(1);
            Clock::advance(2 * 86400);
        }
        const auto done = [&] {
            return run == 0 ? task.filesBackedUp() == files
                            : run == 1 ? task.filesBackedUp() == 0 : task.filesDeleted() >= files;
        };
        RunMemory::resetPeakMemory();
        figures[2 * run + 1] = UploadBenchmark::timed([&] { return RunMemory::runTask(task) && done(); });
        figures[2 * run] = RunMemory::peakMemoryMiB();
        if (figures[2 * run + 1] < 0) {
            std::fprintf(stderr, "run %d of %d files failed (%d backed up, %d deleted)\n", run + 1, files,
                         task.filesBackedUp(), task.filesDeleted());
            return 1;
        }
    }
    std::printf("files %d first %.1f %.1f unchanged %.1f %.1f deleted %.1f %.1f\n", files, figures[0], figures[1],
                figures[2], figures[3], figures[4], figures[5]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As every program does: the figures are those of norvi run.
    ApplicationAdditions::returnLargeBuffersToSystem();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if ((arguments.size() == 2 || arguments.size() == 3) && arguments.first() == QLatin1String("--tree")) {
        // The session's trace of every listing and transfer would bury the figures.
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
        return measureTree(arguments.at(1).toInt(), arguments.size() == 3 ? arguments.at(2).toInt() : 100);
    }
    QString filesPerFolder = QStringLiteral("100");
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--files-per-folder")) {
        filesPerFolder = arguments.at(1);
        arguments.remove(0, 2);
    }
    if (arguments.isEmpty()) {
        arguments = {QStringLiteral("20000"), QStringLiteral("100000")};
    }

    struct Row {
        int files;
        double first, firstSeconds, unchanged, unchangedSeconds, deleted, deletedSeconds;
    };
    QList<Row> rows;
    for (const QString &count : arguments) {
        std::printf("tree of %s files, %s to a folder...\n", qPrintable(count), qPrintable(filesPerFolder));
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--tree"), count, filesPerFolder});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the tree of %s files failed\n", qPrintable(count));
            return 1;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (words.size() != 11) {
            std::fprintf(stderr, "unexpected output for %s files\n", qPrintable(count));
            return 1;
        }
        rows.append({words[1].toInt(), words[3].toDouble(), words[4].toDouble(), words[6].toDouble(),
                     words[7].toDouble(), words[9].toDouble(), words[10].toDouble()});
    }
    std::printf("\n%10s %18s %10s %18s %10s %18s %10s\n", "files", "peak, first run", "seconds", "peak, unchanged",
                "seconds", "peak, deleted", "seconds");
    for (const Row &row : rows) {
        std::printf("%10d %14.1f MiB %10.1f %14.1f MiB %10.1f %14.1f MiB %10.1f\n", row.files, row.first,
                    row.firstSeconds, row.unchanged, row.unchangedSeconds, row.deleted, row.deletedSeconds);
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const double per10k = 10000.0 / double(rows[i].files - rows[i - 1].files);
        std::printf("from %d to %d files: %.2f MiB per 10,000 files (first run), %.2f (unchanged run), %.2f (deleted "
                    "run)\n",
                    rows[i - 1].files, rows[i].files, (rows[i].first - rows[i - 1].first) * per10k,
                    (rows[i].unchanged - rows[i - 1].unchanged) * per10k, (rows[i].deleted - rows[i - 1].deleted) * per10k);
    }
    return 0;
}
