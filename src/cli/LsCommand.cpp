/*
 * Parses PATH and --recursive, opens a storage session, and in started resolves PATH to a stored
 * item. A file prints its versions, while a folder or an unresolved path lists a directory, and at
 * the top the public folder is added. print collects lines in m_lines through nested callbacks.
 * run prints them only after the session has ended without a message, so a failed session shows
 * only the error.
 */
#include "LsCommand.h"

#include "Console.h"
#include "storage/RemotePaths.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/StringAdditionsSizes.h"
#include "platform/Localization.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QCommandLineParser>
#include <QDateTime>

QString LsCommand::summary() const
{
    return localized("Lists the stored files, with their versions.");
}

int LsCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption recursiveOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                             localized("Lists the folders inside too, at any depth."));
    // Command::parse demands an exact number of positional arguments. PATH is optional here, so
    // the parser is set up by hand.
    parser.addHelpOption();
    parser.addOption(recursiveOption);
    parser.addPositionalArgument(QStringLiteral("PATH"), localized("A stored folder, as 'norvi ls' shows it."),
                                 QStringLiteral("[PATH]"));
    // The first entry stands for the program's name, so the help text names "ls".
    const QStringList all = QStringList{QStringLiteral("ls")} + arguments;
    if (!parser.parse(all)) {
        return usageError(name(), parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        console().out() << parser.helpText();
        return Success;
    }
    // Zero or one path is accepted.
    if (parser.positionalArguments().size() > 1) {
        return usageError(name(), localized("'norvi ls' takes one path at most."));
    }
    if (!hasAccount()) {
        return Failure;
    }
    // Without a path the listing starts at "/".
    m_path = parser.positionalArguments().value(0, QStringLiteral("/"));
    m_recursively = parser.isSet(recursiveOption);
    const QString failure = runSession();
    if (!failure.isEmpty()) {
        console().error(failure);
        return Failure;
    }
    for (const QString &line : std::as_const(m_lines)) {
        console().out() << line << '\n';
    }
    console().out().flush();
    return Success;
}

void LsCommand::started()
{
    // An empty result lists MacRemoteDirectory and marks the listing as the top one.
    resolve(m_path, std::nullopt, [this](const std::optional<Found> &found) {
        if (found && !found->item.isDirectory) {
            // A file's versions are printed with its parent as the directory, so print rebuilds
            // the file's own path from the directory plus the stored name.
            print(found->versions, StringAdditions::stringByDeletingLastPathComponent(found->item.path));
            finish();
            return;
        }
        const QString directory = found ? found->item.path : MacRemoteDirectory;
        list(directory, m_recursively, [this, directory, top = !found](const QVariantList &entries) {
            if (top) {
                // At the top, the public folder's name comes first, even without --recursive.
                m_lines.append(StoredNames::displayPath(ShareRemoteDirectory) + u'/');
            }
            print(entries, directory);
            // One listing is all when not recursive or not at the top. finish is reached on every
            // branch so that the session ends.
            if (!top || !m_recursively) {
                finish();
                return;
            }
            // The public folder's tree comes after the tasks'.
            list(ShareRemoteDirectory, true, [this](const QVariantList &shared) {
                print(shared, ShareRemoteDirectory);
                finish();
            });
        });
    });
}

void LsCommand::print(const QVariantList &entries, const QString &directory)
{
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const QString storedName = entry.value(cxFilenameKey).toString();
        // Temporary stored names are never shown.
        if (StoredNames::isTemporaryName(storedName)) {
            continue;
        }
        const QString path = StringAdditions::stringByAppendingPathComponent(directory, storedName);
        const QString shown = StoredNames::displayPath(path);
        // A folder adds its name with '/', then its children under the folder's path, so lines
        // come out depth first.
        if (StoredNames::isFolder(entry)) {
            m_lines.append(shown + u'/');
            print(entry.value(QStringLiteral("children")).toList(), path);
            continue;
        }
        const int version = entry.value(QStringLiteral("version")).toInt();
        // The name line is added only for an entry of version 1 or below (also 0 when the key is
        // missing). Higher versions add only their indented line.
        if (version <= 1) {
            m_lines.append(shown);
        }
        const QDateTime date = entry.value(QStringLiteral("date")).toDateTime();
        // An invalid date shows "-", and a valid one is shown in local time.
        m_lines.append(QStringLiteral("  %1  %2  %3")
                           .arg(localized("version %1").arg(version),
                                date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                               : QStringLiteral("-"),
                                StringAdditions::byteSizeWithULongLong(entry.value(NSFileSize).toULongLong())));
    }
}
