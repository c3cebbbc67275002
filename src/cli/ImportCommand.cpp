#include "ImportCommand.h"

#include "Console.h"
#include "engine/ConfigurationTransfer.h"
#include "platform/Localization.h"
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
    if (!QFileInfo(file).isFile()) {
        console().error(localized("There is no file %1.").arg(file));
        return Failure;
    }
    QString taskName;
    QString problem;
    const ConfigurationTransfer::ImportResult result = ConfigurationTransfer::importFromFile(file, &taskName, &problem);
    if (result == ConfigurationTransfer::ImportResult::BadTaskName) {
        console().error(localized("%1 holds a task that cannot be named %2: %3 Nothing is changed; rename "
                                  "the task where the file was made and export again.")
                            .arg(file, taskName, problem));
        return Failure;
    }
    if (result == ConfigurationTransfer::ImportResult::NotAConfiguration) {
        console().error(localized("%1 is not an exported norvi configuration; nothing is changed.").arg(file));
        return Failure;
    }
    if (result == ConfigurationTransfer::ImportResult::ImportedKeepingTasks) {
        console().warning(localized("The task list in %1 is damaged; the current tasks are kept.").arg(file));
    }
    TasksManager &store = TasksManager::sharedManager();
    const QString account = PreferencesManager::sharedManager().account();
    console().out() << localized("Imported the configuration from %1: account %2, %3 tasks.")
                           .arg(file, account.isEmpty() ? localized("none") : account)
                           .arg(store.tasks().size())
                    << Qt::endl;
    return Success;
}
