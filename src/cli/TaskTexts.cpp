/*
 * Turns a Task into the short texts and label/value rows the command line prints. scheduleText
 * picks the first schedule kind that applies. dateText and timeOfDayText turn stored dates into
 * local time. settingsFields and resultsFields gather every row for a full view of one task, and
 * resultsFields is empty before any run. Every label and word goes through localized, so the
 * output follows the user's language.
 */
#include "TaskTexts.h"

#include "platform/Localization.h"
#include "platform/StringAdditionsSizes.h"
#include "tasks/Task.h"

#include <QLocale>
#include <QStringList>

namespace {

QString timeOfDayText(const QDateTime &date)
{
    // Only hours and minutes are kept, on a 24-hour clock; the date and the seconds are dropped,
    // so 09:00:30 shows as "09:00".
    return date.toLocalTime().time().toString(QStringLiteral("HH:mm"));
}

QString yesOrNo(bool value)
{
    return value ? localized("yes") : localized("no");
}

QString filesText(int count, quint64 size)
{
    return localized("%1 (%2)").arg(count).arg(StringAdditions::byteSizeWithULongLong(size));
}

} // namespace

namespace TaskTexts {

QString scheduleText(const Task &task)
{
    // Computed before the schedule kind is known, so it is also computed for a manual task, which
    // never uses it.
    const QString at = timeOfDayText(task.executionHour());
    // Daily is checked first. A weekly or monthly task whose day list is empty falls through to
    // "manual" rather than printing a sentence with no days in it.
    if (task.isDaily()) {
        return localized("daily at %1").arg(at);
    }
    if (task.isWeekly() && !task.weekDays().isEmpty()) {
        QStringList days;
        for (int day : task.weekDays()) {
            // Each number goes to QLocale::dayName, which takes 1 for Monday through 7 for Sunday
            // and names the day in the current locale's language.
            days.append(QLocale().dayName(day));
        }
        return localized("weekly on %1 at %2").arg(days.join(QStringLiteral(", ")), at);
    }
    if (task.isMonthly() && !task.monthDays().isEmpty()) {
        QStringList days;
        for (int day : task.monthDays()) {
            days.append(QString::number(day));
        }
        return localized("monthly on day %1 at %2").arg(days.join(QStringLiteral(", ")), at);
    }
    return localized("manual");
}

QString dateText(const QDateTime &date)
{
    // An invalid date shows as "-", so the value column is never empty.
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QString outcomeText(const Task &task)
{
    if (task.state().isEmpty()) {
        return localized("never run");
    }
    // An error text equal to the localized word "None" counts as no error, so only the state is
    // shown. Otherwise state "Error" with error "Connection failed" gives "Error (Connection
    // failed)".
    if (task.error().isEmpty() || task.error() == localized("None")) {
        return task.state();
    }
    return localized("%1 (%2)").arg(task.state(), task.error());
}

QList<QPair<QString, QString>> settingsFields(const Task &task)
{
    QList<QPair<QString, QString>> fields;
    fields.append({localized("Name"), task.name()});
    const QStringList paths = task.paths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Only the first path row carries the "Paths" label and later rows have an empty label, so
        // three paths make three rows under one heading.
        fields.append({i == 0 ? localized("Paths") : QString(), paths.at(i)});
    }
    fields.append({localized("Schedule"), scheduleText(task)});
    fields.append({localized("Next run"), dateText(task.nextBackup())});
    // When stopping is off, the row says "no" instead of a time.
    fields.append({localized("Stop at"), task.stopTask() ? timeOfDayText(task.stopTaskAtTime()) : localized("no")});
    // With versioning off, a single version is shown as "1 (versioning off)", whatever
    // numberOfVersions holds.
    fields.append({localized("Versions kept"), task.activateVersioning() ? QString::number(task.numberOfVersions())
                                                                         : localized("1 (versioning off)")});
    fields.append({localized("Synchronisation"),
                   task.syncTaskAfterBackup()
                       ? localized("stored files go %1 days after their local deletion").arg(task.numberOfDays())
                       : localized("off")});
    // The extensions are listed only when exclusion is on and the list is not empty; if either is
    // missing, the row says "none".
    fields.append(
        {localized("Excluded extensions"), task.excludeFileExtensions() && !task.fileExtensionsExcluded().isEmpty()
                                               ? task.fileExtensionsExcluded().join(QStringLiteral(", "))
                                               : localized("none")});
    fields.append({localized("Run at service start"), yesOrNo(task.launchTaskAtStart())});
    fields.append({localized("Shut down afterwards"), yesOrNo(task.shutdownComputer())});
    return fields;
}

QList<QPair<QString, QString>> resultsFields(const Task &task)
{
    // With neither a valid last execution nor a state, the list comes back empty and the caller
    // can leave out the results section.
    if (!task.lastExecution().isValid() && task.state().isEmpty()) {
        return {};
    }
    // Each file row pairs a count with its byte size through filesText as "%1 (%2)", and the last
    // row counts the deletions done against those planned.
    return {
        {localized("Last run"), dateText(task.lastExecution())},
        {localized("Duration"), task.timeExecution().isEmpty() ? QStringLiteral("-") : task.timeExecution()},
        {localized("Outcome"), outcomeText(task)},
        {localized("Files found"), filesText(task.totalFiles(), task.totalFilesSize())},
        {localized("Files to back up"), filesText(task.filesToBackup(), task.filesToBackupSize())},
        {localized("Files backed up"), filesText(task.filesBackedUp(), task.filesBackedUpSize())},
        {localized("Files in error"), filesText(task.filesError(), task.filesErrorSize())},
        {localized("Stored files deleted"),
         localized("%1 of %2").arg(task.filesDeleted()).arg(task.totalFilesToDelete())},
    };
}

} // namespace TaskTexts
