/*
 * Restores stored files of a whole task, or of one stored file or folder, into a local folder. run
 * parses the options, checks the version and the account, and can read a second PIN code from
 * standard input. It then makes DEST, and builds a Task from the name when the argument does not
 * start with '/'. It runs a storage session, whose started either finds the task's folder or
 * resolves the path, and starts an ExplorerOperation restore. Every destination the operation asks
 * for is appended to m_restored. Afterwards run weighs that list against failures, omissions and
 * files kept, to print the summary and pick the exit status.
 */
#include "RestoreCommand.h"

#include "Console.h"
#include "TerminalQuestions.h"
#include "engine/TaskRemotePaths.h"
#include "storage/RemotePaths.h"
#include "platform/Localization.h"
#include "tasks/Task.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

RestoreCommand::RestoreCommand(Console &console) : StorageCommand(console) {}

// Defined here rather than in the header, because destroying the std::unique_ptr<Task> member
// needs the full Task type, which the header only forward-declares.
RestoreCommand::~RestoreCommand() = default;

QString RestoreCommand::summary() const
{
    return localized("Restores stored files into a folder: a task's, or a stored file or folder.");
}

int RestoreCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption overwriteOption(
        QStringLiteral("overwrite"),
        localized("Replaces files that exist already without asking (without a terminal they are kept otherwise)."));
    const QCommandLineOption versionOption(
        QStringLiteral("version"), localized("Of a stored file, the version N ('norvi ls' shows them) instead of the newest."),
        QStringLiteral("N"));
    const QCommandLineOption pinStdinOption(
        QStringLiteral("pin-stdin"),
        localized("Reads from standard input the PIN code to try on files packed with another PIN code than the "
                  "one set (for scripts)."));
    parser.addOptions({overwriteOption, versionOption, pinStdinOption});
    if (const auto done = parse(
            parser, name(),
            localized("Fetches stored files and unpacks them with the PIN code. With a task's name, the newest "
                      "version of every file of the task goes to DEST followed by its original path. With a stored "
                      "path as 'norvi ls' shows it (starting with /), a file or a folder is restored inside DEST, the "
                      "folder with the newest version of each of its files, under their stored names. Nothing is "
                      "written outside DEST: a symbolic link inside it is never followed. For a file packed with "
                      "another PIN code, that PIN code is asked for on the terminal (or taken from --pin-stdin); "
                      "without it the file is skipped and named."),
            {{QStringLiteral("TASK|PATH"), localized("The task's name (also of a task no longer in the list), or a stored path.")},
             {QStringLiteral("DEST"), localized("The folder to restore into; made when missing.")}},
            arguments)) {
        return *done;
    }
    bool versionOk = true;
    // An empty --version gives no value, meaning the newest version; text that is not a valid
    // number clears versionOk.
    m_version = StorageCommand::versionOption(parser.value(versionOption), &versionOk);
    if (!versionOk) {
        return usageError(name(), localized("--version takes a version number from 1 up."));
    }
    if (!hasAccount()) {
        return Failure;
    }
    std::optional<QString> otherPinCode;
    // The other PIN code is read before the session starts, and a blank line is refused the same
    // way as a missing one.
    if (parser.isSet(pinStdinOption)) {
        otherPinCode = console().readLine();
        if (!otherPinCode || otherPinCode->isEmpty()) {
            console().error(localized("No PIN code on standard input."));
            return Failure;
        }
    }
    m_path = parser.positionalArguments().at(0);
    // A relative DEST is resolved against the current directory and cleaned: "out/../x" run from
    // /home/a gives /home/a/x.
    m_destination = QDir::cleanPath(QFileInfo(parser.positionalArguments().at(1)).absoluteFilePath());
    // mkpath also succeeds when the folder exists already, so an existing DEST is fine.
    if (!QDir().mkpath(m_destination)) {
        console().error(localized("Could not make the folder %1.").arg(m_destination));
        return Failure;
    }
    // The leading '/' alone decides between a stored path and a task name.
    if (!m_path.startsWith(u'/')) {
        if (m_version) {
            return usageError(name(), localized("--version is for a stored file, not a task."));
        }
        // Only the name matters for where the files lie: a task removed from
        // the list still has its files on the storage.
        m_task = std::make_unique<Task>(QVariantMap{{TaskName, m_path}});
    }

    TerminalQuestions questions(console(), parser.isSet(overwriteOption), otherPinCode);
    // m_questions points at this stack object only while runSession runs, and it is cleared right
    // after.
    m_questions = &questions;
    const QString failure = runSession(&questions);
    m_questions = nullptr;
    if (!failure.isEmpty()) {
        console().error(failure);
        return Failure;
    }
    const QStringList failures = operationFailures();
    const QStringList omissions = operationOmissions();
    // A task folder that is absent from the listing, or a task with nothing restored and nothing
    // omitted, both count as a task with no stored files.
    if (m_foundNothing || (m_task && m_restored.isEmpty() && omissions.isEmpty())) {
        console().error(localized("The storage holds no files of a task named %1.").arg(m_path));
        return Failure;
    }
    for (const QString &file : failures + omissions) {
        console().error(localized("Could not restore %1.").arg(file));
    }
    for (const QString &file : questions.keptWithoutAsking()) {
        console().error(localized("Kept the existing file %1; --overwrite replaces it.").arg(file));
    }
    // Every stored file counts, those the restore could not even try too.
    const qsizetype total = m_restored.size() + omissions.size();
    // Example: 8 files recorded, 2 omissions, 1 failure and 2 files kept make a total of 10 and 5
    // restored, so the status is Failure because 5 != 10.
    const qsizetype restored = m_restored.size() - failures.size() - questions.keptWithoutAsking().size();
    console().out() << localized("Restored %1 of %2 files of %3 into %4.")
                           .arg(restored)
                           .arg(total)
                           .arg(m_path, m_destination)
                    << Qt::endl;
    return restored == total ? Success : Failure;
}

