#pragma once

#include "Command.h"

#include <functional>

// "norvi service start|stop|status": the background service, reached over
// its remote object on the session bus.
class ServiceCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("service"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

    // The service program: beside this one when installed, else the one of
    // the build tree, else the first on PATH; empty when there is none.
    static QString serviceProgram();

private:
    int start(const QStringList &arguments);
    int stop(const QStringList &arguments);
    int status(const QStringList &arguments);

    // Parses the line of an action (no options) and checks that the service
    // can be reached; the exit status when the action is done already.
    std::optional<int> parseAction(const QString &action, const QString &description, const QStringList &arguments);
    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()> &condition, int milliseconds);
};
