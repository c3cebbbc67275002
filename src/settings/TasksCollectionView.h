#pragma once

#include <QListWidget>

class Task;
class TasksController;

// The tasks of the store as tiles (TaskView), in the store's order. A double
// click on a tile opens the editor on its task.
class TasksCollectionView : public QListWidget
{
    Q_OBJECT

public:
    explicit TasksCollectionView(TasksController *controller, QWidget *parent = nullptr);

    TasksController *controller() const { return m_controller; }

    // The task of the current tile; none without a selection.
    Task *selectedTask() const;
    void selectTask(const Task *task);
    // Rebuilds the tiles from the store, keeping the selected task selected.
    void reloadTasks();

private:
    TasksController *m_controller;
};
