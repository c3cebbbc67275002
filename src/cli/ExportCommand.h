#pragma once

#include "Command.h"

// "norvi export FILE": the account, the settings and the task list in one
// property-list file, as the settings program exports them.
class ExportCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("export"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;
};
