#pragma once

#include "StorageCommand.h"

// "norvi ls [PATH] [--recursive]": the stored files as the explorer shows
// them, each file with its versions, their dates and sizes.
class LsCommand : public StorageCommand
{
public:
    using StorageCommand::StorageCommand;

    QString name() const override { return QStringLiteral("ls"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

protected:
    void started() override;

private:
    void print(const QVariantList &entries, const QString &directory);

    QString m_path;
    bool m_recursively = false;
    QStringList m_lines;
};
