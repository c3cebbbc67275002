/*
 * Builds and reads the parts of a log record through LogElement handles. Detail lines get a time
 * stamp and go to the owning Log. Summary lines become `Bilanligne` children of the record's last
 * `bilan`. The report and display helpers walk a record's children to turn them into text. When an
 * element is missing from a record, the lines that depend on it are left out instead of failing.
 */
#include "LogAdditions.h"

#include "logs/Log.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsSizes.h"
#include "tasks/Task.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

const QString Details = QStringLiteral("details");
// The record's summary element; each of its entries is a `Bilanligne` whose `ind` attribute holds
// the label and whose `text` attribute holds the value.
const QString Summary = QStringLiteral("bilan");

// Elements shown as one line of text in the log window and the report.
const QStringList &informationNames()
{
    // Built once, on the first call, and shared by isLeaf and displayName: a name added here
    // becomes a leaf and is shown by its text.
    static const QStringList names = {
        QStringLiteral("version"),    QStringLiteral("versionwin"),     QStringLiteral("compte"),
        QStringLiteral("serveur"),    QStringLiteral("espace_utilise"), QStringLiteral("date_renouv"),
        QStringLiteral("proch_sauv"),
    };
    return names;
}

QString fileWord(int count)
{
    // Only counts above one take the plural, so both 0 and 1 read "file" and 3 reads "files".
    return count > 1 ? localized("files") : localized("file");
}

QString countAndSize(int count, quint64 size)
{
    // With a count of 3 this gives " 3 files (<formatted size>)"; the leading space separates it
    // from the label in the report.
    return QStringLiteral(" %1 %2 (%3)")
        .arg(QString::number(count), fileWord(count), StringAdditions::byteSizeWithULongLong(size));
}

} // namespace

