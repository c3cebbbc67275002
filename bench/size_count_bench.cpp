// Times the task editor's work on a folder of many files: opening the folder
// in the tree and counting what a task over it would back up, both on worker
// threads, against `du -s` of the same folder. While each runs, a timer on the
// main thread measures the longest pause of the event loop: the window stays
// responsive when that pause stays short.
//
//   size_count_bench [files = 100000] [rounds = 3]
//
// The files lie in one folder, 100 bytes each. The best of the rounds counts,
// since the machine may be shared.

#include "LocalFilesModel.h"
#include "LocalTree.h"
#include "SizeCounter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

struct Measure {
    qint64 milliseconds = std::numeric_limits<qint64>::max();
    qint64 longestPause = 0;
};

// Runs start() and spins the event loop until finished() holds, timing both
// the whole and the longest gap between two ticks of a 5 ms timer.
Measure measure(const std::function<void()> &start, const std::function<bool()> &finished)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    Measure result;
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        result.longestPause = std::max(result.longestPause, sinceTick.restart());
        if (finished()) {
            loop.quit();
        }
    });
    clock.start();
    sinceTick.start();
    ticks.start();
    start();
    loop.exec();
    result.milliseconds = clock.elapsed();
    return result;
}

void keepBest(Measure &best, const Measure &round)
{
    if (round.milliseconds < best.milliseconds) {
        best.milliseconds = round.milliseconds;
    }
    best.longestPause = std::max(best.longestPause, round.longestPause);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("many"));
    QDir().mkpath(folder);
    const QByteArray content(100, 'x');
    for (int index = 0; index < files; ++index) {
        QFile file(folder + QStringLiteral("/file-%1.txt").arg(index));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write the files\n");
            return 1;
        }
    }

    Measure count;
    Measure open;
    qint64 du = std::numeric_limits<qint64>::max();
    QString countText;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        QProcess du_s;
        du_s.setStandardOutputFile(QProcess::nullDevice());
        du_s.start(QStringLiteral("du"), {QStringLiteral("-s"), folder});
        du_s.waitForFinished(-1);
        du = std::min(du, clock.elapsed());

        SizeCounter counter;
        keepBest(count, measure([&] { counter.computeSizeInfo({{folder}, false, {}, QDir::homePath()}); },
                                [&] { return !counter.computingSizeInfo(); }));
        countText = counter.sizeInfo();

        // The folder as a top-level node of its own, expanded.
        LocalFilesModel model;
        LocalTree tree(&model);
        auto node = FileNode::withSystemPath(folder);
        model.setRootNodes({node});
        bool loaded = false;
        QObject::connect(&tree, &LocalTree::childrenLoaded, [&] { loaded = true; });
        keepBest(open, measure([&] { tree.loadChildrenOfNodeInBackground(node.get()); }, [&] { return loaded; }));
        if (!node->children() || node->children()->size() != files) {
            std::fprintf(stderr, "the tree shows %lld nodes\n", node->children() ? qlonglong(node->children()->size()) : 0LL);
            return 1;
        }
    }

    std::printf("%d files in one folder, best of %d rounds\n", files, rounds);
    std::printf("  size count (worker):   %6lld ms  (%s), longest main-thread pause %lld ms\n",
                qlonglong(count.milliseconds), qPrintable(countText), qlonglong(count.longestPause));
    std::printf("  du -s:                 %6lld ms  (count / du = %.2f)\n", qlonglong(du),
                du > 0 ? double(count.milliseconds) / double(du) : 0.0);
    std::printf("  open folder in tree:   %6lld ms, longest main-thread pause %lld ms\n",
                qlonglong(open.milliseconds), qlonglong(open.longestPause));
    return 0;
}
