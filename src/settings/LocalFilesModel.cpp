/*
 * Checkable file tree for the task editor, with one name column. Check states come straight from
 * each node's state. A click sets the node's state and updates its parent's. The task's extension
 * rule disables the files it leaves out.
 */
#include "LocalFilesModel.h"

#include "engine/AnalysisWalk.h"

LocalFilesModel::LocalFilesModel(QObject *parent) : FileTreeModel({Column::Name}, parent) {}

void LocalFilesModel::setTask(Task *task)
{
    if (m_task) {
        disconnect(m_task, nullptr, this, nullptr);
    }
    m_task = task;
    if (task) {
        // Which files can be chosen depends on the extension rule.
        const auto redraw = [this] {
            // An empty layout change makes views ask again for flags and data, so newly excluded
            // files turn grey.
            Q_EMIT layoutAboutToBeChanged();
            Q_EMIT layoutChanged();
        };
        connect(task, &Task::excludeFileExtensionsChanged, this, redraw);
    }
}

bool LocalFilesModel::isNodeValid(const FileNode *node) const
{
    // Folders can always be chosen, and with no task every file can.
    return node->isDirectory() || !m_task ||
           AnalysisWalk::isFileValid(node->path(), m_task->excludeFileExtensions(), m_task->fileExtensionsExcluded());
}

QStringList LocalFilesModel::selectedPaths() const
{
    QStringList paths;
    for (const std::shared_ptr<FileNode> &root : rootNodes()) {
        paths += root->selectedPaths();
    }
    return paths;
}

QVariant LocalFilesModel::data(const QModelIndex &index, int role) const
{
    const FileNode *node = nodeForIndex(index);
    if (role != Qt::CheckStateRole || !node || node->isLoadingNode()) {
        return FileTreeModel::data(index, role);
    }
    // State 1 is checked, 0 unchecked and any other value mixed.
    return node->state() == 1 ? Qt::Checked : node->state() == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

bool LocalFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    FileNode *node = nodeForIndex(index);
    if (role != Qt::CheckStateRole || !node || node->isLoadingNode() || !isNodeValid(node)) {
        return false;
    }
    // A click on a mixed box turns it on.
    node->setState(Qt::CheckState(value.toInt()) == Qt::Unchecked ? 0 : 1);
    if (FileNode *parent = node->parent()) {
        parent->updateState();
    }
    Q_EMIT selectionChangedByUser();
    return true;
}

Qt::ItemFlags LocalFilesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = FileTreeModel::flags(index);
    const FileNode *node = nodeForIndex(index);
    if (!node || node->isLoadingNode()) {
        return flags;
    }
    if (!isNodeValid(node)) {
        // Left-out files are disabled and lose their check box.
        return flags & ~Qt::ItemIsEnabled;
    }
    return flags | Qt::ItemIsUserCheckable;
}
