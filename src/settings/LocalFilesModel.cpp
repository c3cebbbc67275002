#include "LocalFilesModel.h"

LocalFilesModel::LocalFilesModel(QObject *parent) : FileTreeModel({Column::Check, Column::Name}, parent) {}

void LocalFilesModel::setTask(Task *task)
{
    if (m_task) {
        disconnect(m_task, nullptr, this, nullptr);
    }
    m_task = task;
    if (task) {
        // Which files can be chosen depends on the extension rule.
        const auto redraw = [this] {
            Q_EMIT layoutAboutToBeChanged();
            Q_EMIT layoutChanged();
        };
        connect(task, &Task::excludeFileExtensionsChanged, this, redraw);
    }
}

bool LocalFilesModel::isNodeValid(const FileNode *node) const
{
    return node->isDirectory() || !m_task || m_task->isFileValid(node->path());
}

QStringList LocalFilesModel::selectedPaths() const
{
    QStringList paths;
    for (const std::shared_ptr<FileNode> &root : rootNodes()) {
        paths += root->selectedPaths();
    }
    return paths;
}

bool LocalFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const FileNode *node = nodeForIndex(index);
    if (!node || !isNodeValid(node) || !FileTreeModel::setData(index, value, role)) {
        return false;
    }
    Q_EMIT selectionChangedByUser();
    return true;
}

Qt::ItemFlags LocalFilesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = FileTreeModel::flags(index);
    const FileNode *node = nodeForIndex(index);
    if (node && !node->isLoadingNode() && !isNodeValid(node)) {
        flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    return flags;
}
