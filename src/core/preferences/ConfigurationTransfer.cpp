/*
 * Moves the transferable preferences to and from a property-list file. Export writes
 * PreferencesManager's exported map with owner-only mode. Import checks that the root looks like
 * an exported configuration, hands the map to PreferencesManager, saves the task settings, and
 * reports whether the file's task list could be read.
 */
#include "ConfigurationTransfer.h"

#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

bool ConfigurationTransfer::exportToFile(const QString &file)
{
    return PropertyList::writeFile(file, PreferencesManager::sharedManager().exportPreferences(), 0600);
}

ConfigurationTransfer::ImportResult ConfigurationTransfer::importFromFile(const QString &file)
{
    const QVariant root = PropertyList::readFile(file);
    const QVariantMap configuration = root.toMap();
    // A dictionary counts only if it holds Tasks or at least one preference key; an empty
    // dictionary is rejected.
    bool isConfiguration = root.typeId() == QMetaType::QVariantMap && configuration.contains(Tasks);
    for (const QString &key : PreferencesManager::keys()) {
        isConfiguration = isConfiguration || configuration.contains(key);
    }
    // Importing anything else would wipe the account for nothing.
    if (root.typeId() != QMetaType::QVariantMap || !isConfiguration) {
        return ImportResult::NotAConfiguration;
    }
    const QVariant tasks = configuration.value(Tasks);
    // The task list is itself a property list stored as bytes inside the file, and it is usable
    // only if it decodes to a list.
    const bool tasksReadable = tasks.typeId() == QMetaType::QByteArray &&
                               PropertyList::read(tasks.toByteArray()).typeId() == QMetaType::QVariantList;
    PreferencesManager::sharedManager().importPreferences(configuration);
    // The import reloads this program's tasks only; the save announces them
    // to a running service as well.
    TasksManager::sharedManager().saveTasksSettings();
    // A file without a Tasks entry reports Imported.
    return configuration.contains(Tasks) && !tasksReadable ? ImportResult::ImportedKeepingTasks
                                                           : ImportResult::Imported;
}
