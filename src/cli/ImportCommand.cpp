/*
 * Reads a property-list file and accepts it only if its root is a dictionary holding at least one
 * known key. It warns when the task list inside cannot be read, then passes the whole dictionary
 * to ConfigurationTransfer and saves the task store. Finally it reports the account and the number
 * of tasks now in place.
 */
#include "ImportCommand.h"

#include "Console.h"
#include "engine/ConfigurationTransfer.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QCommandLineParser>
#include <QFileInfo>

QString ImportCommand::summary() const
{
    return localized("Takes the account, the settings and the tasks from an exported file.");
}

int ImportCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, name(),
                                localized("Replaces the account, the settings and the task list with those of a file "
                                          "written by 'norvi export' or the settings program. Settings the file "
                                          "lacks go back to their defaults; without a task list in the file the "
                                          "tasks stay as they are."),
                                {{QStringLiteral("FILE"), localized("The exported file.")}}, arguments)) {
        return *done;
    }
    const QString file = parser.positionalArguments().constFirst();
    // A missing path or a directory stops here, before anything is read or changed.
    if (!QFileInfo(file).isFile()) {
        console().error(localized("There is no file %1.").arg(file));
        return Failure;
    }
    const QVariant root = PropertyList::readFile(file);
    const QVariantMap configuration = root.toMap();
    // A root that is not a dictionary gives an empty map, so the key test below cannot pass
    // either. For example, a file holding a list ends in Failure.
    bool isConfiguration = root.typeId() == QMetaType::QVariantMap && configuration.contains(Tasks);
    // One preferences key is enough; a dictionary holding only the account key counts as a
    // configuration.
    for (const QString &key : PreferencesManager::keys()) {
        isConfiguration = isConfiguration || configuration.contains(key);
    }
    // Importing anything else would wipe the account for nothing.
    if (!isConfiguration) {
        console().error(localized("%1 is not an exported norvi configuration; nothing is changed.").arg(file));
        return Failure;
    }
    const QVariant tasks = configuration.value(Tasks);
    // The task list is stored as bytes that hold a nested property list, and that list's root must
    // be a list.
    const bool tasksReadable = tasks.typeId() == QMetaType::QByteArray &&
                               PropertyList::read(tasks.toByteArray()).typeId() == QMetaType::QVariantList;
    // This is only a warning and the import goes on. A file with no Tasks key gets no warning.
    if (configuration.contains(Tasks) && !tasksReadable) {
        console().warning(localized("The task list in %1 is damaged; the current tasks are kept.").arg(file));
    }

    ConfigurationTransfer::importConfiguration(configuration);
    TasksManager &store = TasksManager::sharedManager();
    // The import reloads this program's tasks only; the save announces them
    // to a running service as well.
    store.saveTasksSettings();
    const QString account = PreferencesManager::sharedManager().account();
    // An empty account is shown as "none". The task count is read after the save.
    console().out() << localized("Imported the configuration from %1: account %2, %3 tasks.")
                           .arg(file, account.isEmpty() ? localized("none") : account)
                           .arg(store.tasks().size())
                    << Qt::endl;
    return Success;
}
