/*
 * Implements the "account" command: run hands runAction a table of action words, help lines and
 * handlers, and each handler parses its own options and returns an exit status. set checks every
 * option first, then writes only the given values to the shared PreferencesManager and, unless
 * --no-test, logs in through AccountTestCommand, whose status becomes the result. show prints the
 * stored fields, reducing the password and PIN code to whether they are set. trustHost compares
 * the key the storage server offers now with the recorded one and records the new key only after
 * confirmation or --yes.
 */
#include "AccountCommand.h"

#include "AccountTestCommand.h"
#include "Console.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "transfer/SFTPHostKey.h"

#include <QCommandLineParser>

namespace {

// Turns an empty preference into the localized word "none", so the printed field is never blank.
QString orNone(const QString &text)
{
    return text.isEmpty() ? localized("none") : text;
}

} // namespace

QString AccountCommand::summary() const
{
    return localized("Sets or shows the backup account.");
}

int AccountCommand::run(const QStringList &arguments)
{
    // The "test" handler builds a fresh AccountTestCommand on the same console for each run.
    return runAction({{QStringLiteral("set"), localized("Stores the account name, password, server or port."),
                       [this](const QStringList &rest) { return set(rest); }},
                      {QStringLiteral("show"), localized("Shows the account and its figures, never the password."),
                       [this](const QStringList &rest) { return show(rest); }},
                      {QStringLiteral("test"), localized("Logs in to the storage and refreshes the account's figures."),
                       [this](const QStringList &rest) { return AccountTestCommand(console()).run(rest); }},
                      {QStringLiteral("trust-host"),
                       localized("Accepts the new key of the storage server after the service changed it."),
                       [this](const QStringList &rest) { return trustHost(rest); }}},
                     arguments);
}

int AccountCommand::set(const QStringList &arguments)
{
    const QString words = QStringLiteral("account set");
    QCommandLineParser parser;
    const QCommandLineOption nameOption(QStringLiteral("name"), localized("The account name."), QStringLiteral("NAME"));
    const QCommandLineOption passwordStdinOption(
        QStringLiteral("password-stdin"),
        localized("Reads the password from the first line of standard input (asked without echo on a terminal)."));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"),
        localized("The password. Other users may see it in the process list: prefer --password-stdin."),
        QStringLiteral("P"));
    const QCommandLineOption serverOption(
        QStringLiteral("server"), localized("The storage server; normally the service names it at each connection."),
        QStringLiteral("S"));
    const QCommandLineOption portOption(QStringLiteral("port"), localized("The SFTP port of the storage (22)."),
                                        QStringLiteral("N"));
    const QCommandLineOption noTestOption(QStringLiteral("no-test"),
                                          localized("Saves the account without logging in to the storage."));
    parser.addOptions({nameOption, passwordStdinOption, passwordOption, serverOption, portOption, noTestOption});
    // parse yields a value when it has already ended the command, for instance with help or a
    // parse error; that value is returned as the exit status.
    if (const auto done = parse(parser, words,
                                localized("Stores the account in the preferences shared with the service and the "
                                          "settings program, then logs in with it as 'norvi account test' does "
                                          "(unless --no-test), which also stores the account's figures. Options "
                                          "not given keep their value. The account stays saved when the login "
                                          "fails; the exit status tells whether it worked."),
                                {}, arguments)) {
        return *done;
    }
    // Giving both password sources is a usage error, so neither one silently wins.
    if (parser.isSet(passwordOption) && parser.isSet(passwordStdinOption)) {
        return usageError(words, localized("Give the password either with --password or with --password-stdin."));
    }
    // At least one value must be given; --no-test alone counts as nothing to set.
    if (!parser.isSet(nameOption) && !parser.isSet(passwordOption) && !parser.isSet(passwordStdinOption) &&
        !parser.isSet(serverOption) && !parser.isSet(portOption)) {
        return usageError(words, localized("Nothing to set: give --name, --password, --password-stdin, --server or "
                                           "--port."));
    }
    // Trimmed first, so a name made only of spaces is rejected as empty.
    const QString accountName = parser.value(nameOption).trimmed();
    if (parser.isSet(nameOption) && accountName.isEmpty()) {
        return usageError(words, localized("The account name is empty."));
    }
    // Stays 0 when --port is absent; it is only stored when the option is set.
    int port = 0;
    if (parser.isSet(portOption)) {
        bool isNumber = false;
        port = parser.value(portOption).toInt(&isNumber);
        // "22x" fails toInt and "70000" parses but lies above 65535; both are rejected with the
        // text as typed.
        if (!isNumber || port < 1 || port > 65535) {
            return usageError(
                words, localized("The port '%1' is not a number from 1 to 65535.").arg(parser.value(portOption)));
        }
    }
    // Empty when --password is absent; a password read from standard input replaces it.
    QString password = parser.value(passwordOption);
    if (parser.isSet(passwordStdinOption)) {
        // No line on standard input is a plain failure, not a usage error, and nothing has been
        // written yet.
        const std::optional<QString> line = console().readSecret(localized("Password: "));
        if (!line) {
            console().error(localized("No password on standard input."));
            return Failure;
        }
        password = *line;
    }
    // An empty password is an error only when a password option was given; otherwise empty means
    // the stored password is kept, as the isEmpty test below relies on.
    if ((parser.isSet(passwordOption) || parser.isSet(passwordStdinOption)) && password.isEmpty()) {
        console().error(localized("The password is empty."));
        return Failure;
    }

    // Every check above returns before this point, so a rejected command leaves the preferences
    // untouched.
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    if (parser.isSet(nameOption)) {
        preferences.setAccount(accountName);
    }
    if (!password.isEmpty()) {
        preferences.setPassword(password);
    }
    if (parser.isSet(serverOption)) {
        preferences.setServer(parser.value(serverOption).trimmed());
    }
    if (parser.isSet(portOption)) {
        preferences.setPortNumber(port);
    }
    // Printed before the login, so the user learns where the account went even if the test then
    // fails.
    console().out() << localized("The account is saved in %1.").arg(PreferencesManager::preferencesFile()) << Qt::endl;
    if (parser.isSet(noTestOption)) {
        return Success;
    }
    // The login's exit status becomes the command's; the values just saved are not undone on
    // failure.
    const int tested = AccountTestCommand(console()).testConnection();
    if (tested != Success) {
        console().error(localized("The account is saved all the same; 'norvi account test' tries again."));
    }
    return tested;
}

