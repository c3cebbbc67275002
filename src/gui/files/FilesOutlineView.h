#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeView>

class FileNode;
class FileTreeModel;

class QTimer;

// The tree of files: its context menu acts on the row under the mouse, and
// rows of folders being loaded show a spinning indicator beside "Loading...".
class FilesOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit FilesOutlineView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    FileTreeModel *fileModel() const;
    // The menu shown on a right click over a row.
    void setMenu(QMenu *menu) { m_menu = menu; }
    QMenu *menu() const { return m_menu; }

    // What a right click at pos (viewport coordinates) does to the selection,
    // and the menu it shows: none outside the active window or below the rows.
    QMenu *menuForEvent(const QPoint &pos);

    // The selected nodes, the last selected one last.
    QList<FileNode *> selectedNodes() const;
    FileNode *lastSelectedNode() const;

    // True while a "Loading..." row is shown and its indicator turns.
    bool isAnimatingLoading() const;
    // The indicator's turn, 0 to 11.
    int loadingPhase() const { return m_loadingPhase; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateLoadingAnimation();
    bool showsLoadingRows(const QModelIndex &parent) const;

    QPointer<QMenu> m_menu;
    QTimer *m_animation;
    int m_loadingPhase = 0;
};