namespace LogAdditions {

QString timeStampText(const QDateTime &instant)
{
    // The instant is converted to local time first, so a UTC instant shows the user's clock time,
    // day first.
    return instant.toLocalTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

void addDetailLine(const LogElement &element, const QString &message)
{
    // A record without a `details` child takes no lines; the element is only checked here, and the
    // Log stores the line itself.
    if (element.lastChildElement(Details).isNull()) {
        return;
    }
    // The stamp is taken when this is called, giving for example "05-03-2011 14:02:09 - message".
    element.log()->appendDetailLine(element,
                                    QStringLiteral("%1 - %2").arg(timeStampText(Clock::now()), message));
}

void finishRecord(const LogElement &record)
{
    // A handle with no log, such as a null element, is ignored.
    if (const std::shared_ptr<Log> log = record.log()) {
        log->finishRecord(record);
    }
}

void addSummaryLine(const LogElement &element, const QString &line, const QString &name)
{
    // Using the last `bilan` means a record with several of them gets the line in its newest one.
    const LogElement summary = element.lastChildElement(Summary);
    if (summary.isNull()) {
        return;
    }
    const LogElement entry = summary.appendChild(QStringLiteral("Bilanligne"));
    entry.setAttribute(QStringLiteral("ind"), name);
    entry.setAttribute(QStringLiteral("text"), line);
}

void makeSummaryOfTask(const LogElement &element, const Task *task, bool wentThroughAllFiles)
{
    // These calls run in the order the lines appear in the report.
    addSummaryLine(element, task->timeExecution(), localized("Time :"));
    addSummaryLine(element, countAndSize(task->totalFiles(), task->totalFilesSize()), localized("Total files :"));
    addSummaryLine(element, countAndSize(task->filesToBackup(), task->filesToBackupSize()),
                   localized("Files to backup :"));
    addSummaryLine(element, countAndSize(task->filesBackedUp(), task->filesBackedUpSize()),
                   localized("Files backed up :"));
    addSummaryLine(element, countAndSize(task->filesError(), task->filesErrorSize()), localized("Files in error :"));

    // By default the result and the cause are the task's own state and error texts.
    QString result = task->state();
    QString cause = task->error();
    // This overrides whatever state the task reports. If 5 files were backed up, both texts read
    // "OK"; if none were, the run is neutral with no modified files.
    if (wentThroughAllFiles && task->filesError() == 0) {
        if (task->filesBackedUp() != 0) {
            result = cause = localized("OK");
        } else {
            result = localized("Neutral result");
            cause = localized("No modified files");
        }
    }
    // For an OK run this gives ": OK (End cause : OK)" under the label "Result".
    addSummaryLine(element, QStringLiteral(": %1 (%2 %3)").arg(result, localized("End cause :"), cause),
                   localized("Result"));
    // Deleted files are only reported when a sync follows the backup.
    if (task->syncTaskAfterBackup()) {
        addSummaryLine(
            element, QStringLiteral("%1 %2").arg(QString::number(task->filesDeleted()), fileWord(task->filesDeleted())),
            localized("Files deleted :"));
    }
}

void setProchSauv(const LogElement &element, const QDateTime &date)
{
    // Only the local date is written; the time of the next run is dropped.
    element.appendTextChild(QStringLiteral("proch_sauv"),
                            QStringLiteral("%1 : %2").arg(localized("Next backup"),
                                                          date.toLocalTime().toString(QStringLiteral("dd-MM-yyyy"))));
}

QString report(const LogElement &element)
{
    QString text;
    // Gathers every piece into one string, so the whole report is held in memory at once.
    writeReport(element, [&text](QStringView piece) { text += piece; });
    return text;
}

void writeReport(const LogElement &element, const std::function<void(QStringView piece)> &write)
{
    // Each line is followed by its own newline piece, so no piece is longer than one line.
    const auto writeLine = [&write](const QString &line) {
        write(line);
        write(u"\n");
    };
    writeLine(QStringLiteral("----- %1 :").arg(localized("Summary")));
    // The whitespace text nodes between the entries are skipped; each entry gives its label and
    // its value.
    for (const LogElement &entry : element.lastChildElement(Summary).children()) {
        if (entry.isTextNode()) {
            continue;
        }
        writeLine(QStringLiteral("%1 %2").arg(entry.attribute(QStringLiteral("ind")),
                                              entry.attribute(QStringLiteral("text"))));
    }
    write(u"\n\n");
    // Every other element child, such as `version` or `compte`, is written as its whole
    // concatenated text.
    for (const LogElement &child : element.children()) {
        const QString name = child.name();
        if (!child.isTextNode() && name != Summary && name != Details) {
            writeLine(child.textContent());
        }
    }
    write(u"\n\n");
    writeLine(QStringLiteral("----- %1 :").arg(localized("Details")));
    // Only `partie` children are read, and within each one only its last `lignes`.
    for (const LogElement &part : element.lastChildElement(Details).children()) {
        if (part.name() != QLatin1String("partie")) {
            continue;
        }
        for (const LogElement &line : part.lastChildElement(QStringLiteral("lignes")).children()) {
            if (!line.isTextNode()) {
                writeLine(line.textContent());
            }
        }
    }
    // A record of this program's keeps its lines outside the document.
    if (const std::shared_ptr<Log> log = element.log()) {
        // The lines the Log holds outside the document are written after the lines found in the
        // document.
        log->forEachDetailLine(element, writeLine);
    }
}

bool isLeaf(const LogElement &element)
{
    // Text nodes also count as leaves, through the isTextNode test below.
    static const QStringList leaves =
        informationNames() + QStringList{QStringLiteral("ligne"), QStringLiteral("Bilanligne")};
    return element.isTextNode() || leaves.contains(element.name());
}

QString displayName(const LogElement &element)
{
    // A text node has no name; its text is what there is to show.
    if (element.isTextNode()) {
        return element.textContent();
    }
    const QString name = element.name();
    if (informationNames().contains(name) || name == QLatin1String("ligne")) {
        return element.textContent();
    }
    // These fixed element names map to English keys that go through localized; other names are
    // handled below.
    static const std::array<std::pair<const char *, const char *>, 10> localizedNames = {{
        {"journal", "Logs"},
        {"JTaches", "Tasks"},
        {"sauvegardes", "Backups"},
        {"modifications", "Modified"},
        {"details", "Status"},
        {"partie", "Details"},
        {"lignes", "Lines"},
        {"bilan", "Summary"},
        {"evenements", "Events"},
        {"lancements", "Started"},
    }};
    for (const auto &[elementName, english] : localizedNames) {
        if (name == QLatin1String(elementName)) {
            return localized(english);
        }
    }
    // Tasks are shown by their `nom` attribute and runs by their `date` attribute.
    if (name == QLatin1String("JTache")) {
        return element.attribute(QStringLiteral("nom"));
    }
    if (name == QLatin1String("execution")) {
        return element.attribute(QStringLiteral("date"));
    }
    if (name == QLatin1String("Bilanligne")) {
        return QStringLiteral("%1 %2").arg(element.attribute(QStringLiteral("ind")),
                                           element.attribute(QStringLiteral("text")));
    }
    if (name == QLatin1String("evenement")) {
        return element.attribute(QStringLiteral("text"));
    }
    // An unknown element shows its raw tag name.
    return name;
}

} // namespace LogAdditions
