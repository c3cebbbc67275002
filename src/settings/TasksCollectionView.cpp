/*
 * Fills a single-selection list with one TaskView tile per task of the shared TasksManager, in its
 * order, and rebuilds all tiles whenever the manager emits tasksChanged. A double click hands the
 * tile's task to the controller's editTask, and selection changes are copied into each tile's
 * colours through setSelected. Tasks are found again only through the item widgets, so each lookup
 * goes through itemWidget.
 */
#include "TasksCollectionView.h"

#include "TaskView.h"
#include "TasksController.h"
#include "tasks/TasksManager.h"

TasksCollectionView::TasksCollectionView(TasksController *controller, QWidget *parent)
    : QListWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("tasksCollectionView"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSpacing(2);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *tile) {
        if (auto *view = qobject_cast<TaskView *>(itemWidget(tile))) {
            m_controller->editTask(view->task());
        }
    });
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // The signal does not say which rows changed, so every tile is updated to match its item's
        // state.
        for (int row = 0; row < count(); ++row) {
            if (auto *view = qobject_cast<TaskView *>(itemWidget(item(row)))) {
                view->setSelected(item(row)->isSelected());
            }
        }
    });
    connect(&TasksManager::sharedManager(), &TasksManager::tasksChanged, this, &TasksCollectionView::reloadTasks);
    reloadTasks();
}

Task *TasksCollectionView::selectedTask() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    // Single selection leaves at most one item, which last() returns.
    auto *view = qobject_cast<TaskView *>(itemWidget(selected.last()));
    return view ? view->task() : nullptr;
}

void TasksCollectionView::selectTask(const Task *task)
{
    // If no tile holds the task, the list is left with nothing selected.
    clearSelection();
    for (int row = 0; row < count(); ++row) {
        auto *view = qobject_cast<TaskView *>(itemWidget(item(row)));
        if (view && view->task() == task) {
            setCurrentRow(row);
            return;
        }
    }
}

void TasksCollectionView::reloadTasks()
{
    // The task is remembered before clear() destroys the tiles, and is reselected only if a new
    // tile holds the same pointer.
    const Task *selected = selectedTask();
    clear();
    for (Task *task : TasksManager::sharedManager().tasks()) {
        auto *tile = new QListWidgetItem(this);
        auto *view = new TaskView(task, this);
        // The item takes its height from the tile so the list reserves room for the whole widget.
        tile->setSizeHint(view->sizeHint());
        setItemWidget(tile, view);
    }
    if (selected) {
        selectTask(selected);
    }
}
