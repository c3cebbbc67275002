#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class Task;

// How the command line shows a task: its schedule, its dates and the outcome
// of its last run, in short texts.
namespace TaskTexts {

// "daily at 09:00", "weekly on Monday, Thursday at 20:00", "manual".
QString scheduleText(const Task &task);
// A local date and time, or "-" for none.
QString dateText(const QDateTime &date);
// "OK", "Error (Connection failed)", or "never run".
QString outcomeText(const Task &task);
// Every setting, as labels and values.
QList<QPair<QString, QString>> settingsFields(const Task &task);
// The results of the last run, as labels and values; none before a first run.
QList<QPair<QString, QString>> resultsFields(const Task &task);

} // namespace TaskTexts