int AccountCommand::show(const QStringList &arguments)
{
    const QString words = QStringLiteral("account show");
    QCommandLineParser parser;
    if (const auto done = parse(parser, words,
                                localized("Shows the account, the storage server and the account's figures as the "
                                          "last connection read them. The password and the PIN code are never "
                                          "shown, only whether they are set."),
                                {}, arguments)) {
        return *done;
    }
    const PreferencesManager &preferences = PreferencesManager::sharedManager();
    // The password and PIN code are shown only as set or not set; every other field shows its
    // stored value.
    const QList<QPair<QString, QString>> fields{
        {localized("Account"), orNone(preferences.account())},
        {localized("Password"), preferences.password().isEmpty() ? localized("not set") : localized("set")},
        {localized("Server"), orNone(preferences.server())},
        {localized("Port"), QString::number(preferences.portNumber())},
        {localized("PIN code"),
         preferences.pinCode().isEmpty() ? localized("not set (the default PIN code is used)") : localized("set")},
        {localized("Files"), preferences.filesInfo()},
        {localized("Space"), preferences.spaceInfo()},
        {localized("Renewal date"), orNone(preferences.renewalDate())},
    };
    printFields(fields);
    return Success;
}

int AccountCommand::trustHost(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption yesOption(QStringLiteral("yes"), localized("Accepts the key without asking."));
    parser.addOption(yesOption);
    if (const auto done = parse(parser, QStringLiteral("account trust-host"),
                                localized("Shows the key the storage server presents now beside the one recorded, "
                                          "and once you confirm (or with --yes) records the new one. Only do this "
                                          "when the service announced a new server key: otherwise someone may be "
                                          "standing between you and your storage."),
                                {}, arguments)) {
        return *done;
    }
    const PreferencesManager &preferences = PreferencesManager::sharedManager();
    // Without a stored server there is no host to check the key of.
    if (preferences.server().isEmpty()) {
        console().error(localized("No storage server is known yet; 'norvi run' finds it at the first connection."));
        return Failure;
    }
    const QString host = NorviConnection::storageHost();
    const int port = preferences.portNumber();
    const QString knownHosts = NorviConnection::knownHostsFile();
    // An error from the check ends the command before any key is shown or written.
    const SFTPHostKey::Check check = SFTPHostKey::check(host, port, knownHosts);
    if (!check.error.isEmpty()) {
        console().error(check.error);
        return Failure;
    }
    // Matching keys need no change and count as success.
    if (check.offered == check.recorded) {
        console().out() << localized("The key of %1 is the one recorded (%2); nothing to do.").arg(host, check.offered)
                        << Qt::endl;
        return Success;
    }
    printFields({{localized("Server"), QStringLiteral("%1:%2").arg(host).arg(port)},
                 {localized("Key now"), check.offered},
                 {localized("Key recorded"), check.recorded.isEmpty() ? localized("none") : check.recorded}});
    // Without --yes a terminal is required; without one the command fails instead of waiting for
    // an answer.
    if (!parser.isSet(yesOption)) {
        if (!console().isInteractive()) {
            console().error(localized("There is no terminal to confirm on: give --yes to accept the key."));
            return Failure;
        }
        const std::optional<QString> answer = console().ask(localized("Accept the key %1? [y/N] ").arg(check.offered));
        // Only an answer starting with y or Y after trimming accepts: " yes" passes, while an
        // empty line, "n" or no answer leaves the key unchanged and exits with Failure.
        if (!answer || !answer->trimmed().startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) {
            console().out() << localized("Nothing is changed.") << Qt::endl;
            return Failure;
        }
    }
    // trust returns an empty string on success and an error message otherwise.
    if (const QString error = SFTPHostKey::trust(host, port, knownHosts, check.offered); !error.isEmpty()) {
        console().error(error);
        return Failure;
    }
    console().out() << localized("Recorded the key %1 for %2.").arg(check.offered, host) << Qt::endl;
    return Success;
}
