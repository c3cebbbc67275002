/*
 * Tests FileTreeModel and FilesOutlineView against trees of FileNodes built from remote attribute
 * maps. The model mirrors the node tree, so most tests change nodes directly (setChildren,
 * addChild, removeChild, updateChildren, state changes) and then check what the model reports.
 * Where present, a fatal QAbstractItemModelTester fails the test on any inconsistent signal
 * sequence. Other tests cover column contents and headers, check boxes tied to node selection
 * states, drops forwarded to a handler, which rows the context menu acts on, the loading
 * indicator, and merging a fresh listing into existing children.
 */
#include "files/FileNode.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "files/LoadingNode.h"
#include "transfer/CKConnection.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace {

using Column = FileTreeModel::Column;

std::shared_ptr<FileNode> remote(const QString &path, bool isFolder, int version = 1)
{
    // Every node gets size 2048 and the given version, default 1; the name attribute is the last
    // path component, so titles equal those names.
    return FileNode::withRemotePath(path, {{NSFileType, isFolder ? NSFileTypeDirectory : NSFileTypeRegular},
                                           {NSFileSize, quint64(2048)},
                                           {QStringLiteral("name"), path.section(u'/', -1)},
                                           {QStringLiteral("version"), version}});
}

FileNodeList files(const QString &folder, int count)
{
    FileNodeList nodes;
    for (int index = 0; index < count; ++index) {
        // count files named f0, f1, ... directly under folder.
        nodes.append(remote(folder + QStringLiteral("/f%1").arg(index), false));
    }
    return nodes;
}

} // namespace

TEST(FileTreeModel, StaysConsistentWhileChildrenLoadAreReplacedAndRemoved)
{
    FileTreeModel model({Column::Name, Column::Size, Column::Version, Column::Date});
    // Fatal mode turns the first model inconsistency into a failure at the change that caused it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto docs = remote(QStringLiteral("/d"), true);
    auto music = remote(QStringLiteral("/m"), true);
    model.setRootNodes({docs, music});
    // hasChildren true with rowCount 0: a never-loaded folder is offered as expandable before
    // anything is loaded.
    EXPECT_TRUE(model.hasChildren(model.indexForNode(docs.get()))) << "never loaded: keeps its expander";
    EXPECT_EQ(model.rowCount(model.indexForNode(docs.get())), 0);

    // Loading, then the listing, then a reload, a removal and an addition.
    docs->setIsBeingLoaded(true);
    docs->setChildren(FileNodeList{LoadingNode::create()});
    const QModelIndex loadingIndex = model.index(0, 0, model.indexForNode(docs.get()));
    EXPECT_EQ(model.data(loadingIndex).toString(), QStringLiteral("Loading..."));
    // The placeholder row is shown but cannot be selected.
    EXPECT_FALSE(model.flags(loadingIndex) & Qt::ItemIsSelectable);
    docs->setChildren(files(QStringLiteral("/d"), 3));
    docs->setIsBeingLoaded(false);
    EXPECT_EQ(model.rowCount(model.indexForNode(docs.get())), 3);
    auto sub = remote(QStringLiteral("/d/sub"), true);
    sub->setChildren(files(QStringLiteral("/d/sub"), 2));
    // sub's two files were set before sub joined the tree; the model must expose them as soon as
    // it does.
    docs->setChildren(FileNodeList{sub, remote(QStringLiteral("/d/x"), false)});
    EXPECT_EQ(model.rowCount(model.indexForNode(sub.get())), 2);
    // A removal inside sub, then removal of sub itself, then an addition, which leaves /d/x and
    // /d/y.
    sub->removeChild(sub->children()->at(0).get());
    docs->removeChild(sub.get());
    docs->addChild(remote(QStringLiteral("/d/y"), false));
    EXPECT_EQ(model.rowCount(model.indexForNode(docs.get())), 2);
    docs->setChildren(FileNodeList{});
    EXPECT_FALSE(model.hasChildren(model.indexForNode(docs.get()))) << "loaded and empty: no expander";
    // Removing one root shifts the other up to row 0.
    model.removeRootNode(docs.get());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.nodeForIndex(model.index(0, 0)), music.get());
}

