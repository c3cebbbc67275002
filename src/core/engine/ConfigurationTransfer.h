#pragma once

#include <QString>
#include <QVariantMap>

// A whole configuration as one property-list dictionary, for "norvi export"
// and "norvi import": the preferences' exported keys, and under "Tasks" the
// bytes of the task list file.
namespace ConfigurationTransfer {

// The preferences' keys that have a value, and the task list file's bytes
// when it can be read.
QVariantMap exportConfiguration();
// Takes the preferences' keys (removing those the configuration lacks), then
// replaces the task list file with the bytes under "Tasks" when they are a
// task list, and reloads the tasks.
void importConfiguration(const QVariantMap &configuration);

// The configuration in a file, as the command line and the settings program
// write and read it: owner-only (it holds the password and the PIN code),
// written atomically.
bool exportToFile(const QString &file);

enum class ImportResult {
    Imported,
    // The settings were taken; the file's task list did not read, so the
    // tasks stayed as they were.
    ImportedKeepingTasks,
    // Missing, unreadable, or no exported configuration: nothing changed.
    NotAConfiguration,
    // A task of the file has a name no task may have (`badName`, refused for
    // `problem`): nothing changed.
    BadTaskName,
};
// Imports the file's configuration and announces the tasks to the other
// programs; anything but an exported configuration changes nothing.
ImportResult importFromFile(const QString &file, QString *badName = nullptr, QString *problem = nullptr);

} // namespace ConfigurationTransfer
