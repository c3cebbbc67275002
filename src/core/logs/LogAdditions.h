#pragma once

#include "logs/LogElement.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>

class Task;

// Writing and reading the elements of a log: detail lines, summaries, the
// next-run line, the mailed report, and what the log window shows. Missing
// parts of a run (no `details`, no `bilan`) leave the affected lines out.
namespace LogAdditions {

// Appends a time-stamped line to the run's last `details`, 100 lines per
// `partie` in the file. The lines go there when the log is saved.
void addDetailLine(const LogElement &element, const QString &message);
// The run or operation writes no more into its record (Log::finishRecord).
void finishRecord(const LogElement &record);
// Appends a `Bilanligne` (ind = name, text = line) to the last `bilan`.
void addSummaryLine(const LogElement &element, const QString &line, const QString &name);
// The summary lines of a finished run, from the task's counters and outcome;
// a run that went through all its files without an error reads "OK" or
// "Neutral result" whatever its outcome.
void makeSummaryOfTask(const LogElement &element, const Task *task, bool wentThroughAllFiles);
// Appends the `proch_sauv` line with the date of the next run.
void setProchSauv(const LogElement &element, const QDateTime &date);
// The plain-text report of an `execution` element.
QString report(const LogElement &element);
// The same report handed to write piece by piece, no piece longer than a
// line, so that a run's many lines need not be held at once.
void writeReport(const LogElement &element, const std::function<void(QStringView piece)> &write);

bool isLeaf(const LogElement &element);
QString displayName(const LogElement &element);

// "%d-%m-%Y %H:%M:%S" in local time: run dates and detail-line stamps.
QString timeStampText(const QDateTime &instant);

} // namespace LogAdditions
