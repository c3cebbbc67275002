#pragma once

#include "Task.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Posted after a save, to every program of the user, the saver included.
inline const QString NorviBackupTaskSettingsDidChange = QStringLiteral("NorviBackupTaskSettingsDidChange");
inline const QString NorviBackupTaskResultsDidChange = QStringLiteral("NorviBackupTaskResultsDidChange");

// The tasks of the user, kept in tasks.plist in the support folder. Every
// program holds one store; after one of them saves, all of them merge the file
// back, keeping their task objects for the names that are still there.
//
// Several programs save the file at once. A save never writes this program's
// list back whole: under the shared lock it reads the file again and applies
// only what this program changed since it last read or wrote each task (tasks
// added, tasks removed, and per task the keys whose value changed), so the
// changes of the other programs stay.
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

    // Why a task cannot take the name: another task has it.
    static QString nameTakenMessage(const QString &name);

    // Path of tasks.plist; empty when there is no support folder.
    QString file() const;

    // Rebuilds the list from the file. With the name of a task notification,
    // tasks already in the list keep their objects and take only the settings
    // or only the results from the file. A missing file gives an empty list;
    // one that does not read is kept aside (fileKeptAside()) and gives an
    // empty list too.
    void loadTasks(const QString &notificationName = QString());
    // Merges this program's changes into the file, atomically. False, with
    // the reason on stderr, when the file could not be written, or when a
    // task added or renamed here would share its name with one another
    // program stored meanwhile; the file then stays as it was.
    bool saveTasks();
    // The same, then announced to every program.
    bool saveTasksSettings();
    bool saveTasksResults();
    // Replaces the file with the bytes of a task list (an import), keeping a
    // file that does not read aside first. Loads nothing.
    bool replaceFile(const QByteArray &bytes);

Q_SIGNALS:
    void tasksChanged();
    // A task list that did not read was moved to keptPath; the user has been
    // told on stderr, a desktop program may tell it once more its own way.
    void fileKeptAside(const QString &keptPath);

private:
    TasksManager();

    // Replaces the list without touching the records of what the file held.
    void replaceTasks(const QList<Task *> &tasks);
    // The entries of the file, read under the lock; empty when it is missing
    // or was kept aside (damaged then says so).
    QVariantList readEntries(bool *damaged);
    QVariantList mergedEntries(QVariantList entries) const;

    QList<Task *> m_tasks;
    // Each listed task's dictionary as the file last held it for this
    // program; a task without one was added here.
    QHash<const Task *, QVariantMap> m_bases;
    // Tasks removed here since the last save, as the file last held them.
    QList<QVariantMap> m_removed;
};
