#pragma once

#include "files/FileTreeModel.h"
#include "tasks/Task.h"

#include <QPointer>
#include <QStringList>

// The local disks with check boxes, as the task editor shows them: a file the
// task's extension rule leaves out cannot be chosen, and every check box the
// user clicks is reported, so the task's paths follow the user's choice only.
class LocalFilesModel : public FileTreeModel
{
    Q_OBJECT

public:
    explicit LocalFilesModel(QObject *parent = nullptr);

    // The task whose rule decides which nodes can be chosen; not owned.
    void setTask(Task *task);
    bool isNodeValid(const FileNode *node) const;

    // The choice in its compact form, in the order of the top-level nodes.
    QStringList selectedPaths() const;

    // The check box sits in the name's column, before the icon.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The user turned a check box on or off.
    void selectionChangedByUser();

private:
    QPointer<Task> m_task;
};
