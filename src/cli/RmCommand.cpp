/*
 * Deletes one stored file or folder. run parses the options and validates --version. It needs
 * --yes or a terminal to ask on, checks the account, then runs a storage session. started resolves
 * the path and refuses anything ExplorerOperation does not allow deleting. It also refuses a file
 * with several versions when no --version was given, asks for confirmation unless --yes is set,
 * and then starts a removal. Afterwards run reports the session's failure text, a cancellation, or
 * each path that could not be deleted.
 */
#include "RmCommand.h"

#include "Console.h"
#include "platform/Localization.h"
#include "storage/StoredNames.h"

#include <QCommandLineParser>

QString RmCommand::summary() const
{
    return localized("Deletes a stored file or folder.");
}

int RmCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption yesOption(QStringLiteral("yes"), localized("Deletes without asking."));
    const QCommandLineOption versionOption(
        QStringLiteral("version"), localized("The version N of a stored file ('norvi ls' shows them)."),
        QStringLiteral("N"));
    parser.addOption(yesOption);
    parser.addOption(versionOption);
    if (const auto done = parse(parser, name(),
                                localized("Deletes a stored file, or a folder with everything in it, from the "
                                          "public folder or a task's stored files. A file kept in several "
                                          "versions needs --version."),
                                {{QStringLiteral("PATH"), localized("A stored path, as 'norvi ls' shows it.")}},
                                arguments)) {
        return *done;
    }
    bool versionOk = true;
    // An empty --version gives no value; text that is not a number from 1 up clears versionOk.
    m_version = StorageCommand::versionOption(parser.value(versionOption), &versionOk);
    if (!versionOk) {
        return usageError(name(), localized("--version takes a version number from 1 up."));
    }
    m_confirmed = parser.isSet(yesOption);
    // Checked before the account and the session, so a script without --yes fails before any
    // storage is reached.
    if (!m_confirmed && !console().isInteractive()) {
        console().error(localized("Without a terminal nobody can confirm the deletion; --yes confirms it."));
        return Failure;
    }
    if (!hasAccount()) {
        return Failure;
    }
    m_path = parser.positionalArguments().at(0);
    const QString failure = runSession();
    if (!failure.isEmpty()) {
        console().error(failure);
        return Failure;
    }
    // Declining ends the session without failure text, so this flag is what turns a "no" into
    // Failure without printing the Deleted line.
    if (m_cancelled) {
        return Failure;
    }
    const QStringList failures = operationFailures();
    for (const QString &path : failures) {
        console().error(localized("Could not delete %1.").arg(path));
    }
    if (!failures.isEmpty()) {
        return Failure;
    }
    console().out() << localized("Deleted %1.").arg(m_path) << Qt::endl;
    return Success;
}

void RmCommand::started()
{
    resolve(m_path, m_version, [this](const std::optional<Found> &found) {
        // None from resolve means the top was named; it gets the same refusal as any path outside
        // the deletable areas.
        if (!found || !ExplorerOperation::isDeletable(found->item.path)) {
            finish(localized("%1 cannot be deleted: only the public folder's contents and the tasks' stored "
                             "files can.")
                       .arg(m_path));
            return;
        }
        // A folder is deleted whole, and a file with one version needs no --version; with 3
        // versions and no --version the message says "stored in 3 versions".
        if (!found->item.isDirectory && found->versions.size() > 1 && !m_version) {
            finish(localized("%1 is stored in %2 versions; --version N says which one to delete.")
                       .arg(m_path)
                       .arg(found->versions.size()));
            return;
        }
        if (!m_confirmed) {
            const std::optional<QString> answer =
                console().ask(localized("Are you sure you want to delete this file ?") + QStringLiteral(" ") +
                              StoredNames::displayPath(found->item.path) + QStringLiteral(" [y/N] "));
            // No answer, or any answer that does not start with y after trimming and lowering,
            // cancels: " Yes" deletes, while "" or "n" does not.
            if (!answer || !answer->trimmed().toLower().startsWith(u'y')) {
                m_cancelled = true;
                finish();
                return;
            }
        }
        startOperation().remove(found->item);
    });
}
