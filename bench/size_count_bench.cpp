// Times the task editor's work on a folder of many files: opening the folder
// in the tree (shown open in a tree view, as in the editor) and counting what
// a task over it would back up, both on worker threads, against `du -s` of the
// same folder. While each runs, a timer on the main thread measures the
// longest pause of the event loop: the window stays responsive when that
// pause stays short.
//
//   size_count_bench [files = 100000] [rounds = 3]
//
// The files lie in one folder, 100 bytes each. The best of the rounds counts,
// since the machine may be shared.

#include "LocalFilesModel.h"
#include "LocalTree.h"
#include "SizeCounter.h"
#include "files/FilesOutlineView.h"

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
#include <cstdlib>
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

// The folder as a top-level node of its own in the editor's model, under a
// tree view that is shown with the folder open, or not shown at all.
struct FolderInTree {
    LocalFilesModel model;
    LocalTree tree{&model};
    FilesOutlineView view;
    std::shared_ptr<FileNode> node;

    FolderInTree(const QString &folder, bool shown) : node(FileNode::withSystemPath(folder))
    {
        view.setModel(&model);
        view.resize(600, 400);
        model.setRootNodes({node});
        if (shown) {
            view.show();
            view.expand(model.indexForNode(node.get()));
        }
    }

    // Runs start() until the tree says it is done, and checks the count of nodes.
    Measure measureUntilDone(const std::function<void()> &start, int files)
    {
        bool done = false;
        QObject::connect(&tree, &LocalTree::childrenLoaded, [&] { done = true; });
        QObject::connect(&tree, &LocalTree::nodeReloaded, [&] { done = true; });
        const Measure result = measure(start, [&] { return done; });
        QObject::disconnect(&tree, nullptr, nullptr, nullptr);
        if (!node->children() || node->children()->size() != files) {
            std::fprintf(stderr, "the tree shows %lld nodes\n",
                         node->children() ? qlonglong(node->children()->size()) : 0LL);
            std::exit(1);
        }
        return result;
    }

    Measure open(int files)
    {
        return measureUntilDone([this] { tree.loadChildrenOfNodeInBackground(node.get()); }, files);
    }
};

// The folder open in a shown tree, then 1% of its files replaced by others
// on disk and the folder reloaded.
Measure reloadInShownTree(const QString &folder, int files, int round)
{
    FolderInTree shown(folder, true);
    shown.open(files);
    QDir entries(folder);
    const QStringList names = entries.entryList(QDir::Files, QDir::Name);
    const QByteArray content(100, 'x');
    for (int index = 0; index < files / 100 && index < names.size(); ++index) {
        entries.remove(names.at(index * 100));
        QFile file(entries.filePath(QStringLiteral("new-%1-%2.txt").arg(round).arg(index)));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write the files\n");
            std::exit(1);
        }
    }
    return shown.measureUntilDone([&] { shown.tree.reloadNodeInBackground(shown.node.get()); }, files);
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
    Measure openShown;
    Measure reload;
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

        keepBest(open, FolderInTree(folder, false).open(files));
        keepBest(openShown, FolderInTree(folder, true).open(files));
        keepBest(reload, reloadInShownTree(folder, files, round));
    }

    std::printf("%d files in one folder, best of %d rounds\n", files, rounds);
    std::printf("  size count (worker):   %6lld ms  (%s), longest main-thread pause %lld ms\n",
                qlonglong(count.milliseconds), qPrintable(countText), qlonglong(count.longestPause));
    std::printf("  du -s:                 %6lld ms  (count / du = %.2f)\n", qlonglong(du),
                du > 0 ? double(count.milliseconds) / double(du) : 0.0);
    std::printf("  open folder in tree:   %6lld ms, longest main-thread pause %lld ms\n",
                qlonglong(open.milliseconds), qlonglong(open.longestPause));
    std::printf("  the same, tree shown:  %6lld ms, longest main-thread pause %lld ms\n",
                qlonglong(openShown.milliseconds), qlonglong(openShown.longestPause));
    std::printf("  reload, 1%% changed:    %6lld ms, longest main-thread pause %lld ms\n",
                qlonglong(reload.milliseconds), qlonglong(reload.longestPause));
    return 0;
}
