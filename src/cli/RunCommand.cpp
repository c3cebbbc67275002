/*
 * Runs one backup of a named task. run checks that the task exists and has no run refusal. It then
 * either asks the service through ServiceProxy, or runs the backup in this process. The local run
 * drives a TaskRunner inside a local QEventLoop. A ProgressDisplay follows the runner, and each
 * new connection of the run gets the terminal question handler. SIGINT or SIGTERM stop the run,
 * and a second one exits at once. The ended signal captures the outcome, the report and the task's
 * state before quitting the loop. After that, the report goes to standard output and a one-line
 * result to standard error.
 */
#include "RunCommand.h"

#include "Console.h"
#include "ProgressDisplay.h"
#include "ServiceProxy.h"
#include "TerminalQuestions.h"
#include "engine/BackupRun.h"
#include "engine/TaskRunner.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "platform/UnixSignalNotifier.h"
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
    const Task *task = TasksManager::sharedManager().taskWithName(taskName);
    if (!task) {
        console().error(localized("There is no task named %1; 'norvi task list' lists the tasks.").arg(taskName));
        return Failure;
    }
    // Checked for both ways of running, so a refused task is not passed to the service either.
    if (const QString refusal = task->runRefusal(); !refusal.isEmpty()) {
        console().error(refusal);
        return Failure;
    }
    return parser.isSet(viaServiceOption) ? runInService(taskName) : runHere(taskName);
}

int RunCommand::runInService(const QString &taskName)
{
    // A null proxy means no service answered.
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
    // The account is checked before anything starts, so a missing one fails without touching the
    // task.
    if (PreferencesManager::sharedManager().account().isEmpty()) {
        console().error(localized("No account is set; 'norvi account set' sets it."));
        return Failure;
    }
    TaskRunner runner;
    ProgressDisplay display(console());
    display.follow(runner);
    // No permission to overwrite and no other PIN code: questions are only asked on the terminal.
    TerminalQuestions questions(console(), false);
    // The run's connection can change while it runs, so each new non-null connection is given the
    // question handler again.
    QObject::connect(&runner, &TaskRunner::started, &runner, [&runner, &questions] {
        BackupRun *run = runner.run();
        QObject::connect(run, &BackupRun::connectionChanged, run, [run, &questions] {
            if (NorviConnection *connection = run->connection()) {
                connection->setQuestions(&questions);
            }
        });
    });
    QEventLoop loop;
    QString report;
    QString result;
    BackupRun::Outcome outcome = BackupRun::Outcome::None;
    // Everything is read inside the handler, while the runner still holds its run and its task
    // copy.
    QObject::connect(&runner, &TaskRunner::ended, &loop, [&](BackupRun::Outcome ended) {
        outcome = ended;
        report = LogAdditions::report(runner.run()->log());
        const Task *task = runner.task();
        // An error that is empty or "None" leaves the state alone; otherwise a state "Failed" with
        // error "Timeout" gives "Failed (Timeout)".
        result = task->error().isEmpty() || task->error() == localized("None")
                     ? task->state()
                     : localized("%1 (%2)").arg(task->state(), task->error());
        loop.quit();
    });

    bool interrupted = false;
    UnixSignalNotifier interrupts({SIGINT, SIGTERM});
    // The first signal asks the run to stop and save. The second calls std::_Exit, which skips
    // destructors and atexit handlers and ends with status 130.
    QObject::connect(&interrupts, &UnixSignalNotifier::activated, &runner, [&](int) {
        if (interrupted) {
            display.message(localized("Leaving without waiting for the run to end."));
            std::_Exit(InterruptedStatus);
        }
        interrupted = true;
        display.message(localized("Stopping the run; its results and logs are saved first (Ctrl-C again leaves "
                                  "at once)."));
        runner.stop(BackupRun::StoppedByUser);
    });

    // Only Started reaches the event loop; every other start result returns here with Failure.
    switch (runner.start(taskName)) {
    case TaskRunner::Start::Started:
        break;
    case TaskRunner::Start::RunningElsewhere:
        console().error(localized("Task %1 is being run by another program (the service?); try again once that "
                                  "run has ended.")
                            .arg(taskName));
        return Failure;
    case TaskRunner::Start::NoSuchTask:
    case TaskRunner::Start::Busy:
        console().error(localized("There is no task named %1; 'norvi task list' lists the tasks.").arg(taskName));
        return Failure;
    }
    // Ends once the results are written back, the report mail answered and
    // the session closed: nothing of the run is left on the network then.
    loop.exec();
    // Ends the progress line before the report is printed, so the report starts on a line of its
    // own.
    display.finish();

    console().out() << report << Qt::endl;
    console().err() << localized("Task %1 ended: %2.").arg(taskName, result) << Qt::endl;
    // An interrupt decides the status whatever the outcome was, so a stopped run always exits with
    // 130.
    if (interrupted) {
        return InterruptedStatus;
    }
    return outcome == BackupRun::Outcome::Succeeded ? Success : Failure;
}
