/*
 * Holds one instance of each command, all sharing the console, and dispatches on the first
 * argument by comparing it with each command's name(). --help, -h, help and --version are handled
 * before that search. An empty or unknown word gets an error sentence and the command list on
 * standard error, with UsageError.
 */
#include "CommandLine.h"

#include "AccountCommand.h"
#include "Console.h"
#include "ExplorerCopyCommand.h"
#include "ExportCommand.h"
#include "ImportCommand.h"
#include "LsCommand.h"
#include "PinCommand.h"
#include "RestoreCommand.h"
#include "RmCommand.h"
#include "RunCommand.h"
#include "ServiceCommand.h"
#include "TaskCommand.h"
#include "UploadCommand.h"
#include "platform/Localization.h"

CommandLine::CommandLine(Console &console) : m_console(console)
{
    // This order is the order of the "Commands:" list in help, and also the order in which names
    // are matched.
    m_commands.push_back(std::make_unique<AccountCommand>(console));
    m_commands.push_back(std::make_unique<PinCommand>(console));
    m_commands.push_back(std::make_unique<TaskCommand>(console));
    m_commands.push_back(std::make_unique<ExportCommand>(console));
    m_commands.push_back(std::make_unique<ImportCommand>(console));
    m_commands.push_back(std::make_unique<RunCommand>(console));
    m_commands.push_back(std::make_unique<LsCommand>(console));
    m_commands.push_back(std::make_unique<RestoreCommand>(console));
    m_commands.push_back(std::make_unique<RmCommand>(console));
    m_commands.push_back(std::make_unique<UploadCommand>(console));
    m_commands.push_back(std::make_unique<ExplorerCopyCommand>(console));
    m_commands.push_back(std::make_unique<ServiceCommand>(console));
}

CommandLine::~CommandLine() = default;

int CommandLine::run(const QStringList &arguments)
{
    // value(0) gives an empty string when there are no arguments at all, which is then reported as
    // a missing command.
    const QString word = arguments.value(0);
    if (word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("help")) {
        return help(true);
    }
    // --version only counts as the first word; anywhere later it is handed to the command.
    if (word == QLatin1String("--version")) {
        m_console.out() << "norvi " << NORVI_VERSION << Qt::endl;
        return Command::Success;
    }
    if (word.isEmpty()) {
        m_console.error(localized("A command is missing."));
        return help(false);
    }
    for (const auto &command : m_commands) {
        // The match is exact and case-sensitive.
        if (command->name() == word) {
            // The command gets the line without its own word.
            return command->run(arguments.mid(1));
        }
    }
    m_console.error(localized("'%1' is not a norvi command.").arg(word));
    return help(false);
}

int CommandLine::help(bool asked)
{
    // Help that was asked for goes to standard output with Success. After an error it goes to
    // standard error with UsageError.
    QTextStream &stream = asked ? m_console.out() : m_console.err();
    stream << localized("Usage: norvi [--verbose] COMMAND [ACTION] [options]") << "\n"
           << localized("Backs files up to the norvi storage and manages the account, the tasks and the service.")
           << "\n\n"
           << localized("Commands:") << '\n';
    QList<QPair<QString, QString>> items;
    for (const auto &command : m_commands) {
        items.append({command->name(), command->summary()});
    }
    Command::printList(stream, items);
    stream << '\n'
           << localized("'norvi COMMAND --help' tells more about a command. --verbose shows the diagnostic lines of "
                        "the storage session and the backup run.")
           << '\n'
           << localized("Exit status: 0 done, 1 refused or failed (for 'run': the backup did not end OK), 2 wrong "
                        "command line.")
           << '\n';
    stream.flush();
    return asked ? Command::Success : Command::UsageError;
}