TEST(FileTreeModel, ColumnsShowFilesOnly)
{
    FileTreeModel model({Column::Name, Column::Size, Column::Version, Column::Date});
    auto folder = remote(QStringLiteral("/d"), true);
    auto file = FileNode::withRemotePath(QStringLiteral("/d/DATET-a.txt.zip"),
                                         {{NSFileType, NSFileTypeRegular},
                                          {NSFileSize, quint64(1048576)},
                                          {QStringLiteral("name"), QStringLiteral("a.txt")},
                                          {QStringLiteral("date"), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC)},
                                          {QStringLiteral("version"), 2}});
    folder->setChildren(FileNodeList{file});
    model.setRootNodes({folder});
    const QModelIndex folderIndex = model.indexForNode(folder.get());
    const QModelIndex fileIndex = model.indexForNode(file.get());
    EXPECT_EQ(model.data(fileIndex).toString(), QStringLiteral("a.txt"));
    // 1048576 bytes appear as 1.0 MB in the Size column.
    EXPECT_EQ(model.data(fileIndex.siblingAtColumn(1)).toString(), QStringLiteral("1.0 MB"));
    EXPECT_EQ(model.data(fileIndex.siblingAtColumn(2)).toInt(), 2);
    EXPECT_FALSE(model.data(fileIndex.siblingAtColumn(3)).toString().isEmpty());
    // Size, Version and Date stay invalid for folders; a bold font marks folders instead.
    for (int column = 1; column < 4; ++column) {
        EXPECT_FALSE(model.data(folderIndex.siblingAtColumn(column)).isValid()) << column;
    }
    EXPECT_TRUE(model.data(folderIndex, Qt::FontRole).value<QFont>().bold());
    QStringList titles;
    for (int column = 0; column < 4; ++column) {
        titles.append(model.headerData(column, Qt::Horizontal).toString());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Version"),
                                   QStringLiteral("Date")}));
}

