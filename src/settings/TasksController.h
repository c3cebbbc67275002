#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class LocalFilesModel;
class LocalTree;
class QPushButton;
class QWidget;
class SizeCounter;
#include "tasks/Task.h"
class TaskWindow;
class TasksCollectionView;

// The task tab: the tasks as tiles with add, edit, remove and "Backup now",
// and the two-step editor. The editor works on a copy of the task; the
// task store changes only when the copy is saved.
class TasksController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool computingSizeInfo READ computingSizeInfo NOTIFY computingSizeInfoChanged)
    Q_PROPERTY(QString sizeInfo READ sizeInfo NOTIFY sizeInfoChanged)

public:
    // The tab's widgets are made as children of parentWidget.
    explicit TasksController(QWidget *parentWidget);
    ~TasksController() override;

    // The tiles and their buttons.
    QWidget *tasksView() const { return m_tasksView; }
    TasksCollectionView *collectionView() const { return m_collectionView; }
    TaskWindow *taskWindow() const { return m_taskWindow; }
    SizeCounter *sizeCounter() const { return m_sizeCounter; }
    LocalTree *localTree() const { return m_localTree; }
    LocalFilesModel *filesModel() const { return m_filesModel; }

    // The task of the selected tile; none without one.
    Task *selectedTask() const;
    // The working copy; none while the editor is closed.
    Task *editedTask() const { return m_editedTask; }

    bool computingSizeInfo() const;
    QString sizeInfo() const;

    // The commands.
    void add();
    void edit();
    void editTask(Task *task);
    void remove();
    void nextStep();
    void previousStep();
    void changeSynchronizationMode(bool on);
    void save();
    void cancel();
    void computeSizeInfoInBackground();
    void stopComputingSizeInfo();
    // Lists the folder of the current row again (the folder holding a file);
    // without a current row, every loaded top-level folder.
    void reloadFiles();

Q_SIGNALS:
    // "Backup now" for the selected task: the window asks the service.
    void launchTaskRequested();
    void computingSizeInfoChanged();
    void sizeInfoChanged();

private:
    void updateButtons();

    QWidget *m_tasksView = nullptr;
    TasksCollectionView *m_collectionView = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_launchButton = nullptr;
    TaskWindow *m_taskWindow = nullptr;
    SizeCounter *m_sizeCounter = nullptr;
    LocalFilesModel *m_filesModel = nullptr;
    LocalTree *m_localTree = nullptr;
    // Owned while the editor is open; a saved new task goes to the store.
    Task *m_editedTask = nullptr;
    // The task the editor was opened on; none for a new one.
    QPointer<Task> m_originalTask;
};
