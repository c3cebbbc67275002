#include "TasksManager.h"

#include "platform/ApplicationAdditions.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileLock.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/SharedFile.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

bool isTaskList(const QByteArray &bytes)
{
    return bytes.trimmed().isEmpty() || PropertyList::read(bytes).typeId() == QMetaType::QVariantList;
}

// Equal as the file would hold them: a list of strings and a string list, or
// a date and the same date to the millisecond, are one value there.
bool sameValue(const QVariantMap &a, const QVariantMap &b, const QString &key)
{
    const auto inA = a.constFind(key);
    const auto inB = b.constFind(key);
    if ((inA == a.cend()) != (inB == b.cend())) {
        return false;
    }
    return inA == a.cend() || inA.value() == inB.value() ||
           PropertyList::writeXml(inA.value()) == PropertyList::writeXml(inB.value());
}

QSet<QString> allKeys(std::initializer_list<const QVariantMap *> maps)
{
    QSet<QString> keys;
    for (const QVariantMap *map : maps) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            keys.insert(it.key());
        }
    }
    return keys;
}

// The entry of the file with this program's changes since base applied.
QVariantMap withChanges(QVariantMap entry, const QVariantMap &base, const QVariantMap &current)
{
    for (const QString &key : allKeys({&base, &current})) {
        if (sameValue(base, current, key)) {
            continue;
        }
        const auto value = current.constFind(key);
        if (!base.contains(key)) {
            // New here, and maybe only a default a getter filled in: a value
            // another program stored in the meantime wins over it.
            if (!entry.contains(key)) {
                entry.insert(key, value.value());
            }
        } else if (value != current.cend()) {
            entry.insert(key, value.value());
        } else {
            entry.remove(key);
        }
    }
    return entry;
}

// What the file holds for a task, as far as this program has taken it in:
// the stored value where the task holds it too, the earlier base elsewhere.
QVariantMap rebased(const QVariantMap &base, const QVariantMap &current, const QVariantMap &stored)
{
    QVariantMap result;
    for (const QString &key : allKeys({&base, &current, &stored})) {
        if (sameValue(current, stored, key)) {
            if (stored.contains(key)) {
                result.insert(key, stored.value(key));
            }
        } else if (base.contains(key)) {
            result.insert(key, base.value(key));
        }
    }
    return result;
}

// Atomically, or false with the reason on stderr and the old file as it was.
bool writeTaskList(const QString &path, const QByteArray &bytes, QString error)
{
    if (bytes.isEmpty() || !SharedFile::writeAtomically(path, bytes, 0600, &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(localized("The task list could not be saved: %1.").arg(error)));
        return false;
    }
    return true;
}

// The first name the merged list holds more often than the file did: a task
// this program added or renamed while another program gave its name to one.
QString nameTakenTwice(const QVariantList &stored, const QVariantList &merged)
{
    QHash<QString, int> storedCounts;
    for (const QVariant &entry : stored) {
        ++storedCounts[entry.toMap().value(TaskName).toString()];
    }
    QHash<QString, int> mergedCounts;
    for (const QVariant &entry : merged) {
        const QString name = entry.toMap().value(TaskName).toString();
        if (++mergedCounts[name] > std::max(1, storedCounts.value(name))) {
            return name;
        }
    }
    return {};
}

qsizetype entryNamed(const QVariantList &entries, const QList<bool> &taken, const QString &name)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!taken.at(i) && entries.at(i).typeId() == QMetaType::QVariantMap &&
            entries.at(i).toMap().value(TaskName).toString() == name) {
            return i;
        }
    }
    return -1;
}

} // namespace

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
    for (const Task *task : std::as_const(m_tasks)) {
        if (!tasks.contains(task) && m_bases.contains(task)) {
            m_removed.append(m_bases.take(task));
        }
    }
    replaceTasks(tasks);
}

void TasksManager::replaceTasks(const QList<Task *> &tasks)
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

QString TasksManager::nameTakenMessage(const QString &name)
{
    return localized("A task named %1 exists already; remove it first or choose another name.").arg(name);
}

QString TasksManager::file() const
{
    const QString support = ApplicationAdditions::supportDirectory();
    return support.isEmpty() ? QString() : support + QStringLiteral("/tasks.plist");
}

