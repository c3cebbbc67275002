#pragma once

#include "StorageCommand.h"

// "norvi upload FILE [PUBLIC-FOLDER] [--yes]": puts a local file as it is
// into a folder of the public folder, under its dated stored name, as a drop
// onto the explorer's tree does. The same version stored already is replaced
// only when confirmed.
class UploadCommand : public StorageCommand
{
public:
    using StorageCommand::StorageCommand;

    QString name() const override { return QStringLiteral("upload"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

protected:
    void started() override;

private:
    QString m_file;
    QString m_folder;
    bool m_confirmed = false;
    bool m_refused = false;
    QString m_stored;
};
