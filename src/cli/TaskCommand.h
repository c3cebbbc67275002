#pragma once

#include "Command.h"

#include <QDateTime>
#include <QList>

class QCommandLineParser;
class Task;

// "norvi task add|list|show|remove|rename": the backup tasks in the task list that
// the service runs. Every change is saved and announced, so a running
// service takes it at once.
class TaskCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("task"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

private:
    int add(const QStringList &arguments);
    int list(const QStringList &arguments);
    int show(const QStringList &arguments);
    int remove(const QStringList &arguments);
    int rename(const QStringList &arguments);

    // The stored task of that name, or none after saying so.
    Task *storedTask(const QString &name);

    // The days of a weekly ("1,4" or "mon,thu") or monthly ("1,15") schedule,
    // sorted; none after saying what is wrong.
    std::optional<QList<int>> parseDays(const QString &words, const QString &text, bool weekly);
    // A local time of day, today, as a stored date; none after saying what is wrong.
    std::optional<QDateTime> parseTimeOfDay(const QString &words, const QString &option, const QString &text);
    std::optional<int> parsePositive(const QString &words, const QString &option, const QString &text);
};
