/*
 * Manages the background service program. run dispatches start, stop and status, and parseAction
 * parses each one and requires a session bus. The service counts as running when
 * ServiceProxy::lookUp finds it. start locates the program, launches it through
 * ServiceProxy::startProgram, and polls until the service appears or its process is gone. stop
 * sends the request and polls until the service disappears. waitUntil does the polling: it spins a
 * short event loop every 100 ms until its condition holds or its deadline passes.
 */
#include "ServiceCommand.h"

#include "Console.h"
#include "ServiceProxy.h"
#include "platform/Localization.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

namespace {

// The program name looked for next to this executable and then on the PATH.
const QString ServiceProgramName = QStringLiteral("norvi-backup-service");

// A service starts in well under a second; one that takes longer is stuck.
constexpr int StartMilliseconds = 15000;
// Stopping waits for a run in progress to stop and save its results.
constexpr int StopMilliseconds = 120000;

// Does a fresh lookup on each call and discards the proxy, so each poll of waitUntil asks again.
bool isRunning()
{
    return ServiceProxy::lookUp() != nullptr;
}

} // namespace

QString ServiceCommand::summary() const
{
    return localized("Starts, stops or asks after the background service.");
}

int ServiceCommand::run(const QStringList &arguments)
{
    return runAction({{QStringLiteral("start"), localized("Starts the service unless it is running."),
                       [this](const QStringList &rest) { return start(rest); }},
                      {QStringLiteral("stop"), localized("Stops the service; a run in progress is stopped first."),
                       [this](const QStringList &rest) { return stop(rest); }},
                      {QStringLiteral("status"),
                       localized("Says whether the service runs and its version; status 1 when it does not."),
                       [this](const QStringList &rest) { return status(rest); }}},
                     arguments);
}

// Tries the running program's own folder first, then the build location compiled in as
// NORVI_SERVICE_BUILD_PROGRAM, then the PATH; findExecutable gives an empty string when none is
// found.
QString ServiceCommand::serviceProgram()
{
    const QStringList candidates{QCoreApplication::applicationDirPath() + QLatin1Char('/') + ServiceProgramName,
                                 QStringLiteral(NORVI_SERVICE_BUILD_PROGRAM)};
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
    }
    return QStandardPaths::findExecutable(ServiceProgramName);
}

std::optional<int> ServiceCommand::parseAction(const QString &action, const QString &description,
                                               const QStringList &arguments)
{
    QCommandLineParser parser;
    // A status from parse, such as the outcome of help or a usage error, is passed on unchanged.
    if (const auto done = parse(parser, QStringLiteral("service ") + action, description, {}, arguments)) {
        return done;
    }
    // The service is reached on the session bus only: without one, a service
    // started from here would run where nobody can reach or stop it.
    if (!QDBusConnection::sessionBus().isConnected()) {
        console().error(localized("There is no session bus to reach the service on; run norvi in a desktop session "
                                  "(or under dbus-run-session)."));
        return Failure;
    }
    return std::nullopt;
}

// The condition is tested before the deadline on each pass, so a condition that is already true
// returns true even with 0 ms. Each wait runs an event loop for 100 ms so that queued events are
// handled meanwhile; 15000 ms allows about 150 passes.
bool ServiceCommand::waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int ServiceCommand::start(const QStringList &arguments)
{
    if (const auto done =
            parseAction(QStringLiteral("start"),
                        localized("Starts the background service, which runs the tasks at their scheduled "
                                  "times, unless it is running already. Its messages go to the file named "
                                  "in the answer."),
                        arguments)) {
        return *done;
    }
    if (const auto service = ServiceProxy::lookUp()) {
        console().out() << localized("The service is running already, version %1.").arg(service->version()) << Qt::endl;
        return Success;
    }
    const QString program = serviceProgram();
    if (program.isEmpty()) {
        console().error(localized("The service program %1 is not installed.").arg(ServiceProgramName));
        return Failure;
    }
    QString output;
    QString error;
    qint64 pid = 0;
    if (!ServiceProxy::startProgram(program, &pid, &output, &error)) {
        console().error(localized("Could not start %1: %2").arg(program, error));
        return Failure;
    }
    // Ready once it holds its name; a service that quits first has said why in its output.
    const bool started = waitUntil([pid] { return isRunning() || ::kill(pid_t(pid), 0) != 0; }, StartMilliseconds);
    // isRunning is asked again because the wait may have ended on the process quitting rather than
    // on the service appearing.
    if (!started || !isRunning()) {
        console().error(localized("The service did not start; %1 tells why.").arg(output));
        return Failure;
    }
    console().out() << localized("The service is running, version %1; its messages go to %2.")
                           .arg(ServiceProxy::lookUp()->version(), output)
                    << Qt::endl;
    return Success;
}

int ServiceCommand::stop(const QStringList &arguments)
{
    if (const auto done = parseAction(QStringLiteral("stop"),
                                      localized("Stops the background service. A run in progress is stopped first and "
                                                "its results are saved."),
                                      arguments)) {
        return *done;
    }
    const auto service = ServiceProxy::lookUp();
    if (!service) {
        console().out() << localized("The service is not running.") << Qt::endl;
        return Success;
    }
    // false means the service did not accept the stop request; errorString carries its reason.
    if (!service->stop()) {
        console().error(localized("The service did not take the request: %1").arg(service->errorString()));
        return Failure;
    }
    // Allows up to StopMilliseconds, enough for a run in progress to stop and save its results.
    if (!waitUntil([] { return !isRunning(); }, StopMilliseconds)) {
        console().error(localized("The service has not stopped yet."));
        return Failure;
    }
    console().out() << localized("The service has stopped.") << Qt::endl;
    return Success;
}

int ServiceCommand::status(const QStringList &arguments)
{
    if (const auto done = parseAction(
            QStringLiteral("status"),
            localized("Says whether the background service runs, and its version. The exit status is 0 when "
                      "it runs and 1 when it does not."),
            arguments)) {
        return *done;
    }
    const auto service = ServiceProxy::lookUp();
    if (!service) {
        console().out() << localized("The service is not running.") << Qt::endl;
        // Not running gives Failure, which is the status 1 that the help text promises.
        return Failure;
    }
    console().out() << localized("The service is running, version %1.").arg(service->version()) << Qt::endl;
    return Success;
}
