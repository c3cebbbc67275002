#pragma once

#include "StorageCommand.h"

// "norvi account test": logs in as the settings program's connection test
// does, which also refreshes the account's figures (files, space, renewal
// date) in the preferences, and says whether it worked.
class AccountTestCommand : public StorageCommand
{
public:
    using StorageCommand::StorageCommand;

    QString name() const override { return QStringLiteral("account test"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;
    // The test itself: "Connection OK" on standard output, or the session's
    // message on standard error; Success or Failure.
    int testConnection();

protected:
    void started() override;
};
