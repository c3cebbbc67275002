#pragma once

#include "Command.h"

// "norvi account set", "show" and "trust-host": the account the storage
// session logs in with, in the preferences shared with the other programs,
// and the storage server's recorded key.
class AccountCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("account"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

private:
    int set(const QStringList &arguments);
    int show(const QStringList &arguments);
    int trustHost(const QStringList &arguments);
};