void RestoreCommand::started()
{
    // Shared by both branches of started: it turns an item into a restore on a fresh operation.
    const auto restore = [this](const ExplorerOperation::Item &item) {
        ExplorerOperation::RestorePath where;
        // For a task, each file goes to DEST followed by the path TaskRemotePaths gives for it;
        // otherwise where stays empty and restorePathForRemotePath places the file relative to
        // item.path under DEST.
        if (m_task) {
            where = [this](const QString &remotePath) { return m_destination + TaskRemotePaths::pathForRemotePath(*m_task, remotePath); };
        }
        ExplorerOperation &operation = startOperation();
        // Wraps the placement so that each destination the operation asks for is also recorded in
        // m_restored, which run counts afterwards.
        const auto count = [this, where, item](const QString &remotePath) {
            const QString file = where ? where(remotePath)
                                       : ExplorerOperation::restorePathForRemotePath(remotePath, item.path, m_destination);
            m_restored.append(file);
            return file;
        };
        operation.restore(item, m_destination, count);
    };
    if (m_task) {
        // Asked with an empty path, TaskRemotePaths gives the task's own remote folder, which is
        // looked for in the listing below.
        const QString folder = TaskRemotePaths::remoteDirectoryForPath(*m_task, QString());
        // The task's folder must be there: nothing else tells a mistyped name.
        list(MacRemoteDirectory, false, [this, folder, restore](const QVariantList &entries) {
            // The folder exists only if one listed entry has exactly this path; otherwise the
            // session is finished with no failure text, and run reports the missing task.
            const bool exists = std::any_of(entries.cbegin(), entries.cend(), [&](const QVariant &entry) {
                return entry.toMap().value(QStringLiteral("path")).toString() == folder;
            });
            if (!exists) {
                m_foundNothing = true;
                finish();
                return;
            }
            // The task's folder is restored as one directory item.
            restore({folder, true, 0});
        });
        return;
    }
    // resolve yields none for the top of the storage, which cannot be restored as a whole.
    resolve(m_path, m_version, [this, restore](const std::optional<Found> &found) {
        if (!found) {
            finish(localized("Name a stored file or folder, not the top."));
            return;
        }
        restore(found->item);
    });
}
