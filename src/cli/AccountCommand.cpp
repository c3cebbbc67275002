#include "AccountCommand.h"

#include "Console.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"

#include <QCommandLineParser>

namespace {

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
    return runAction({{QStringLiteral("set"), localized("Stores the account name, password, server or port."),
                       [this](const QStringList &rest) { return set(rest); }},
                      {QStringLiteral("show"), localized("Shows the account and its figures, never the password."),
                       [this](const QStringList &rest) { return show(rest); }}},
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
    parser.addOptions({nameOption, passwordStdinOption, passwordOption, serverOption, portOption});
    if (const auto done = parse(parser, words,
                                localized("Stores the account in the preferences shared with the service and the "
                                          "settings program. Options not given keep their value."),
                                {}, arguments)) {
        return *done;
    }
    if (parser.isSet(passwordOption) && parser.isSet(passwordStdinOption)) {
        return usageError(words, localized("Give the password either with --password or with --password-stdin."));
    }
    if (!parser.isSet(nameOption) && !parser.isSet(passwordOption) && !parser.isSet(passwordStdinOption) &&
        !parser.isSet(serverOption) && !parser.isSet(portOption)) {
        return usageError(words, localized("Nothing to set: give --name, --password, --password-stdin, --server or "
                                           "--port."));
    }
    const QString accountName = parser.value(nameOption).trimmed();
    if (parser.isSet(nameOption) && accountName.isEmpty()) {
        return usageError(words, localized("The account name is empty."));
    }
    int port = 0;
    if (parser.isSet(portOption)) {
        bool isNumber = false;
        port = parser.value(portOption).toInt(&isNumber);
        if (!isNumber || port < 1 || port > 65535) {
            return usageError(
                words, localized("The port '%1' is not a number from 1 to 65535.").arg(parser.value(portOption)));
        }
    }
    QString password = parser.value(passwordOption);
    if (parser.isSet(passwordStdinOption)) {
        const std::optional<QString> line = console().readSecret(localized("Password: "));
        if (!line) {
            console().error(localized("No password on standard input."));
            return Failure;
        }
        password = *line;
    }
    if ((parser.isSet(passwordOption) || parser.isSet(passwordStdinOption)) && password.isEmpty()) {
        console().error(localized("The password is empty."));
        return Failure;
    }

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
    console().out() << localized("The account is saved in %1.").arg(PreferencesManager::preferencesFile()) << Qt::endl;
    return Success;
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
