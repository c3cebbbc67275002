#pragma once

#include "Command.h"

// "norvi explorer-copy FOLDER": writes "norvi Explorer" into the folder, the
// explorer program with the account's configuration inside it.
class ExplorerCopyCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("explorer-copy"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

    // The explorer program beside this one, or the one of the build tree.
    static QString explorerProgram();
};
