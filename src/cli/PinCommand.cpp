/*
 * Handles the pin command. run passes the action word to runAction, which dispatches "set" or
 * "clear" to the matching private method. Each method parses its own options, writes the PIN code
 * into the shared preferences through PreferencesManager, and prints what changed. set gets the
 * code through readPinCode. That reads one line of standard input or two hidden entries on the
 * terminal, and returns none after printing an error when the input is missing, mismatched or
 * empty. clear stores an empty QString.
 */
#include "PinCommand.h"

#include "Console.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"

#include <QCommandLineParser>

QString PinCommand::summary() const
{
    return localized("Sets or clears the PIN code that protects the stored files.");
}

int PinCommand::run(const QStringList &arguments)
{
    // Each entry pairs an action word with its help text and a handler for the arguments left
    // after that word; the lambdas capture this so that set and clear run on this command.
    return runAction({{QStringLiteral("set"), localized("Stores a new PIN code."),
                       [this](const QStringList &rest) { return set(rest); }},
                      {QStringLiteral("clear"), localized("Goes back to the default PIN code."),
                       [this](const QStringList &rest) { return clear(rest); }}},
                     arguments);
}

int PinCommand::set(const QStringList &arguments)
{
    const QString words = QStringLiteral("pin set");
    QCommandLineParser parser;
    const QCommandLineOption stdinOption(QStringLiteral("stdin"),
                                         localized("Reads the PIN code from the first line of standard input."));
    parser.addOption(stdinOption);
    // parse yields an exit status when the command must end already, and none when there is work
    // left; the empty braces declare no positional arguments.
    if (const auto done = parse(parser, words,
                                localized("Stores a new PIN code. It protects the files uploaded from then on; files "
                                          "stored before keep the PIN code they were packed with, and restoring them "
                                          "needs that one. Without --stdin the PIN code is typed twice on the "
                                          "terminal."),
                                {}, arguments)) {
        return *done;
    }
    // readPinCode has printed the reason itself when it yields none, so set only turns that into
    // Failure.
    const std::optional<QString> pinCode = readPinCode(parser.isSet(stdinOption));
    if (!pinCode) {
        return Failure;
    }
    // Only reached with a non-empty code that was read once from standard input or typed the same
    // way twice.
    PreferencesManager::sharedManager().setPinCode(*pinCode);
    console().out() << localized("The PIN code is changed; it protects the files uploaded from now on.") << Qt::endl;
    return Success;
}

std::optional<QString> PinCommand::readPinCode(bool fromStandardInput)
{
    std::optional<QString> pinCode;
    if (fromStandardInput) {
        // An empty optional means no line could be read; a line that is read but empty is refused
        // further down by the shared empty check.
        pinCode = console().readLine();
        if (!pinCode) {
            console().error(localized("No PIN code on standard input."));
            return std::nullopt;
        }
    } else {
        // The hidden prompts need a terminal to be answered, so without one the command stops here
        // and points to --stdin.
        if (!console().isInteractive()) {
            console().error(localized("There is no terminal to type the PIN code on: give it on standard input "
                                      "with --stdin."));
            return std::nullopt;
        }
        // Both prompts are shown before either answer is checked, so a missing first entry still
        // brings up the second prompt.
        pinCode = console().readSecret(localized("New PIN code: "));
        const std::optional<QString> confirmation = console().readSecret(localized("The same PIN code again: "));
        if (!pinCode || !confirmation) {
            console().error(localized("The PIN code was not typed; nothing is changed."));
            return std::nullopt;
        }
        // The comparison is exact with no trimming, so a trailing space typed only once makes the
        // two codes differ.
        if (*pinCode != *confirmation) {
            console().error(localized("The PIN codes don't match; nothing is changed."));
            return std::nullopt;
        }
    }
    // Covers both sources: an empty line on standard input, or two matching empty entries on the
    // terminal.
    if (pinCode->isEmpty()) {
        // An empty one would silently mean the default PIN code.
        console().error(localized("The PIN code is empty; 'norvi pin clear' goes back to the default PIN code."));
        return std::nullopt;
    }
    return pinCode;
}

int PinCommand::clear(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, QStringLiteral("pin clear"),
                                localized("Removes the PIN code: files uploaded from then on are protected by the "
                                          "default PIN code."),
                                {}, arguments)) {
        return *done;
    }
    // The empty value that readPinCode refuses from the user can only be stored through this path.
    PreferencesManager::sharedManager().setPinCode(QString());
    console().out() << localized("The PIN code is cleared; the files uploaded from now on use the default PIN code.")
                    << Qt::endl;
    return Success;
}
