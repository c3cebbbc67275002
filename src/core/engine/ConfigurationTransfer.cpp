#include "ConfigurationTransfer.h"

#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QFile>

namespace ConfigurationTransfer {

QVariantMap exportConfiguration()
{
    QVariantMap configuration = PreferencesManager::sharedManager().exportPreferences();
    const QString tasksFile = TasksManager::sharedManager().file();
    QFile file(tasksFile);
    if (!tasksFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
        configuration.insert(Tasks, file.readAll());
    }
    return configuration;
}

void importConfiguration(const QVariantMap &configuration)
{
    PreferencesManager::sharedManager().importPreferences(configuration);

    TasksManager &tasksManager = TasksManager::sharedManager();
    const QVariant tasks = configuration.value(Tasks);
    // Only a real task list replaces the user's one: damaged bytes in the
    // imported file must not cost the user every task.
    if (tasks.typeId() == QMetaType::QByteArray &&
        PropertyList::read(tasks.toByteArray()).typeId() == QMetaType::QVariantList) {
        tasksManager.replaceFile(tasks.toByteArray());
    } else if (configuration.contains(Tasks)) {
        qWarning("The imported task list is not a task list; the current one is kept");
    }
    tasksManager.loadTasks();
}

bool exportToFile(const QString &file)
{
    return PropertyList::writeFile(file, exportConfiguration(), 0600);
}

ImportResult importFromFile(const QString &file, QString *badName, QString *problem)
{
    const QVariant root = PropertyList::readFile(file);
    const QVariantMap configuration = root.toMap();
    bool isConfiguration = root.typeId() == QMetaType::QVariantMap && configuration.contains(Tasks);
    for (const QString &key : PreferencesManager::keys()) {
        isConfiguration = isConfiguration || configuration.contains(key);
    }
    // Importing anything else would wipe the account for nothing.
    if (root.typeId() != QMetaType::QVariantMap || !isConfiguration) {
        return ImportResult::NotAConfiguration;
    }
    const QVariant tasks = configuration.value(Tasks);
    const bool tasksReadable = tasks.typeId() == QMetaType::QByteArray &&
                               PropertyList::read(tasks.toByteArray()).typeId() == QMetaType::QVariantList;
    if (tasksReadable) {
        // A name that would lead a task out of its own stored folder is
        // refused here as it is everywhere else a name is set.
        for (const QVariant &entry : PropertyList::read(tasks.toByteArray()).toList()) {
            const QString taskName = entry.toMap().value(TaskName).toString();
            if (const QString refusal = Task::nameProblem(taskName); !refusal.isEmpty()) {
                if (badName) {
                    *badName = taskName;
                }
                if (problem) {
                    *problem = refusal;
                }
                return ImportResult::BadTaskName;
            }
        }
    }
    importConfiguration(configuration);
    // The import reloads this program's tasks only; the save announces them
    // to a running service as well.
    TasksManager::sharedManager().saveTasksSettings();
    return configuration.contains(Tasks) && !tasksReadable ? ImportResult::ImportedKeepingTasks
                                                           : ImportResult::Imported;
}

} // namespace ConfigurationTransfer
