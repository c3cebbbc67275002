// Prints the memory a run's list of deletions holds for a large folder deleted here: the
// stored paths of its files, each folder after its files, held in a DeletionQueue against the
// same held as one string each in a std::deque, as the list was:
//
//   deletions_bench [deletions [files to a folder]]     (default: 200000 100)
//
// Each way is measured in a process of its own (this program with --queue N F or --deque N F):
// the growth of the kernel's high-water mark of resident memory while the list is filled,
// then the time to fill it and take it from the front. The queue's scratch file goes to the
// program's scratch folder.

#include "RunMemory.h"
#include "engine/DeletionQueue.h"
#include "platform/ApplicationAdditions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

int FilesPerFolder = 100;

// The n-th deletion: the files of a folder, then the folder itself when all in it went.
DeletionQueue::Deletion deletionAt(int index)
{
    const int folder = index / (FilesPerFolder + 1);
    const int inFolder = index % (FilesPerFolder + 1);
    const QString folderPath = QStringLiteral("/vurezaradov/_mac/Docs/home/ann/Archive/group%1/folder%2")
                                   .arg(folder / 20, 4, 10, QLatin1Char('0'))
                                   .arg(folder, 5, 10, QLatin1Char('0'));
    if (inFolder == FilesPerFolder) {
        return {folderPath, true};
    }
    return {QStringLiteral("%1/file%2.txt").arg(folderPath).arg(folder * FilesPerFolder + inFolder, 7, 10,
                                                                   QLatin1Char('0')),
            false};
}

// The list as it is now, and as it was.
struct Queue {
    DeletionQueue deletions;
    void push(const DeletionQueue::Deletion &deletion) { deletions.append(deletion); }
    DeletionQueue::Deletion take()
    {
        const DeletionQueue::Deletion first = deletions.first();
        deletions.removeFirst();
        return first;
    }
};

struct Deque {
    std::deque<DeletionQueue::Deletion> deletions;
    void push(const DeletionQueue::Deletion &deletion) { deletions.push_back(deletion); }
    DeletionQueue::Deletion take()
    {
        const DeletionQueue::Deletion first = deletions.front();
        deletions.pop_front();
        return first;
    }
};

// Prints "<peak growth MiB> <seconds to fill> <seconds to take>".
template<typename List>
int measure(int count)
{
    List list;
    // Just after the reset, the high-water mark is what the process holds.
    RunMemory::resetPeakMemory();
    const double before = RunMemory::peakMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; index < count; ++index) {
        list.push(deletionAt(index));
    }
    const double filled = double(timer.nsecsElapsed()) / 1e9;
    const double peak = RunMemory::peakMemoryMiB();
    timer.restart();
    for (int index = 0; index < count; ++index) {
        if (!(list.take() == deletionAt(index))) {
            std::fprintf(stderr, "deletion %d came back wrong\n", index);
            return 1;
        }
    }
    const double taken = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%.2f %.3f %.3f\n", peak - before, filled, taken);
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
    if (arguments.size() == 3 && arguments.first().startsWith(QLatin1String("--"))) {
        FilesPerFolder = std::max(arguments.at(2).toInt(), 1);
        if (arguments.first() == QLatin1String("--queue")) {
            return measure<Queue>(arguments.at(1).toInt());
        }
        if (arguments.first() == QLatin1String("--deque")) {
            return measure<Deque>(arguments.at(1).toInt());
        }
    }
    const QString count = arguments.value(0, QStringLiteral("200000"));
    FilesPerFolder = std::max(arguments.value(1, QStringLiteral("100")).toInt(), 1);
    std::printf("%s deletions, %d files to a folder, paths of %lld characters or so\n", qPrintable(count),
                FilesPerFolder, qlonglong(deletionAt(0).path.size()));
    std::printf("%-28s %16s %12s %12s\n", "held in", "peak growth", "fill, s", "take, s");
    for (const QString &way : {QStringLiteral("--deque"), QStringLiteral("--queue")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {way, count, QString::number(FilesPerFolder)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(way));
            return 1;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 3) {
            std::fprintf(stderr, "unexpected output of %s\n", qPrintable(way));
            return 1;
        }
        const double growth = words[0].toDouble();
        std::printf("%-28s %12.2f MiB %12s %12s   (%.0f bytes a deletion)\n",
                    way == QLatin1String("--deque") ? "std::deque<Deletion>" : "DeletionQueue", growth,
                    words[1].constData(), words[2].constData(), growth * 1024 * 1024 / count.toDouble());
    }
    return 0;
}
