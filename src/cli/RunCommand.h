#pragma once

#include "Command.h"

// "norvi run TASK": one backup of a stored task, in the foreground, as the
// service runs it: on a private copy of the task, whose results go back into
// the task list at the end. With --via-service the running service is asked
// to start the task instead.
class RunCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("run"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

    // The status of a run that was stopped by an interrupt (Ctrl-C).
    static constexpr int InterruptedStatus = 130;

private:
    int runHere(const QString &taskName);
    int runInService(const QString &taskName);
};
