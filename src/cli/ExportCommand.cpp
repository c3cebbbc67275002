/*
 * Gathers the configuration through ConfigurationTransfer and writes it as a property list to the
 * single FILE argument, with owner-only permissions. A failed write gives Failure and leaves
 * standard output empty.
 */
#include "ExportCommand.h"

#include "Console.h"
#include "engine/ConfigurationTransfer.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"

#include <QCommandLineParser>

QString ExportCommand::summary() const
{
    return localized("Writes the account, the settings and the tasks to a file.");
}

int ExportCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(
            parser, name(),
            localized("Writes the account, the settings and the task list to a property-list file that "
                      "'norvi import' and the settings program read. The file holds the password and the PIN "
                      "code in clear, so only its owner may read it."),
            {{QStringLiteral("FILE"), localized("The file to write; an existing one is replaced.")}}, arguments)) {
        return *done;
    }
    // parse has ensured exactly one positional argument, so constFirst always has an entry.
    const QString file = parser.positionalArguments().constFirst();
    const QVariantMap configuration = ConfigurationTransfer::exportConfiguration();
    // Owner only: the file holds the password.
    if (!PropertyList::writeFile(file, configuration, 0600)) {
        console().error(localized("Could not write %1.").arg(file));
        return Failure;
    }
    // The confirmation goes to standard output and is only reached after a successful write.
    console().out() << localized("Exported the configuration to %1. It holds the password and the PIN code: keep "
                                 "it safe.")
                           .arg(file)
                    << Qt::endl;
    return Success;
}
