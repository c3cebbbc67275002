#pragma once

#include "Task.h"

#include <QList>
#include <QObject>
#include <QString>

// Posted after a save, to every program of the user, the saver included.
inline const QString NorviBackupTaskSettingsDidChange = QStringLiteral("NorviBackupTaskSettingsDidChange");
inline const QString NorviBackupTaskResultsDidChange = QStringLiteral("NorviBackupTaskResultsDidChange");

// The tasks of the user, kept in tasks.plist in the support folder. Every
// program holds one store; after one of them saves, all of them merge the file
// back, keeping their task objects for the names that are still there.
//
// The store owns its tasks. A task that leaves the list is deleted once control
// is back in the event loop, unless it is back in the list by then or someone
// took it over with setParent().
class TasksManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Task *> tasks READ tasks WRITE setTasks NOTIFY tasksChanged)

public:
    static TasksManager &sharedManager();

    // A copy of the list: changing it leaves the store alone.
    QList<Task *> tasks() const { return m_tasks; }
    // Takes ownership of every task in the list.
    void setTasks(const QList<Task *> &tasks);
    // List edits that observers of tasksChanged() hear; index -1 appends.
    void insertTask(Task *task, qsizetype index = -1);
    void removeTask(Task *task);

    // Exact, case-sensitive comparison.
    Task *taskWithName(const QString &name) const;

    // Path of tasks.plist; empty when there is no support folder.
    QString file() const;

    // Rebuilds the list from the file. With the name of a task notification,
    // tasks already in the list keep their objects and take only the settings
    // or only the results from the file. A missing or unreadable file gives
    // an empty list; the file itself is never touched.
    void loadTasks(const QString &notificationName = QString());
    // Writes every task's dictionary, in list order, atomically.
    void saveTasks();
    void saveTasksSettings();
    void saveTasksResults();

Q_SIGNALS:
    void tasksChanged();

private:
    TasksManager();

    QList<Task *> m_tasks;
};
