/*
 * Shared plumbing for the commands. parse sets up a QCommandLineParser with --help and an exact
 * number of positional arguments, and runAction dispatches on the first word to an Action; both
 * report mistakes through usageError, which gives UsageError. printFields and printList align a
 * second column after the widest first entry. waitUntilGone runs a local event loop until an
 * object is destroyed or a time limit passes.
 */
#include "Command.h"

#include "Console.h"
#include "platform/Localization.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

std::optional<int> Command::parse(QCommandLineParser &parser, const QString &words, const QString &description,
                                  const QList<Argument> &positional, const QStringList &arguments)
{
    parser.setApplicationDescription(description);
    // The usage line is built beside the parser because the parser's own usage names only the
    // program. For example, "norvi task add [options] NAME".
    QString usage = localized("Usage: norvi %1 [options]").arg(words);
    for (const Argument &argument : positional) {
        parser.addPositionalArgument(argument.name, argument.description);
        usage += QLatin1Char(' ') + argument.name;
    }
    // A single-dash word counts as a long option, so "-help" is read as "--help" and not as -h -e
    // -l -p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  localized("Shows this help."));
    parser.addOption(help);
    // QCommandLineParser takes the first entry as the program's name, so "norvi" goes in front of
    // the command's own arguments.
    if (!parser.parse(QStringList{QStringLiteral("norvi")} + arguments)) {
        return usageError(words, parser.errorText());
    }
    if (parser.isSet(help)) {
        // The parser names the program only; the usage line names the command too.
        QString text = parser.helpText();
        // If the text has no newline, indexOf gives -1 and the +1 keeps the whole text.
        text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        console().out() << usage << '\n' << text;
        console().out().flush();
        return Success;
    }
    const QStringList given = parser.positionalArguments();
    // The count must match exactly. With one expected and two given, given.at(1) is named as
    // unexpected.
    if (given.size() > positional.size()) {
        return usageError(words, localized("Unexpected argument '%1'.").arg(given.at(positional.size())));
    }
    if (given.size() < positional.size()) {
        // With two expected and one given, the second argument's name (positional.at(1)) is
        // reported as missing.
        return usageError(words, localized("%1 is missing.").arg(positional.at(given.size()).name));
    }
    return std::nullopt;
}

int Command::usageError(const QString &words, const QString &sentence)
{
    console().error(sentence);
    console().err() << localized("Try 'norvi %1 --help'.").arg(words) << Qt::endl;
    return UsageError;
}

int Command::runAction(const QList<Action> &actions, const QStringList &arguments)
{
    for (const Action &action : actions) {
        // Only an exact match of the first word counts, and the action gets the arguments after
        // it.
        if (!arguments.isEmpty() && arguments.first() == action.name) {
            return action.run(arguments.mid(1));
        }
    }
    // Help is only recognised as the first word; after an action's name, "--help" belongs to that
    // action.
    const bool wantsHelp = !arguments.isEmpty() &&
                           (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h"));
    if (!wantsHelp) {
        if (arguments.isEmpty()) {
            console().error(localized("'norvi %1' needs an action.").arg(name()));
        } else {
            console().error(localized("'%1' is not an action of 'norvi %2'.").arg(arguments.first(), name()));
        }
    }
    // Help that was asked for goes to standard output with Success. Otherwise the list follows the
    // error sentence on standard error and the status is UsageError.
    QTextStream &stream = wantsHelp ? console().out() : console().err();
    stream << localized("Usage: norvi %1 ACTION [options]").arg(name()) << "\n"
           << summary() << "\n\n"
           << localized("Actions:") << '\n';
    QList<QPair<QString, QString>> items;
    for (const Action &action : actions) {
        items.append({action.name, action.description});
    }
    printList(stream, items);
    stream << '\n' << localized("'norvi %1 ACTION --help' tells more about an action.").arg(name()) << '\n';
    stream.flush();
    return wantsHelp ? Success : UsageError;
}

void Command::printFields(const QList<QPair<QString, QString>> &fields)
{
    // For example, labels "Account" (7) and "PIN" (3) give width 7, so "Account:" and "PIN:" are
    // both padded to 9 characters.
    qsizetype width = 0;
    for (const auto &field : fields) {
        width = std::max(width, field.first.size());
    }
    for (const auto &field : fields) {
        // An empty label continues the field above (a list of paths).
        const QString label = field.first.isEmpty() ? QString() : field.first + QLatin1Char(':');
        // An empty label becomes width + 2 spaces, so a continued value lines up under the one
        // above.
        console().out() << label.leftJustified(width + 2) << field.second << '\n';
    }
    console().out().flush();
}

void Command::printList(QTextStream &stream, const QList<QPair<QString, QString>> &items)
{
    qsizetype width = 0;
    for (const auto &item : items) {
        width = std::max(width, item.first.size());
    }
    for (const auto &item : items) {
        // leftJustified pads but does not cut, so a name longer than the width still prints in
        // full.
        stream << "  " << item.first.leftJustified(width + 2) << item.second << '\n';
    }
}

void Command::waitUntilGone(QObject *object, int milliseconds)
{
    const QPointer<QObject> guard(object);
    // A null object returns at once without running a loop.
    if (!guard) {
        return;
    }
    QEventLoop loop;
    // Whichever comes first, the destroyed signal or the timer, ends the loop. Both are tied to
    // the loop as context, so neither can fire after this returns.
    QObject::connect(object, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
