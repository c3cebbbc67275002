#include "ConfigurationTransfer.h"

#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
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

} // namespace ConfigurationTransfer
