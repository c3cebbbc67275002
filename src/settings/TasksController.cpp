/*
 * Builds the task tab's list and buttons and wires together the two-step TaskWindow, the size
 * counter, the file model and the local tree. editTask opens the editor on a heap copy made from
 * the task's dictionary; step two and the file model edit only that copy. The store changes in
 * save, which either imports the copy into the original task or inserts the copy itself as a new
 * task, and in remove. cancel ends every edit, including a saved one: it stops counting, detaches
 * the views, deletes the copy if still owned and hides the window.
 */
#include "TasksController.h"

#include "LocalFilesModel.h"
#include "LocalTree.h"
#include "SizeCounter.h"
#include "TaskStepOneView.h"
#include "TaskStepTwoView.h"
#include "TaskWindow.h"
#include "TasksCollectionView.h"
#include "WindowAdditions.h"
#include "dialogs/Panels.h"
#include "files/FilesOutlineView.h"
#include "platform/Localization.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QAction>
#include <QDir>

#include <functional>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TasksController::TasksController(QWidget *parentWidget) : QObject(parentWidget)
{
    m_tasksView = new QWidget(parentWidget);
    m_collectionView = new TasksCollectionView(this, m_tasksView);
    auto *addButton = new QPushButton(localized("&Add..."), m_tasksView);
    addButton->setObjectName(QStringLiteral("addTaskButton"));
    connect(addButton, &QPushButton::clicked, this, &TasksController::add);
    m_editButton = new QPushButton(localized("&Edit..."), m_tasksView);
    m_editButton->setObjectName(QStringLiteral("editTaskButton"));
    connect(m_editButton, &QPushButton::clicked, this, &TasksController::edit);
    m_removeButton = new QPushButton(localized("&Remove"), m_tasksView);
    m_removeButton->setObjectName(QStringLiteral("removeTaskButton"));
    connect(m_removeButton, &QPushButton::clicked, this, &TasksController::remove);
    m_launchButton = new QPushButton(localized("Backup &now"), m_tasksView);
    m_launchButton->setObjectName(QStringLiteral("launchTaskButton"));
    connect(m_launchButton, &QPushButton::clicked, this, &TasksController::launchTaskRequested);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(m_launchButton);
    auto *layout = new QVBoxLayout(m_tasksView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_collectionView, 1);
    layout->addLayout(buttons);
    // Edit, remove and "Backup now" need a selected tile; updateButtons sets them for the current
    // selection now and on every change.
    connect(m_collectionView, &QListWidget::itemSelectionChanged, this, &TasksController::updateButtons);
    updateButtons();

    m_taskWindow = new TaskWindow(parentWidget);
    m_sizeCounter = new SizeCounter(this);
    m_filesModel = new LocalFilesModel(this);
    m_localTree = new LocalTree(m_filesModel, this);
    TaskStepOneView *stepOne = m_taskWindow->stepOneView();
    TaskStepTwoView *stepTwo = m_taskWindow->stepTwoView();
    stepOne->filesView()->setModel(m_filesModel);
    // Children load lazily: expanding a node whose children() is null starts a background load,
    // while a node already loaded is left as it is.
    connect(stepOne->filesView(), &QTreeView::expanded, this, [this](const QModelIndex &index) {
        FileNode *node = m_filesModel->nodeForIndex(index);
        if (node && !node->children()) {
            m_localTree->loadChildrenOfNodeInBackground(node);
        }
    });
    // The chosen items are in sight: folders holding some of them open.
    connect(m_localTree, &LocalTree::rootNodesCreated, this, [this] {
        // The walk goes on only through nodes with state -1 and loaded children, e.g. a root with
        // state -1 whose child also has -1 is opened along with that child; any other state stops
        // there. [&] lets the lambda call itself by reference, valid because it lives until the
        // loop ends.
        const std::function<void(FileNode *)> expandMixed = [&](FileNode *node) {
            if (node->state() != -1 || !node->children()) {
                return;
            }
            m_taskWindow->stepOneView()->filesView()->expand(m_filesModel->indexForNode(node));
            for (const std::shared_ptr<FileNode> &child : *node->children()) {
                expandMixed(child.get());
            }
        };
        for (const std::shared_ptr<FileNode> &root : m_filesModel->rootNodes()) {
            expandMixed(root.get());
        }
    });
    // Only a click changes the task's paths: a stored path that is not in
    // the tree (an unplugged disk) stays until then.
    connect(m_filesModel, &LocalFilesModel::selectionChangedByUser, this, [this] {
        // With the editor closed there is no copy, and the user's changes to the model are
        // ignored.
        if (m_editedTask) {
            m_editedTask->setPaths(m_filesModel->selectedPaths());
        }
    });
    connect(stepOne->nextButton(), &QPushButton::clicked, this, &TasksController::nextStep);
    connect(stepOne->cancelButton(), &QPushButton::clicked, this, &TasksController::cancel);
    connect(stepOne->countButton(), &QPushButton::clicked, this, &TasksController::computeSizeInfoInBackground);
    connect(stepOne->stopCountButton(), &QPushButton::clicked, this, &TasksController::stopComputingSizeInfo);
    connect(stepOne->reloadAction(), &QAction::triggered, this, &TasksController::reloadFiles);
    connect(stepTwo->backButton(), &QPushButton::clicked, this, &TasksController::previousStep);
    connect(stepTwo->cancelButton(), &QPushButton::clicked, this, &TasksController::cancel);
    connect(stepTwo->saveButton(), &QPushButton::clicked, this, &TasksController::save);
    connect(stepTwo, &TaskStepTwoView::synchronizationModeChanged, this, &TasksController::changeSynchronizationMode);
    // Closing the window is a cancel.
    connect(m_taskWindow, &QDialog::rejected, this, &TasksController::cancel);
    // Counter changes reach step one's field and are re-emitted as the controller's own property
    // notifications.
    connect(m_sizeCounter, &SizeCounter::sizeInfoChanged, this, [this] {
        m_taskWindow->stepOneView()->sizeInfoField()->setText(m_sizeCounter->sizeInfo());
        Q_EMIT sizeInfoChanged();
    });
    connect(m_sizeCounter, &SizeCounter::computingSizeInfoChanged, this, [this] {
        m_taskWindow->stepOneView()->setComputingSizeInfo(m_sizeCounter->computingSizeInfo());
        Q_EMIT computingSizeInfoChanged();
    });
}

