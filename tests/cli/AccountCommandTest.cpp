/*
 * Runs the account and pin commands through NorviProgram and checks what ends up in its
 * preferences file. "account set" stores the name, the first line of standard input as the
 * password, the server, and the port as a 64-bit integer, in a property list only the owner can
 * read. A later set changes only the options it names. "account show" prints usage figures and the
 * default port but not the password or PIN. "pin set" and "pin clear" write or remove the PIN, and
 * bad input leaves it unchanged with status 1.
 */
#include "NorviProgram.h"
#include "QtPrinters.h"

#include "platform/StringAdditionsSizes.h"
#include "preferences/PreferencesManager.h"

#include <gtest/gtest.h>

TEST(AccountCommand, SetWritesTheSharedPreferencesFile)
{
    NorviProgram norvi;
    // --password-stdin takes only the first line of input. The stored password keeps its spaces
    // and its non-ASCII letter but not the "next line" that follows.
    const NorviResult set =
        norvi.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"),
                   QStringLiteral("ann@example.org"), QStringLiteral("--password-stdin"), QStringLiteral("--server"),
                   QStringLiteral("st12"), QStringLiteral("--port"), QStringLiteral("2222"),
                   QStringLiteral("--no-test")},
                  "pässword with spaces\nnext line\n");
    ASSERT_EQ(set.status, 0) << set;

    const QVariantMap stored = norvi.preferences();
    EXPECT_EQ(stored.value(AccountAccount).toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(stored.value(AccountPassword).toString(), QStringLiteral("pässword with spaces"));
    EXPECT_EQ(stored.value(AccountServer).toString(), QStringLiteral("st12"));
    // The port is stored as a 64-bit integer, not as the text typed on the command line.
    EXPECT_EQ(stored.value(SettingsPortNumber).typeId(), QMetaType::LongLong);
    EXPECT_EQ(stored.value(SettingsPortNumber).toInt(), 2222);
    // 0600 means read and write for the owner only, with no access for group or others.
    EXPECT_EQ(fileMode(norvi.preferencesFile()), 0600) << "the file holds the password";
    // Any property-list reader sees the same values.
    EXPECT_EQ(pythonOutput(QStringLiteral("d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                          "print(d['AccountAccount'], d['AccountPassword'], d['SettingsPortNumber'], "
                                          "sep='|')"),
                           norvi.preferencesFile()),
              QStringLiteral("ann@example.org|pässword with spaces|2222"));

    // Options not given keep their values.
    const NorviResult rename =
        norvi.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), QStringLiteral("bob"),
                   QStringLiteral("--no-test")});
    ASSERT_EQ(rename.status, 0) << rename;
    // The same NorviProgram keeps its preferences file between runs, so this second set works on
    // what the first one stored.
    EXPECT_EQ(norvi.preferences().value(AccountAccount).toString(), QStringLiteral("bob"));
    EXPECT_EQ(norvi.preferences().value(AccountPassword).toString(), QStringLiteral("pässword with spaces"));
    EXPECT_EQ(norvi.preferences().value(SettingsPortNumber).toInt(), 2222);
}

TEST(AccountCommand, ShowGivesTheFiguresButNeverThePassword)
{
    NorviProgram norvi;
    // writePreferences seeds the file directly, without running any command.
    ASSERT_TRUE(norvi.writePreferences({{AccountAccount, QStringLiteral("ann")},
                                        {AccountPassword, QStringLiteral("Secret-Word-77")},
                                        {AccountPinCode, QStringLiteral("9876")},
                                        {AccountSavedFiles, qint64(42)},
                                        {AccountQuotaFiles, qint64(0)},
                                        {AccountUsedSpace, qint64(3 * 1024 * 1024)},
                                        {AccountMaxSpace, qint64(10LL * 1024 * 1024 * 1024)},
                                        {AccountRenewalDate, QStringLiteral("2031-03-31")}}));
    const NorviResult show = norvi.run({QStringLiteral("account"), QStringLiteral("show")});
    ASSERT_EQ(show.status, 0) << show;
    EXPECT_TRUE(show.out.contains(QStringLiteral("ann"))) << show;
    // A quota of 0 files is shown as Unlimited beside the 42 saved files.
    EXPECT_TRUE(show.out.contains(QStringLiteral("42 / Unlimited"))) << show;
    // The expected sizes come from the same formatter the program uses, so the test does not
    // depend on its units or rounding. 10LL << 30 equals the 10 × 1024 × 1024 × 1024 stored above.
    const QString space = QStringLiteral("%1 / %2").arg(StringAdditions::byteSizeWithULongLong(3 * 1024 * 1024),
                                                        StringAdditions::byteSizeWithULongLong(10LL << 30));
    EXPECT_TRUE(show.out.contains(space)) << show;
    EXPECT_TRUE(show.out.contains(QStringLiteral("2031-03-31"))) << show;
    // No port was seeded, so the "22" can only come from the default.
    EXPECT_TRUE(show.out.contains(QStringLiteral("22"))) << "the default port";
    // Neither output stream may show the password.
    EXPECT_FALSE(show.out.contains(QStringLiteral("Secret-Word-77")) || show.err.contains(QStringLiteral("Secret")))
        << show;
    EXPECT_FALSE(show.out.contains(QStringLiteral("9876"))) << show;
}

TEST(PinCommand, SetAndClearThePinCode)
{
    NorviProgram norvi;
    // The PIN is read from standard input, and the trailing newline is not part of it.
    const NorviResult set =
        norvi.run({QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "2468\n");
    ASSERT_EQ(set.status, 0) << set;
    EXPECT_EQ(norvi.preferences().value(AccountPinCode).toString(), QStringLiteral("2468"));
    // The new PIN must not be echoed back.
    EXPECT_FALSE(set.out.contains(QStringLiteral("2468"))) << set;

    const NorviResult clear = norvi.run({QStringLiteral("pin"), QStringLiteral("clear")});
    ASSERT_EQ(clear.status, 0) << clear;
    // Clearing removes the key entirely rather than storing an empty value.
    EXPECT_FALSE(norvi.preferences().contains(AccountPinCode));
}

TEST(PinCommand, RefusesWhatWouldLeaveAWrongPinCode)
{
    NorviProgram norvi;
    // A known PIN is seeded so each refused case can be checked against it.
    ASSERT_TRUE(norvi.writePreferences({{AccountPinCode, QStringLiteral("1357")}}));
    const struct {
        QStringList arguments;
        QByteArray input;
        QString because;
    } cases[] = {
        // Without a terminal there is nobody to type it twice.
        {{QStringLiteral("pin"), QStringLiteral("set")}, "1111\n", QStringLiteral("--stdin")},
        {{QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "\n", QStringLiteral("empty")},
        {{QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "", QStringLiteral("No PIN")},
    };
    // All cases share one program and file, so a case that wrongly wrote a PIN would also fail the
    // checks of every later case.
    for (const auto &test : cases) {
        const NorviResult result = norvi.run(test.arguments, test.input);
        EXPECT_EQ(result.status, 1) << result;
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("norvi: ")) && result.err.contains(test.because)) << result;
        EXPECT_EQ(norvi.preferences().value(AccountPinCode).toString(), QStringLiteral("1357"));
    }
}
