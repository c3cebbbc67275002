#include "TasksManager.h"

#include "platform/ApplicationAdditions.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"

#include <QPointer>

#include <algorithm>

TasksManager &TasksManager::sharedManager()
{
    // Never destroyed: tasks may still be referenced while the program exits.
    static auto *manager = new TasksManager;
    return *manager;
}

TasksManager::TasksManager()
{
    loadTasks();
    connect(&DistributedNotificationCenter::defaultCenter(), &DistributedNotificationCenter::notificationPosted, this,
            [this](const QString &name, const QString &) {
                if (name == NorviBackupTaskSettingsDidChange || name == NorviBackupTaskResultsDidChange) {
                    loadTasks(name);
                }
            });
}

void TasksManager::setTasks(const QList<Task *> &tasks)
{
    const QList<Task *> previous = m_tasks;
    m_tasks.clear();
    for (Task *task : tasks) {
        if (task) {
            task->setParent(this);
            m_tasks.append(task);
        }
    }
    for (Task *task : previous) {
        if (m_tasks.contains(task)) {
            continue;
        }
        // Later, so that whoever still holds the task for the rest of this
        // event can finish with it.
        QMetaObject::invokeMethod(
            this,
            [this, task = QPointer<Task>(task)] {
                if (task && task->parent() == this && !m_tasks.contains(task.data())) {
                    delete task.data();
                }
            },
            Qt::QueuedConnection);
    }
    Q_EMIT tasksChanged();
}

void TasksManager::insertTask(Task *task, qsizetype index)
{
    QList<Task *> tasks = m_tasks;
    if (index < 0 || index > tasks.size()) {
        index = tasks.size();
    }
    tasks.insert(index, task);
    setTasks(tasks);
}

void TasksManager::removeTask(Task *task)
{
    QList<Task *> tasks = m_tasks;
    tasks.removeAll(task);
    setTasks(tasks);
}

Task *TasksManager::taskWithName(const QString &name) const
{
    for (Task *task : m_tasks) {
        if (task->name() == name) {
            return task;
        }
    }
    return nullptr;
}

QString TasksManager::file() const
{
    const QString support = ApplicationAdditions::supportDirectory();
    return support.isEmpty() ? QString() : support + QStringLiteral("/tasks.plist");
}

void TasksManager::loadTasks(const QString &notificationName)
{
    const QVariant root = PropertyList::readFile(file());
    const QVariantList entries = root.typeId() == QMetaType::QVariantList ? root.toList() : QVariantList();

    QList<Task *> tasks;
    QList<Task *> merged;
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        auto *loaded = new Task(entry.toMap());
        // One object per entry: with two entries of one name (a hand-edited
        // file) the second must not take the object of the first again.
        Task *existing = nullptr;
        if (!notificationName.isNull()) {
            const QString name = loaded->name();
            const auto found = std::find_if(m_tasks.cbegin(), m_tasks.cend(),
                                            [&](Task *task) { return task->name() == name && !merged.contains(task); });
            existing = found != m_tasks.cend() ? *found : nullptr;
        }
        if (existing) {
            if (notificationName == NorviBackupTaskSettingsDidChange) {
                existing->importSettingsFromTask(loaded);
            } else if (notificationName == NorviBackupTaskResultsDidChange) {
                existing->importResultsFromTask(loaded);
            }
            merged.append(existing);
            tasks.append(existing);
            delete loaded;
        } else {
            tasks.append(loaded);
        }
    }
    setTasks(tasks);
}

void TasksManager::saveTasks()
{
    const QString path = file();
    if (path.isEmpty()) {
        return;
    }
    QVariantList dictionaries;
    dictionaries.reserve(m_tasks.size());
    for (const Task *task : std::as_const(m_tasks)) {
        dictionaries.append(task->dictionary());
    }
    // A failed write leaves the previous file in place; nobody is told, as
    // with every save of the task list.
    PropertyList::writeFile(path, dictionaries);
}

void TasksManager::saveTasksSettings()
{
    saveTasks();
    DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupTaskSettingsDidChange);
}

void TasksManager::saveTasksResults()
{
    saveTasks();
    DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupTaskResultsDidChange);
}
