/*
 * Opens a storage session through the base class and ends it as soon as it has started, so the
 * login is the whole test. The session's returned message decides the exit status: empty means the
 * connection worked.
 */
#include "AccountTestCommand.h"

#include "Console.h"
#include "platform/Localization.h"

#include <QCommandLineParser>

QString AccountTestCommand::summary() const
{
    return localized("Logs in to the storage and refreshes the account's figures.");
}

int AccountTestCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, name(),
                                localized("Logs in to the storage with the account as the settings program's "
                                          "connection test does, and stores the account's figures (files saved, "
                                          "space used, renewal date) that 'norvi account show' then shows."),
                                {}, arguments)) {
        return *done;
    }
    return testConnection();
}

int AccountTestCommand::testConnection()
{
    // Without an account no session is opened at all, and the status is Failure.
    if (!hasAccount()) {
        return Failure;
    }
    const QString failure = runSession(nullptr, true);
    // runSession returns an empty string when the session ended without a problem.
    if (!failure.isEmpty()) {
        console().error(failure);
        return Failure;
    }
    console().out() << localized("Connection OK") << Qt::endl;
    return Success;
}

void AccountTestCommand::started()
{
    // Nothing more is needed once logged in, so finishing here ends the session and lets
    // runSession return.
    finish();
}
