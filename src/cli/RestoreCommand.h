#pragma once

#include "StorageCommand.h"

#include <memory>

class Task;
class TerminalQuestions;

// "norvi restore TASK DEST": the newest stored version of every file of a
// task, each at DEST followed by its original path. "norvi restore PATH DEST"
// with a stored path as 'norvi ls' shows it: a file (its newest version, or
// the one of --version) or a folder (the newest version of each of its files)
// inside DEST, as the explorer restores them. Both are recorded in the log.
class RestoreCommand : public StorageCommand
{
public:
    explicit RestoreCommand(Console &console);
    ~RestoreCommand() override;

    QString name() const override { return QStringLiteral("restore"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

protected:
    void started() override;

private:
    std::unique_ptr<Task> m_task;
    QString m_path;
    std::optional<int> m_version;
    QString m_destination;
    TerminalQuestions *m_questions = nullptr;
    QStringList m_restored;
    bool m_foundNothing = false;
};