TasksController::~TasksController()
{
    // Only the working copy is owned; deleting a null pointer does nothing.
    delete m_editedTask;
}

Task *TasksController::selectedTask() const
{
    return m_collectionView->selectedTask();
}

bool TasksController::computingSizeInfo() const
{
    return m_sizeCounter->computingSizeInfo();
}

QString TasksController::sizeInfo() const
{
    return m_sizeCounter->sizeInfo();
}

void TasksController::updateButtons()
{
    const bool selected = selectedTask() != nullptr;
    m_editButton->setEnabled(selected);
    m_removeButton->setEnabled(selected);
    m_launchButton->setEnabled(selected);
}

void TasksController::add()
{
    m_collectionView->clearSelection();
    // The new task is only a source for editTask's copy and is deleted when add returns, so it
    // never enters the store; save inserts the copy instead.
    std::unique_ptr<Task> task(Task::withName());
    editTask(task.get());
}

void TasksController::edit()
{
    if (Task *task = selectedTask()) {
        editTask(task);
    }
}

void TasksController::editTask(Task *task)
{
    // Refused while an edit is open, so a second request cannot replace the copy in use.
    if (!task || m_editedTask) {
        return;
    }
    // A task missing from the store, such as add's, gets no original, which makes save insert the
    // copy.
    m_originalTask = TasksManager::sharedManager().tasks().contains(task) ? task : nullptr;
    if (m_originalTask) {
        m_collectionView->selectTask(task);
    }
    m_editedTask = new Task(task->dictionary());
    m_taskWindow->stepTwoView()->setTask(m_editedTask);
    m_filesModel->setTask(m_editedTask);
    // Root nodes for the stored paths are built in the background; rootNodesCreated then opens
    // folders along the way.
    m_localTree->createRootNodesInBackground(m_editedTask->paths());
    // Clears the size shown for a previous edit.
    m_taskWindow->stepOneView()->sizeInfoField()->clear();
    m_taskWindow->showStepOne();
    // Modal, without a nested event loop: save() or cancel() close it.
    m_taskWindow->open();
}

void TasksController::remove()
{
    Task *task = selectedTask();
    if (!task) {
        return;
    }
    const QString answer =
        Panels::runAlert(m_tasksView, localized("Warning"), localized("Are you sure you want to delete selected task ?"),
                         {localized("OK"), localized("Cancel")});
    // Only an answer equal to the localized "OK" removes; the removal is then written to settings
    // at once.
    if (answer != localized("OK")) {
        return;
    }
    TasksManager &store = TasksManager::sharedManager();
    store.removeTask(task);
    store.saveTasksSettings();
}

