#pragma once

#include <QString>

// The account, the settings and the task list in one property-list file, as
// the settings program and "norvi export"/"norvi import" write and read it.
class ConfigurationTransfer
{
public:
    enum class ImportResult {
        Imported,
        // The settings were taken; the file's task list did not read, so the
        // tasks stayed as they were.
        ImportedKeepingTasks,
        // Missing, unreadable, or no exported configuration: nothing changed.
        NotAConfiguration,
    };

    // Owner-only (the file holds the password and the PIN code), atomically.
    static bool exportToFile(const QString &file);
    // Takes the file's settings (those it lacks go back to their defaults) and
    // its task list, and announces the tasks to the other programs.
    static ImportResult importFromFile(const QString &file);

private:
    ConfigurationTransfer() = delete;
};
