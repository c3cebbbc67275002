#pragma once

#include "StorageCommand.h"

// "norvi rm PATH [--version N] [--yes]": deletes a stored file or a folder
// with everything in it, as the explorer does, recorded in the log. Asks on
// a terminal; a script says --yes.
class RmCommand : public StorageCommand
{
public:
    using StorageCommand::StorageCommand;

    QString name() const override { return QStringLiteral("rm"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

protected:
    void started() override;

private:
    QString m_path;
    std::optional<int> m_version;
    bool m_confirmed = false;
    bool m_cancelled = false;
};
