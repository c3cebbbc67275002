/*
 * Turns the FOLDER argument into a clean absolute path and hands it, with the explorer program's
 * path, to ExplorerCopy. A local event loop then waits until the callback reports a result; an
 * empty result means the copy was written.
 */
#include "ExplorerCopyCommand.h"

#include "Console.h"
#include "engine/ExplorerCopy.h"
#include "platform/Localization.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

QString ExplorerCopyCommand::summary() const
{
    return localized("Writes a copy of the explorer that carries the account.");
}

QString ExplorerCopyCommand::explorerProgram()
{
    // The "norvi-explorer" beside this executable is used when it exists and is executable.
    // Otherwise the path named by NORVI_EXPLORER_BUILD_PROGRAM is used.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/norvi-explorer");
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral(NORVI_EXPLORER_BUILD_PROGRAM);
}

int ExplorerCopyCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, name(),
                                localized("Writes the folder \"norvi Explorer\" into FOLDER: the explorer program "
                                          "with the account, its password and PIN code inside (readable by you "
                                          "only). The copy browses that account whoever starts it."),
                                {{QStringLiteral("FOLDER"), localized("Where the copy goes; it must exist.")}},
                                arguments)) {
        return *done;
    }
    // parse has ensured exactly one positional argument. For example, "a/../b" run from "/tmp"
    // gives "/tmp/b".
    const QString folder = QDir::cleanPath(QFileInfo(parser.positionalArguments().at(0)).absoluteFilePath());
    QEventLoop loop;
    QString error;
    // Passed as the context of the asynchronous copy; it lives until run returns.
    QObject context;
    ExplorerCopy::copyExplorerToPath(explorerProgram(), folder, &context, [&](const QString &result) {
        error = result;
        loop.quit();
    });
    // Blocks until the callback has stored the result and quit the loop.
    loop.exec();
    if (!error.isEmpty()) {
        console().error(error);
        return Failure;
    }
    console().out() << localized("Wrote %1.").arg(QDir(folder).filePath(ExplorerCopy::CopyFolderName)) << Qt::endl;
    return Success;
}
