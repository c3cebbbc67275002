/*
 * A tree view over a FileTreeModel that turns an indicator on "Loading..." rows and decides what a
 * right click selects. A timer advances a phase from 0 to 11, exposed through loadingPhase(), and
 * repaints the viewport at each step. The timer runs only while some shown row is a loading node:
 * expanding, collapsing and model resets rescan the visible tree, inserted rows can only start it
 * and removed rows can only stop it. menuForEvent adjusts the selection for the clicked row and
 * returns the menu set with setMenu.
 */
#include "FilesOutlineView.h"

#include "FileNode.h"
#include "FileTreeModel.h"
#include "LoadingIndicatorDelegate.h"
#include "platform/Timers.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

FilesOutlineView::FilesOutlineView(QWidget *parent) : QTreeView(parent), m_animation(new QTimer(this))
{
    setItemDelegate(new LoadingIndicatorDelegate(this));
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    m_animation->setInterval(Timers::interval(Timers::StatusAnimationStep));
    connect(m_animation, &QTimer::timeout, this, [this] {
        // The phase wraps, so after 11 comes 0.
        m_loadingPhase = (m_loadingPhase + 1) % 12;
        viewport()->update();
    });
    // Rows come and go as folders load; the indicator turns only while one shows.
    connect(this, &QTreeView::expanded, this, &FilesOutlineView::updateLoadingAnimation);
    connect(this, &QTreeView::collapsed, this, &FilesOutlineView::updateLoadingAnimation);
}

void FilesOutlineView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    // New rows can only start the indicator: only they are looked at, since a
    // long folder comes in by many batches.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        const FileTreeModel *files = fileModel();
        // Nothing to do when the timer already runs, the model is not a FileTreeModel, or the rows
        // sit under a collapsed folder and are not shown; top-level rows always count.
        if (m_animation->isActive() || !files || (parent.isValid() && !isExpanded(parent))) {
            return;
        }
        for (int row = first; row <= last; ++row) {
            if (files->nodeForIndex(files->index(row, 0, parent))->isLoadingNode()) {
                m_animation->start();
                return;
            }
        }
    });
    // Going rows can only stop it.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // Only a running timer can need stopping; the full rescan decides whether some other
        // loading row still shows.
        if (m_animation->isActive()) {
            updateLoadingAnimation();
        }
    });
    connect(model, &QAbstractItemModel::modelReset, this, &FilesOutlineView::updateLoadingAnimation);
}

FileTreeModel *FilesOutlineView::fileModel() const
{
    return qobject_cast<FileTreeModel *>(model());
}

QMenu *FilesOutlineView::menuForEvent(const QPoint &pos)
{
    // Outside the active window no menu shows and the selection is left untouched.
    if (!isActiveWindow()) {
        return nullptr;
    }
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        // A click below the rows clears the selection and shows no menu.
        clearSelection();
        return nullptr;
    }
    // A right click on a row already selected keeps the whole selection, so the menu acts on every
    // selected row.
    if (!selectionModel()->isRowSelected(index.row(), index.parent())) {
        // A row that may not be selected ("Loading...") leaves the selection as it is.
        if (index.flags() & Qt::ItemIsSelectable) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        }
    }
    setFocus(Qt::MouseFocusReason);
    return m_menu;
}

void FilesOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent(viewport()->mapFrom(this, event->pos()))) {
        menu->popup(event->globalPos());
    }
}

QList<FileNode *> FilesOutlineView::selectedNodes() const
{
    QList<FileNode *> nodes;
    const FileTreeModel *files = fileModel();
    if (!files || !selectionModel()) {
        return nodes;
    }
    const QModelIndex current = selectionModel()->currentIndex();
    FileNode *last = nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows();
    for (const QModelIndex &row : rows) {
        FileNode *node = files->nodeForIndex(row);
        // Rows are compared by row and parent because selectedRows gives column 0 while the
        // current index may be in another column. With A, B, C selected and B current, the result
        // is A, C, B; if the current row is not selected, the order is the selection's.
        if (row.row() == current.row() && row.parent() == current.parent()) {
            last = node;
        } else {
            nodes.append(node);
        }
    }
    if (last) {
        nodes.append(last);
    }
    return nodes;
}

FileNode *FilesOutlineView::lastSelectedNode() const
{
    const QList<FileNode *> nodes = selectedNodes();
    // Null when nothing is selected.
    return nodes.isEmpty() ? nullptr : nodes.last();
}

bool FilesOutlineView::showsLoadingRows(const QModelIndex &parent) const
{
    const FileTreeModel *files = fileModel();
    // Relies on a FileTreeModel being set; updateLoadingAnimation checks this first. The recursion
    // only goes into expanded rows, those actually shown.
    const int rows = files->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = files->index(row, 0, parent);
        const FileNode *node = files->nodeForIndex(index);
        if (node->isLoadingNode() || (isExpanded(index) && showsLoadingRows(index))) {
            return true;
        }
    }
    return false;
}

bool FilesOutlineView::isAnimatingLoading() const
{
    return m_animation->isActive();
}

void FilesOutlineView::updateLoadingAnimation()
{
    const bool loading = fileModel() && showsLoadingRows(QModelIndex());
    // Starting only when idle keeps a running timer from restarting its interval on every rescan.
    if (loading && !m_animation->isActive()) {
        m_animation->start();
    } else if (!loading) {
        m_animation->stop();
    }
}
