/*
 * Presents a tree of FileNode objects to Qt views. Each index carries its node as the internal
 * pointer: top-level rows come from the model's own list and deeper rows from each node's
 * children. The model sets itself as observer on every top-level node, so insertions, removals,
 * wholesale replacements and value changes anywhere in the tree arrive as paired will/did calls,
 * which it turns into the matching model signals. A checked box sets the node's state, which
 * passes down, and then the parent recomputes upward. Dropped URL lists go to an optional handler,
 * which is asked first whether the drop may happen and then told to perform it.
 */
#include "FileTreeModel.h"

#include "platform/Localization.h"
#include "transformers/SizeTransformer.h"

#include <QFont>
#include <QLocale>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

FileTreeModel::FileTreeModel(QList<Column> columns, QObject *parent)
    : QAbstractItemModel(parent), m_columns(std::move(columns))
{
}

FileTreeModel::~FileTreeModel()
{
    // Detaching the roots means nodes that outlive the model no longer report to a destroyed
    // observer.
    for (const std::shared_ptr<FileNode> &node : std::as_const(m_rootNodes)) {
        node->setObserver(nullptr);
    }
}

void FileTreeModel::setRootNodes(const FileNodeList &rootNodes)
{
    beginResetModel();
    // The old roots stop reporting before the list is swapped, so their later changes never reach
    // this model; the reset tells the views to drop every index they hold.
    for (const std::shared_ptr<FileNode> &node : std::as_const(m_rootNodes)) {
        node->setObserver(nullptr);
    }
    m_rootNodes = rootNodes;
    for (const std::shared_ptr<FileNode> &node : std::as_const(m_rootNodes)) {
        node->setObserver(this);
    }
    endResetModel();
}

void FileTreeModel::removeRootNode(FileNode *node)
{
    const auto found = std::find_if(m_rootNodes.cbegin(), m_rootNodes.cend(),
                                    [node](const std::shared_ptr<FileNode> &root) { return root.get() == node; });
    if (found == m_rootNodes.cend()) {
        return;
    }
    // The row is the position in m_rootNodes, e.g. the third root gives 2, the same row index()
    // hands out for top-level rows.
    const int row = int(found - m_rootNodes.cbegin());
    beginRemoveRows(QModelIndex(), row, row);
    // Holding removed keeps the node alive until its observer is cleared, even when the model held
    // the only reference.
    const std::shared_ptr<FileNode> removed = m_rootNodes.takeAt(row);
    removed->setObserver(nullptr);
    endRemoveRows();
}

FileNode *FileTreeModel::nodeForIndex(const QModelIndex &index) const
{
    // Every valid index is made by createIndex with a node pointer, so the cast recovers it; the
    // invisible root maps to null.
    return index.isValid() ? static_cast<FileNode *>(index.internalPointer()) : nullptr;
}

QModelIndex FileTreeModel::indexForNode(const FileNode *node, int column) const
{
    if (!node) {
        return QModelIndex();
    }
    // Top-level nodes are numbered by the model, children by their parent.
    if (!node->parent()) {
        // A parentless node that is not one of the roots gets an invalid index, which marks it as
        // not shown.
        for (int row = 0; row < m_rootNodes.size(); ++row) {
            if (m_rootNodes.at(row).get() == node) {
                return createIndex(row, column, const_cast<FileNode *>(node));
            }
        }
        return QModelIndex();
    }
    // The row comes from the parent's children list, which FileNode renumbers when first asked
    // after a change.
    return createIndex(node->row(), column, const_cast<FileNode *>(node));
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= m_columns.size() || row < 0) {
        return QModelIndex();
    }
    if (!parent.isValid()) {
        return row < m_rootNodes.size() ? createIndex(row, column, m_rootNodes.at(row).get()) : QModelIndex();
    }
    const FileNode *node = nodeForIndex(parent);
    // A folder never loaded has no children list yet, so it yields no rows.
    if (!node->children() || row >= node->children()->size()) {
        return QModelIndex();
    }
    return createIndex(row, column, node->children()->at(row).get());
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    const FileNode *node = nodeForIndex(child);
    // A top-level node has a null parent, and indexForNode(nullptr) is the invalid index Qt treats
    // as the root.
    return node ? indexForNode(node->parent()) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        return int(m_rootNodes.size());
    }
    // Only column 0 carries children, so the other cells of a folder row never expand.
    if (parent.column() != 0) {
        return 0;
    }
    const FileNode *node = nodeForIndex(parent);
    return node->children() ? int(node->children()->size()) : 0;
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        return !m_rootNodes.isEmpty();
    }
    if (parent.column() != 0) {
        return false;
    }
    // A folder never loaded may hold anything: it keeps its expander.
    const FileNode *node = nodeForIndex(parent);
    // A loaded empty folder gives false, a never-loaded folder true (so it keeps its expander),
    // and a file false.
    return node->isDirectory() && (!node->children() || !node->children()->isEmpty());
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    const FileNode *node = nodeForIndex(index);
    if (!node) {
        return QVariant();
    }
    const Column column = m_columns.at(index.column());
    // Folders and loading rows leave size, version and date blank.
    const bool showsValues = !node->isDirectory() && !node->isLoadingNode();
    switch (column) {
    case Column::Check:
        if (role == Qt::CheckStateRole && !node->isLoadingNode()) {
            // State 1 maps to Checked, 0 to Unchecked and -1 to PartiallyChecked; loading rows
            // show no box.
            return node->state() == 1 ? Qt::Checked : node->state() == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
        }
        break;
    case Column::Name:
        if (role == Qt::DisplayRole) {
            return node->title();
        }
        if (role == Qt::DecorationRole && !node->titleIcon().isNull()) {
            return node->titleIcon();
        }
        if (role == Qt::ToolTipRole) {
            return node->path();
        }
        if (role == Qt::FontRole && node->isDirectory()) {
            QFont font;
            font.setBold(true);
            return font;
        }
        break;
    case Column::Size:
        if (role == Qt::DisplayRole && showsValues) {
            return SizeTransformer::transformedValue(node->size());
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        break;
    case Column::Version:
        // Local nodes have version 0, so their version cell stays empty.
        if (role == Qt::DisplayRole && showsValues && node->version() > 0) {
            return node->version();
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        break;
    case Column::Date:
        if (role == Qt::DisplayRole && showsValues && node->date().isValid()) {
            // The stored date is converted to local time and written in the current locale's short
            // format.
            return QLocale().toString(node->date().toLocalTime(), QLocale::ShortFormat);
        }
        break;
    }
    return QVariant();
}

bool FileTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    FileNode *node = nodeForIndex(index);
    if (!node || role != Qt::CheckStateRole || m_columns.at(index.column()) != Column::Check ||
        node->isLoadingNode()) {
        return false;
    }
    // A click on a mixed box turns it on.
    const auto checkState = Qt::CheckState(value.toInt());
    // Every value but Unchecked, PartiallyChecked included, becomes 1; setState passes it down to
    // every descendant, and updateState then carries the result up from the parent to the top.
    node->setState(checkState == Qt::Unchecked ? 0 : 1);
    if (FileNode *parent = node->parent()) {
        parent->updateState();
    }
    return true;
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    const FileNode *node = nodeForIndex(index);
    if (!node) {
        // The blank area below the rows still accepts drags, but handleDrop refuses them because
        // it needs a node.
        return Qt::ItemIsDropEnabled;
    }
    if (node->isLoadingNode()) {
        // Loading rows cannot be selected, checked or dropped on; menuForEvent leaves the
        // selection alone for them.
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_columns.at(index.column()) == Column::Check) {
        flags |= Qt::ItemIsUserCheckable;
    }
    // Only folder rows take drops onto themselves.
    if (node->isDirectory()) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size()) {
        return QVariant();
    }
    switch (m_columns.at(section)) {
    case Column::Check:
        return QString();
    case Column::Name:
        return localized("Name");
    case Column::Size:
        return localized("Size");
    case Column::Version:
        return localized("Version");
    case Column::Date:
        return localized("Date");
    }
    return QVariant();
}

