#include "RunCommand.h"

#include "Console.h"
#include "ProgressDisplay.h"
#include "ServiceProxy.h"
#include "TerminalQuestions.h"
#include "UnixSignalNotifier.h"
#include "engine/BackupRun.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCommandLineParser>
#include <QEventLoop>

#include <csignal>
#include <cstdlib>
#include <memory>

QString RunCommand::summary() const
{
    return localized("Runs one backup of a task now and shows its report.");
}

int RunCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption viaServiceOption(
        QStringLiteral("via-service"),
        localized("Asks the running service to start the task, and returns at once. The service ignores the request "
                  "while it runs another task."));
    parser.addOption(viaServiceOption);
    if (const auto done =
            parse(parser, name(),
                  localized("Runs one backup of the task in the foreground, as the service would, and prints the "
                            "run's report. The exit status is 0 when the backup ended OK. Ctrl-C stops the run "
                            "cleanly; its results and logs are still saved."),
                  {{QStringLiteral("TASK"), localized("The task's name.")}}, arguments)) {
        return *done;
    }
    const QString taskName = parser.positionalArguments().constFirst();
    if (!TasksManager::sharedManager().taskWithName(taskName)) {
        console().error(localized("There is no task named %1; 'norvi task list' lists the tasks.").arg(taskName));
        return Failure;
    }
    return parser.isSet(viaServiceOption) ? runInService(taskName) : runHere(taskName);
}

int RunCommand::runInService(const QString &taskName)
{
    const std::unique_ptr<ServiceProxy> service = ServiceProxy::lookUp();
    if (!service) {
        console().error(localized("The service is not running; 'norvi service start' starts it."));
        return Failure;
    }
    if (!service->startTaskWithName(taskName)) {
        console().error(localized("The service did not take the request: %1").arg(service->errorString()));
        return Failure;
    }
    console().out() << localized("Asked the service to start %1; 'norvi task show %1' shows the outcome once it "
                                 "has run.")
                           .arg(taskName)
                    << Qt::endl;
    return Success;
}

int RunCommand::runHere(const QString &taskName)
{
    if (PreferencesManager::sharedManager().account().isEmpty()) {
        console().error(localized("No account is set; 'norvi account set' sets it."));
        return Failure;
    }
    // A private copy, as the service runs it: the store may reload meanwhile.
    Task running(TasksManager::sharedManager().taskWithName(taskName)->dictionary());
    BackupRun run(running);
    QEventLoop loop;
    QObject::connect(&run, &BackupRun::taskDidEnd, &loop, [&loop](Task *task) {
        // The results go to the stored task as the service does it: the list
        // is saved and announced, so other programs show them.
        TasksManager &store = TasksManager::sharedManager();
        if (Task *stored = store.taskWithName(task->name())) {
            stored->importResultsFromTask(task);
            store.saveTasksResults();
        }
        loop.quit();
    });

    ProgressDisplay display(console());
    display.follow(run);
    TerminalQuestions questions(console(), false);
    std::weak_ptr<NorviConnection> session;
    QObject::connect(&run, &BackupRun::connectionChanged, &run, [&run, &questions, &session] {
        if (NorviConnection *connection = run.connection()) {
            connection->setQuestions(&questions);
            session = connection->weak_from_this();
        }
    });

    bool interrupted = false;
    UnixSignalNotifier interrupts({SIGINT, SIGTERM});
    QObject::connect(&interrupts, &UnixSignalNotifier::activated, &run, [&](int) {
        if (interrupted) {
            display.message(localized("Leaving without waiting for the run to end."));
            std::_Exit(InterruptedStatus);
        }
        interrupted = true;
        display.message(localized("Stopping the run; its results and logs are saved first (Ctrl-C again leaves "
                                  "at once)."));
        run.setConnectionState(BackupRun::StoppedByUser);
        run.stopBackup();
    });

    run.startBackup();
    loop.exec();
    display.finish();

    // The session closes on its own a moment after the run; leaving before
    // that would cut it off in the middle.
    if (std::shared_ptr<NorviConnection> connection = session.lock()) {
        QObject *object = connection.get();
        connection.reset();
        waitUntilGone(object, SessionClosingMilliseconds);
    }

    console().out() << LogAdditions::report(run.log()) << Qt::endl;
    const bool succeeded = running.state() == localized("OK");
    console().err() << localized("Task %1 ended: %2.")
                           .arg(taskName, running.error().isEmpty() || running.error() == localized("None")
                                              ? running.state()
                                              : localized("%1 (%2)").arg(running.state(), running.error()))
                    << Qt::endl;
    if (interrupted) {
        return InterruptedStatus;
    }
    return succeeded ? Success : Failure;
}