TEST(FileTreeModel, CheckBoxesFollowTheSelectionRules)
{
    FileTreeModel model({Column::Check, Column::Name});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto top = remote(QStringLiteral("/t"), true);
    auto inner = remote(QStringLiteral("/t/i"), true);
    inner->setChildren(files(QStringLiteral("/t/i"), 2));
    top->setChildren(FileNodeList{inner, remote(QStringLiteral("/t/z"), false)});
    model.setRootNodes({top});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Checking one of inner's two files makes inner mixed and top mixed too, and the model maps -1
    // to PartiallyChecked.
    const QModelIndex first = model.indexForNode(inner->children()->at(0).get());
    ASSERT_TRUE(model.flags(first) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(model.setData(first, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(inner->state(), -1);
    EXPECT_EQ(top->state(), -1);
    EXPECT_EQ(model.data(model.indexForNode(top.get()), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_GE(changes.count(), 3) << "the clicked node and both folders are redrawn";

    // A click on a mixed box turns it on, with everything below.
    ASSERT_TRUE(model.setData(model.indexForNode(top.get()), Qt::Checked, Qt::CheckStateRole));
    // Once on, the folder stands for everything below it, so selectedPaths is just /t.
    EXPECT_EQ(top->selectedPaths(), QStringList{QStringLiteral("/t")});
    EXPECT_EQ(inner->children()->at(1)->state(), 1);
    // Unchecking inner leaves only /t/z on, so top goes back to mixed and reports /t/z alone.
    ASSERT_TRUE(model.setData(model.indexForNode(inner.get()), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(top->state(), -1);
    EXPECT_EQ(top->selectedPaths(), QStringList{QStringLiteral("/t/z")});
}

TEST(FileTreeModel, DropsGoToTheHandler)
{
    FileTreeModel model({Column::Name});
    auto folder = remote(QStringLiteral("/d"), true);
    model.setRootNodes({folder});
    QList<std::tuple<FileNode *, int, int, bool>> asked;
    // The handler gets perform false for checks and true for the real drop; accepting only row -1
    // means a drop onto the folder itself passes and one between rows does not.
    model.setDropHandler([&](FileNode *target, const QList<QUrl> &urls, int row, bool perform) {
        asked.append({target, int(urls.size()), row, perform});
        return row == -1;
    });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
    const QModelIndex index = model.indexForNode(folder.get());
    EXPECT_TRUE(model.canDropMimeData(&data, Qt::CopyAction, -1, -1, index));
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::CopyAction, 0, -1, index));
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::MoveAction, -1, -1, index));
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex())) << "not onto a folder";
    EXPECT_TRUE(model.dropMimeData(&data, Qt::CopyAction, -1, -1, index));
    // Only three of the five model calls reached the handler, so two refusals were settled by the
    // model itself; the last call is the actual drop, with perform true.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.last(), std::make_tuple(folder.get(), 1, -1, true));
}

TEST(FilesOutlineView, ContextMenuActsOnTheRowUnderTheMouse)
{
    FileTreeModel model({Column::Name});
    auto folder = remote(QStringLiteral("/d"), true);
    folder->setChildren(files(QStringLiteral("/d"), 3));
    model.setRootNodes({folder});
    FilesOutlineView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QMenu menu;
    view.setMenu(&menu);
    view.resize(300, 300);
    view.expandAll();
    view.show();
    view.activateWindow();
    // menuForEvent acts only for the active window, so the window is activated first and the
    // assert stops the test if that did not take effect.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(view.isActiveWindow());

    const auto rowPoint = [&](int row) {
        return view.visualRect(model.indexForNode(folder->children()->at(row).get())).center();
    };
    // An unselected row: selected alone.
    view.selectionModel()->select(model.indexForNode(folder->children()->at(0).get()),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A right-click on row 2 while only row 0 is selected replaces the selection with row 2 alone.
    EXPECT_EQ(view.menuForEvent(rowPoint(2)), &menu);
    EXPECT_EQ(view.selectedNodes(), QList<FileNode *>{folder->children()->at(2).get()});
    // One row of a multiple selection: the selection stays.
    view.selectionModel()->select(model.indexForNode(folder->children()->at(1).get()),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 1 is already part of a two-row selection, so the selection is left as it is.
    EXPECT_EQ(view.menuForEvent(rowPoint(1)), &menu);
    EXPECT_EQ(view.selectedNodes().size(), 2);
    // Below the last row: nothing selected, no menu.
    EXPECT_EQ(view.menuForEvent(QPoint(10, 290)), nullptr);
    // (10, 290) lies below the four rows in the 300-pixel-high view, so there is no menu and the
    // selection is cleared.
    EXPECT_TRUE(view.selectedNodes().isEmpty());
    // Not the active window: nothing at all.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // With another window active, no menu is given and the selection is cleared as well.
    EXPECT_EQ(view.menuForEvent(rowPoint(0)), nullptr);
    EXPECT_TRUE(view.selectedNodes().isEmpty());
}

TEST(FilesOutlineView, TheIndicatorTurnsOnlyWhileALoadingRowShows)
{
    FileTreeModel model({Column::Name});
    auto folder = remote(QStringLiteral("/d"), true);
    model.setRootNodes({folder});
    FilesOutlineView view;
    view.setModel(&model);
    view.show();
    EXPECT_FALSE(view.isAnimatingLoading());
    folder->setChildren(FileNodeList{LoadingNode::create()});
    view.expand(model.indexForNode(folder.get()));
    // Checked once the placeholder is expanded into view; replacing it with real files below stops
    // the indicator.
    EXPECT_TRUE(view.isAnimatingLoading());
    folder->setChildren(files(QStringLiteral("/d"), 2));
    EXPECT_FALSE(view.isAnimatingLoading());
}

TEST(FileTreeModel, UpdatingChildrenKeepsWhatIsListedAgainWithItsStateAndOpenFolders)
{
    FileTreeModel model({Column::Name});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto a = remote(QStringLiteral("/d/a"), true);
    a->setChildren(files(QStringLiteral("/d/a"), 2));
    auto c = remote(QStringLiteral("/d/c"), false);
    auto e = remote(QStringLiteral("/d/e"), true);
    auto d = remote(QStringLiteral("/d"), true);
    d->setChildren(FileNodeList{a, remote(QStringLiteral("/d/b"), false), c, e});
    model.setRootNodes({d});
    a->children()->at(1)->setState(1);
    a->updateState();
    ASSERT_EQ(d->state(), -1);
    FilesOutlineView view;
    view.setModel(&model);
    view.show();
    view.expand(model.indexForNode(d.get()));
    view.expand(model.indexForNode(a.get()));

    // b is gone, e is a file now, b2 and f are new; matched as a worker does.
    const auto update = [](FileNode *folder, const FileNodeList &listing,
                           const std::function<void(FileNode *)> &prepare = {}) {
        // Snapshots the paths and kinds of the current children, lets matchListing pair them with
        // the new listing, and passes the result to updateChildren along with the optional prepare
        // callback.
        QStringList paths;
        QList<bool> folders;
        for (const std::shared_ptr<FileNode> &child : *folder->children()) {
            paths.append(child->path());
            folders.append(child->isDirectory());
        }
        folder->updateChildren(FileNode::matchListing(paths, folders, listing), prepare);
    };
    QList<FileNode *> prepared;
    // Captured so the check below can show that the update changes it.
    const quint64 version = d->childrenVersion();
    update(d.get(),
           FileNodeList{remote(QStringLiteral("/d/a"), true), remote(QStringLiteral("/d/b2"), false),
                        remote(QStringLiteral("/d/c"), false), remote(QStringLiteral("/d/e"), false),
                        remote(QStringLiteral("/d/f"), false)},
           [&](FileNode *node) {
               EXPECT_EQ(node->parent(), nullptr) << "prepared before it goes in";
               prepared.append(node);
           });
    EXPECT_NE(d->childrenVersion(), version);
    QStringList paths;
    for (int row = 0; row < d->children()->size(); ++row) {
        paths.append(d->children()->at(row)->path());
        EXPECT_EQ(d->children()->at(row)->row(), row);
        EXPECT_EQ(model.nodeForIndex(model.index(row, 0, model.indexForNode(d.get()))), d->children()->at(row).get());
    }
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/d/a"), QStringLiteral("/d/b2"), QStringLiteral("/d/c"),
                                  QStringLiteral("/d/e"), QStringLiteral("/d/f")}));
    EXPECT_EQ(d->children()->at(0), a) << "kept: the same node, its children and its state";
    EXPECT_EQ(a->children()->size(), 2);
    EXPECT_EQ(a->state(), -1);
    EXPECT_EQ(d->children()->at(2), c);
    EXPECT_NE(d->children()->at(3), e) << "another kind is another node";
    EXPECT_TRUE(d->children()->at(3)->isLeaf());
    // prepare ran only for the three new nodes (b2, the new e, and f), in row order.
    EXPECT_EQ(prepared,
              (QList<FileNode *>{d->children()->at(1).get(), d->children()->at(3).get(), d->children()->at(4).get()}));
    EXPECT_TRUE(view.isExpanded(model.indexForNode(d.get())));
    EXPECT_TRUE(view.isExpanded(model.indexForNode(a.get()))) << "an open folder listed again stays open";
    // New nodes under a mixed folder are off; the folder stays mixed.
    EXPECT_EQ(d->children()->at(1)->state(), 0);
    EXPECT_EQ(d->state(), -1);

    // Under a folder that is on, new nodes come in on; the last chosen file
    // gone, a mixed folder is off.
    d->setState(1);
    // Before this update d was set on, which copied on to every descendant; /d/g now arrives on
    // because d is on, while b2, c, e and f are dropped.
    update(d.get(), FileNodeList{remote(QStringLiteral("/d/a"), true), remote(QStringLiteral("/d/g"), false)});
    EXPECT_EQ(d->children()->at(1)->state(), 1);
    EXPECT_EQ(d->state(), 1);
    a->setState(0);
    a->children()->at(0)->setState(1);
    // a is reset to off, then one file is turned on and a recomputed: a becomes mixed, and d,
    // holding the on g, becomes mixed too.
    a->updateState();
    ASSERT_EQ(d->state(), -1);
    // The new listing keeps only a's second file, which is off; the on file is gone, so a becomes
    // 0.
    update(a.get(), FileNodeList{remote(a->children()->at(1)->path(), false)});
    EXPECT_EQ(a->state(), 0);
    EXPECT_EQ(d->state(), -1) << "g is still on";
}