QStringList FileTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions FileTreeModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

bool FileTreeModel::handleDrop(const QMimeData *data, int row, const QModelIndex &parent, bool perform) const
{
    FileNode *folder = nodeForIndex(parent);
    // Without a handler, a target node or URLs in the data, the drop is refused.
    if (!m_dropHandler || !folder || !data || !data->hasUrls()) {
        return false;
    }
    return m_dropHandler(folder, data->urls(), row, perform);
}

bool FileTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                    const QModelIndex &parent) const
{
    // Only copies are accepted; perform is false here, so the handler only answers whether the
    // drop would be taken.
    return action == Qt::CopyAction && handleDrop(data, row, parent, false);
}

bool FileTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                 const QModelIndex &parent)
{
    // Same check as canDropMimeData, but the handler now takes the files.
    return action == Qt::CopyAction && handleDrop(data, row, parent, true);
}

void FileTreeModel::nodeWillInsertChildren(FileNode *parent, int first, int last)
{
    beginInsertRows(indexForNode(parent), first, last);
}

void FileTreeModel::nodeDidInsertChildren(FileNode *)
{
    endInsertRows();
}

void FileTreeModel::nodeWillRemoveChildren(FileNode *parent, int first, int last)
{
    beginRemoveRows(indexForNode(parent), first, last);
}

void FileTreeModel::nodeDidRemoveChildren(FileNode *)
{
    endRemoveRows();
}

void FileTreeModel::nodeWillReplaceChildren(FileNode *parent)
{
    // The change is scoped to the one parent whose children are replaced.
    Q_EMIT layoutAboutToBeChanged({indexForNode(parent)});
}

void FileTreeModel::nodeDidReplaceChildren(FileNode *parent)
{
    // The indexes the views hold follow their nodes to their new rows; those
    // of nodes taken out (or below them) end.
    const QModelIndexList held = persistentIndexList();
    QModelIndexList now;
    now.reserve(held.size());
    for (const QModelIndex &index : held) {
        const FileNode *node = nodeForIndex(index);
        now.append(isShown(node) ? indexForNode(node, index.column()) : QModelIndex());
    }
    // The persistent indexes must be remapped before layoutChanged, so views see the new rows when
    // they redraw.
    changePersistentIndexList(held, now);
    Q_EMIT layoutChanged({indexForNode(parent)});
}

bool FileTreeModel::isShown(const FileNode *node) const
{
    // Climbs to the topmost ancestor, which must be one of the current roots for the node to be
    // shown.
    while (node && node->parent()) {
        node = node->parent();
    }
    return node && std::any_of(m_rootNodes.cbegin(), m_rootNodes.cend(),
                               [node](const std::shared_ptr<FileNode> &root) { return root.get() == node; });
}

void FileTreeModel::nodeDidChange(FileNode *node)
{
    const QModelIndex index = indexForNode(node);
    if (index.isValid()) {
        // The change covers every column of the row; a node not under this model has an invalid
        // index and emits nothing.
        Q_EMIT dataChanged(index, indexForNode(node, int(m_columns.size()) - 1));
    }
}
