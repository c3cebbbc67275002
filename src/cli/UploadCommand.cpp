/*
 * Uploads one local file into a folder of the public folder. run checks the arguments and stores
 * the absolute file, the folder and the --yes flag in members. runSession then calls started,
 * which resolves the folder, lists it, and either starts the upload or sets m_refused and
 * finishes. Afterwards run checks the session failure, then the refusal, then the operation
 * failures, in that order, to choose the exit status.
 */
#include "UploadCommand.h"

#include "Console.h"
#include "storage/RemotePaths.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/Localization.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QCommandLineParser>
#include <QFileInfo>

QString UploadCommand::summary() const
{
    return localized("Uploads a file into the public folder.");
}

int UploadCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption yesOption(QStringLiteral("yes"),
                                       localized("Replaces the same version of the file without asking."));
    parser.addOption(yesOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), localized("The local file."));
    parser.addPositionalArgument(QStringLiteral("PUBLIC-FOLDER"),
                                 localized("A folder of the public folder, as 'norvi ls' shows it; the public "
                                           "folder itself when left out."),
                                 QStringLiteral("[PUBLIC-FOLDER]"));
    // The command name is put in front because QCommandLineParser treats the first element as the
    // program name.
    if (!parser.parse(QStringList{name()} + arguments)) {
        return usageError(name(), parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        console().out() << parser.helpText();
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    // The file is required and the folder is optional, so one or two positional arguments are
    // accepted.
    if (positional.isEmpty() || positional.size() > 2) {
        return usageError(name(), localized("'norvi upload' takes a file and at most one folder."));
    }
    // The path is made absolute before the session starts, so the later check, upload and message
    // all use the same full path.
    m_file = QFileInfo(positional.at(0)).absoluteFilePath();
    if (!QFileInfo(m_file).isFile()) {
        console().error(localized("%1 is not a file.").arg(positional.at(0)));
        return Failure;
    }
    // Without a folder argument, the public folder itself is used: its localized name with a
    // leading slash.
    m_folder = positional.value(1, u'/' + localized("PublicFolder"));
    m_confirmed = parser.isSet(yesOption);
    if (!hasAccount()) {
        return Failure;
    }
    const QString failure = runSession();
    if (!failure.isEmpty()) {
        console().error(failure);
        return Failure;
    }
    // A refused replacement returns Failure without a further message here.
    if (m_refused) {
        return Failure;
    }
    const QStringList failures = operationFailures();
    if (!failures.isEmpty()) {
        console().error(localized("Could not upload %1.").arg(failures.first()));
        return Failure;
    }
    console().out() << localized("Uploaded %1 to %2.").arg(m_file, StoredNames::displayPath(m_stored)) << Qt::endl;
    return Success;
}

void UploadCommand::started()
{
    resolve(m_folder, std::nullopt, [this](const std::optional<Found> &found) {
        // The resolved item must exist, be a directory, and be the shared remote directory or lie
        // below it; anything else ends the session with a failure text.
        if (!found || !found->item.isDirectory ||
            !(found->item.path == ShareRemoteDirectory ||
              StringAdditions::isDescendantOfPath(found->item.path, ShareRemoteDirectory))) {
            finish(localized("%1 is not a folder of the public folder.").arg(m_folder));
            return;
        }
        // The stored path is worked out before listing, so that each entry's path can be compared
        // with it.
        m_stored = ExplorerOperation::uploadPath(m_file, found->item.path);
        list(found->item.path, false, [this](const QVariantList &entries) {
            // Whole stored paths are compared, so only an entry with exactly the same stored name
            // counts as existing.
            const bool exists = std::any_of(entries.cbegin(), entries.cend(), [this](const QVariant &entry) {
                return entry.toMap().value(QStringLiteral("path")).toString() == m_stored;
            });
            if (exists && !m_confirmed) {
                // Without a terminal no question is asked and the answer is none, which counts as
                // a refusal.
                const std::optional<QString> answer =
                    console().isInteractive()
                        ? console().ask(localized("The file already exists, do you want to replace it ?") +
                                        QStringLiteral(" [y/N] "))
                        : std::nullopt;
                // Only an answer starting with y, in any case and after trimming, lets the upload
                // replace the file.
                if (!answer || !answer->trimmed().toLower().startsWith(u'y')) {
                    if (!console().isInteractive()) {
                        console().error(localized("The same version of the file is stored already; --yes replaces it."));
                    }
                    m_refused = true;
                    finish();
                    return;
                }
            }
            // The upload starts only inside the listing callback, after the existence check has
            // passed.
            startOperation().upload(m_file, m_stored);
        });
    });
}