void TasksController::nextStep()
{
    // Step two is reached only with at least one chosen path; otherwise a beep and step one stays.
    if (!m_editedTask || m_editedTask->paths().isEmpty()) {
        Panels::beep();
        return;
    }
    m_taskWindow->slideTo(m_taskWindow->stepTwoView(), WindowAdditions::Next);
}

void TasksController::previousStep()
{
    m_taskWindow->slideTo(m_taskWindow->stepOneView(), WindowAdditions::Previous);
}

void TasksController::changeSynchronizationMode(bool on)
{
    // Only turning the option on asks for confirmation; turning it off, or a closed editor, does
    // nothing.
    if (!on || !m_editedTask) {
        return;
    }
    const QString answer = Panels::runAlert(
        m_taskWindow, localized("Warning"),
        localized("Synchronization will automatically delete files on your backup account that don't exist anymore "
                  "on your Mac (source)."),
        {localized("OK"), localized("Cancel")});
    if (answer != localized("OK")) {
        // Declined: the copy's option goes back off and updateFields makes the checkbox show it
        // again.
        m_editedTask->setSyncTaskAfterBackup(false);
        m_taskWindow->stepTwoView()->updateFields();
    }
}

void TasksController::save()
{
    if (!m_editedTask) {
        return;
    }
    // A field being typed in gives its value first.
    if (QWidget *focused = m_taskWindow->focusWidget()) {
        focused->clearFocus();
    }
    TaskStepTwoView *stepTwo = m_taskWindow->stepTwoView();
    // Days are read from the cells only here; a period that uses neither list clears both, e.g. a
    // weekly task with Monday and Friday ticked stores {1, 5} and no month days.
    m_editedTask->setWeekDays(m_editedTask->isWeekly() ? stepTwo->selectedWeekDays() : QList<int>());
    m_editedTask->setMonthDays(m_editedTask->isMonthly() ? stepTwo->selectedMonthDays() : QList<int>());
    // A weekly or monthly task without a single day is not saved: a beep, and the editor stays
    // open.
    if ((m_editedTask->isWeekly() && m_editedTask->weekDays().isEmpty()) ||
        (m_editedTask->isMonthly() && m_editedTask->monthDays().isEmpty())) {
        Panels::beep();
        return;
    }
    TasksManager &store = TasksManager::sharedManager();
    Task *saved = m_originalTask;
    // An edited task keeps its object, which the store and tiles still hold, and takes the copy's
    // settings; a new task is the copy itself, and clearing m_editedTask keeps cancel from
    // deleting it.
    if (saved) {
        saved->importSettingsFromTask(m_editedTask);
    } else {
        saved = std::exchange(m_editedTask, nullptr);
        store.insertTask(saved);
    }
    store.saveTasksSettings();
    m_collectionView->selectTask(saved);
    // Closes the editor and releases whatever copy is still owned.
    cancel();
}

void TasksController::cancel()
{
    m_sizeCounter->stopComputingSizeInfo();
    // The views are detached before the copy is deleted, so none of them points at freed memory.
    m_taskWindow->stepTwoView()->setTask(nullptr);
    m_filesModel->setTask(nullptr);
    delete std::exchange(m_editedTask, nullptr);
    m_originalTask = nullptr;
    // cancel is also the handler of rejected, so the window may already be hidden when this runs.
    if (m_taskWindow->isVisible()) {
        m_taskWindow->hide();
    }
}

void TasksController::computeSizeInfoInBackground()
{
    // One count at a time, and only while editing.
    if (!m_editedTask || m_sizeCounter->computingSizeInfo()) {
        return;
    }
    // A copy of the choice: edits made meanwhile do not disturb the count.
    m_sizeCounter->computeSizeInfo({m_editedTask->paths(), m_editedTask->excludeFileExtensions(),
                                    m_editedTask->fileExtensionsExcluded(), QDir::homePath()});
}

void TasksController::stopComputingSizeInfo()
{
    m_sizeCounter->stopComputingSizeInfo();
}

void TasksController::reloadFiles()
{
    // Without a selected node only roots with loaded children are reloaded, since unloaded ones
    // load on expansion; a selected file reloads its parent folder.
    FileNode *node = m_taskWindow->stepOneView()->filesView()->lastSelectedNode();
    if (!node) {
        for (const std::shared_ptr<FileNode> &root : m_filesModel->rootNodes()) {
            if (root->children()) {
                m_localTree->reloadNodeInBackground(root.get());
            }
        }
        return;
    }
    m_localTree->reloadNodeInBackground(node->isDirectory() ? node : node->parent());
}
