// How long the explorer takes from a folder's listing result to its rows on
// screen, for a folder of 10,000 stored files, beside a plain Qt tree over a
// standard item model showing the same rows. Runs offscreen; prints figures.
#include "storage/RemotePaths.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsSizes.h"
#include "explorer/Explorer.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "transfer/CKConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// The same listing is built once and reused, so each round shows identical data.
constexpr int Entries = 10000;
constexpr int Rounds = 5;

// Builds entries shaped like a connection's listing: a stored name made by remoteFilenameWithDate,
// a regular file type, size 1000 plus the index, and a date one second later for each entry; the
// extension cycles through five, so index 7 gives "file00007.jpg".
QVariantList listing(const QString &folder)
{
    const QDateTime date(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const QStringList extensions{QStringLiteral("txt"), QStringLiteral("pdf"), QStringLiteral("jpg"),
                                 QStringLiteral("odt"), QStringLiteral("mp3")};
    QVariantList entries;
    for (int index = 0; index < Entries; ++index) {
        const QString name = QStringLiteral("file%1.%2").arg(index, 5, 10, QLatin1Char('0')).arg(extensions.at(index % 5));
        const QString stored = StringAdditions::remoteFilenameWithDate(name, date.addSecs(index), QStringLiteral("zip"));
        entries.append(QVariantMap{{cxFilenameKey, stored},
                                   {NSFileType, NSFileTypeRegular},
                                   {NSFileSize, quint64(1000 + index)},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("path"), QString(folder + u'/' + stored)},
                                   {QStringLiteral("date"), date.addSecs(index)},
                                   {QStringLiteral("version"), 1},
                                   {QStringLiteral("numberOfVersions"), 1}});
    }
    return entries;
}

// From the listing in the explorer's hands to its rows painted.
double explorerRound(const QVariantList &entries, const QString &folder)
{
    Explorer &explorer = Explorer::sharedExplorer();
    // First a listing of the parent holding only the folder "Big", so the explorer has a node for
    // it to load and expand.
    explorer.connectionDidFetchContents(nullptr, {QVariantMap{{cxFilenameKey, QStringLiteral("Big")},
                                                              {NSFileType, NSFileTypeDirectory},
                                                              {QStringLiteral("name"), QStringLiteral("Big")}}},
                                        MacRemoteDirectory, QString());
    FileNode *node = explorer.nodeForPath(folder);
    explorer.loadChildrenOfNode(node);
    explorer.filesView()->expand(explorer.filesModel()->indexForNode(node));
    // Work queued by setting up is handled before the timer starts, so only the big listing is
    // measured.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    // Timed from the listing's arrival through a forced repaint and the events that follow, so
    // building nodes, the model and the painted rows all count.
    explorer.connectionDidFetchContents(nullptr, entries, folder, QString());
    explorer.filesView()->viewport()->repaint();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The same rows in a standard model under a plain tree.
double peerRound(const QVariantList &entries)
{
    // A fresh model and view each round; both are destroyed on return, outside the timed part.
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Version"),
                                     QStringLiteral("Date")});
    QTreeView view;
    // Uniform row heights spare the view from measuring each row.
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(780, 500);
    view.show();
    auto *folder = new QStandardItem(QStringLiteral("Big"));
    model.appendRow(folder);
    view.expand(folder->index());
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    // The timed part includes making each item and formatting its size and date, as the explorer
    // must also do for its rows.
    QList<QList<QStandardItem *>> rows;
    rows.reserve(entries.size());
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        rows.append({new QStandardItem(entry.value(QStringLiteral("name")).toString()),
                     new QStandardItem(StringAdditions::byteSizeWithULongLong(entry.value(NSFileSize).toULongLong())),
                     new QStandardItem(QString::number(entry.value(QStringLiteral("version")).toInt())),
                     new QStandardItem(entry.value(QStringLiteral("date")).toDateTime().toLocalTime().toString())});
    }
    for (const QList<QStandardItem *> &row : rows) {
        folder->appendRow(row);
    }
    // Repainting at once makes painting part of the measured time rather than left to a later
    // event.
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is made, so Qt takes the offscreen platform and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Shown so its tree view paints its rows as it would on screen.
    Explorer::sharedExplorer().show();
    const QString folder = MacRemoteDirectory + QStringLiteral("/Big");
    const QVariantList entries = listing(folder);
    double explorerBest = 1e12;
    double peerBest = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        // The two sides alternate in each round, and the smallest time of each is kept as the
        // least disturbed.
        explorerBest = std::min(explorerBest, explorerRound(entries, folder));
        peerBest = std::min(peerBest, peerRound(entries));
    }
    std::printf("listing result to shown rows, %d stored files, best of %d rounds:\n", Entries, Rounds);
    std::printf("  explorer (nodes, icons, item model, tree):   %8.1f ms\n", explorerBest);
    std::printf("  plain QTreeView over QStandardItemModel:      %8.1f ms\n", peerBest);
    std::printf("  ratio explorer / plain tree:                  %8.2f\n", explorerBest / peerBest);
    return 0;
}
