#pragma once

#include "Command.h"

// "norvi import FILE": replaces the account, the settings and the task list
// with those of an exported file.
class ImportCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("import"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;
};