QVariantList TasksManager::readEntries(bool *damaged)
{
    const QString path = file();
    if (path.isEmpty()) {
        return {};
    }
    const std::lock_guard lock(FileLock::stores());
    SharedFile shared(path, isTaskList, QStringLiteral("unreadable"));
    const QByteArray bytes = shared.read();
    *damaged = !shared.keptAside().isEmpty();
    if (*damaged) {
        Q_EMIT fileKeptAside(shared.keptAside());
    }
    return PropertyList::read(bytes).toList();
}

void TasksManager::loadTasks(const QString &notificationName)
{
    bool damaged = false;
    const QVariantList entries = readEntries(&damaged);

    QList<Task *> tasks;
    QList<Task *> merged;
    QHash<const Task *, QVariantMap> bases;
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
            bases.insert(existing, rebased(m_bases.value(existing), existing->dictionary(), entry.toMap()));
            merged.append(existing);
            tasks.append(existing);
            delete loaded;
        } else {
            // What the task made of the entry (its next run, say) is not a
            // change of this program's.
            bases.insert(loaded, loaded->dictionary());
            tasks.append(loaded);
        }
    }
    m_bases = bases;
    m_removed.clear();
    replaceTasks(tasks);
}

QVariantList TasksManager::mergedEntries(QVariantList entries) const
{
    QList<bool> taken(entries.size(), false);
    for (const QVariantMap &removed : m_removed) {
        const qsizetype found = entryNamed(entries, taken, removed.value(TaskName).toString());
        if (found >= 0) {
            entries.removeAt(found);
            taken.removeAt(found);
        }
    }
    // Added tasks go after the entry of the task they follow here.
    qsizetype next = 0;
    for (const Task *task : m_tasks) {
        const auto base = m_bases.constFind(task);
        if (base == m_bases.cend()) {
            entries.insert(next, task->dictionary());
            taken.insert(next, true);
            ++next;
            continue;
        }
        const qsizetype found = entryNamed(entries, taken, base.value().value(TaskName).toString());
        if (found < 0) {
            // Another program removed it since; that removal stands.
            continue;
        }
        entries[found] = withChanges(entries.at(found).toMap(), base.value(), task->dictionary());
        taken[found] = true;
        next = found + 1;
    }
    return entries;
}

bool TasksManager::saveTasks()
{
    const QString path = file();
    if (path.isEmpty()) {
        return false;
    }
    const std::lock_guard lock(FileLock::stores());
    bool damaged = false;
    const QVariantList entries = readEntries(&damaged);
    QVariantList written;
    if (damaged) {
        // Nothing left to merge with: this program's list is the best copy.
        for (const Task *task : std::as_const(m_tasks)) {
            written.append(task->dictionary());
        }
    } else {
        written = mergedEntries(entries);
        if (const QString name = nameTakenTwice(entries, written); !name.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(nameTakenMessage(name)));
            return false;
        }
    }
    QString error;
    const QByteArray bytes = PropertyList::writeXml(written, &error);
    if (!writeTaskList(path, bytes, error)) {
        return false;
    }
    // Each task now stands where the file stands for it.
    QList<bool> taken(written.size(), false);
    for (const Task *task : std::as_const(m_tasks)) {
        const qsizetype found = entryNamed(written, taken, task->dictionary().value(TaskName).toString());
        if (found >= 0) {
            taken[found] = true;
            m_bases.insert(task, rebased(m_bases.value(task), task->dictionary(), written.at(found).toMap()));
        }
    }
    m_removed.clear();
    return true;
}

bool TasksManager::replaceFile(const QByteArray &bytes)
{
    const QString path = file();
    if (path.isEmpty()) {
        return false;
    }
    const std::lock_guard lock(FileLock::stores());
    bool damaged = false;
    readEntries(&damaged);
    return writeTaskList(path, bytes, QString());
}

bool TasksManager::saveTasksSettings()
{
    if (!saveTasks()) {
        return false;
    }
    DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupTaskSettingsDidChange);
    return true;
}

bool TasksManager::saveTasksResults()
{
    if (!saveTasks()) {
        return false;
    }
    DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupTaskResultsDidChange);
    return true;
}
