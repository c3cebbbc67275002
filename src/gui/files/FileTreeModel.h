#pragma once

#include "FileNode.h"
#include "FileNodeObserver.h"

#include <QAbstractItemModel>
#include <QList>

#include <functional>

class QUrl;

// The item model over a tree of FileNodes that the views show. Folders that
// were never loaded show an expander; the owner loads them when the view
// expands them. With a check-box column, a click turns a node on or off (a
// mixed node on) with all it holds, and its folders follow.
class FileTreeModel : public QAbstractItemModel, private FileNodeObserver
{
    Q_OBJECT

public:
    enum class Column { Check, Name, Size, Version, Date };
    // Asked whether the local files may be dropped onto the folder node, or,
    // with perform, to take them. row is -1 for a drop onto the node itself.
    using DropHandler = std::function<bool(FileNode *folder, const QList<QUrl> &files, int row, bool perform)>;

    explicit FileTreeModel(QList<Column> columns, QObject *parent = nullptr);
    ~FileTreeModel() override;

    const FileNodeList &rootNodes() const { return m_rootNodes; }
    void setRootNodes(const FileNodeList &rootNodes);
    // Takes one top-level node out; the rest of the tree stays as shown.
    void removeRootNode(FileNode *node);
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    FileNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const FileNode *node, int column = 0) const;
    int columnOf(Column column) const { return int(m_columns.indexOf(column)); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    void nodeWillInsertChildren(FileNode *parent, int first, int last) override;
    void nodeDidInsertChildren(FileNode *parent) override;
    void nodeWillRemoveChildren(FileNode *parent, int first, int last) override;
    void nodeDidRemoveChildren(FileNode *parent) override;
    void nodeWillReplaceChildren(FileNode *parent) override;
    void nodeDidReplaceChildren(FileNode *parent) override;
    // The node belongs to the shown tree (it may have been taken out).
    bool isShown(const FileNode *node) const;
    void nodeDidChange(FileNode *node) override;

    bool handleDrop(const QMimeData *data, int row, const QModelIndex &parent, bool perform) const;

    QList<Column> m_columns;
    FileNodeList m_rootNodes;
    DropHandler m_dropHandler;
};
