/*
 * Runs the norvi program against the shared local storage and checks how each way of failing to
 * log in is reported. The first test builds a working account in a fresh NorviProgram, breaks one
 * thing per case, and expects a backup run to end with status 1 and the case's own reason on
 * standard output and standard error. The host-key test rewrites the known_hosts file beside the
 * tasks file with a freshly generated key, then follows "account trust-host" from refusal to
 * acceptance. The account tests check "account test" and "account set", and the quota figures a
 * working login brings into the preferences. The helpers in the anonymous namespace call
 * ssh-keygen to make keys and read fingerprints.
 */
#include "LocalStorage.h"
#include "NorviProgram.h"
#include "QtPrinters.h"
#include "SharedLocalStorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

namespace {

// The known_hosts file is in the same folder as the tasks file, so its path follows from
// tasksFile(); it exists only after a run has recorded a host key there.
QString knownHostsFile(const NorviProgram &norvi)
{
    return QFileInfo(norvi.tasksFile()).path() + QStringLiteral("/known_hosts");
}

QString toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 30 seconds and returns whatever standard output the tool wrote, which may be
    // empty; standard error is dropped.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The SHA256 fingerprint of the key on a known-hosts line.
QString fingerprintOfLine(const QString &line, const QTemporaryDir &scratch)
{
    const QString file = scratch.filePath(QStringLiteral("line.pub"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return QString();
    }
    // A known-hosts line reads "host type key", so sections 1 to 2 keep "type key", the form
    // ssh-keygen -l -f reads as a public key file.
    out.write(line.section(u' ', 1, 2).toUtf8() + '\n');
    out.close();
    // ssh-keygen -l prints bits, fingerprint, comment and type separated by spaces, so section 1
    // is the "SHA256:..." fingerprint; if the file could not be written or the tool printed
    // nothing, an empty string comes back, which the test's startsWith checks catch.
    return toolOutput(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), file})
        .section(u' ', 1, 1);
}

// Replaces the key recorded for the storage by a new key of the same type, as
// if the server had been given a new one; returns the old and the new
// fingerprints.
std::pair<QString, QString> plantOtherHostKey(const NorviProgram &norvi, const QTemporaryDir &scratch)
{
    QFile file(knownHostsFile(norvi));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Only the first recorded line is read; any later lines are lost when the file is truncated
    // below.
    const QString line = QString::fromUtf8(file.readAll()).trimmed().section(u'\n', 0, 0);
    file.close();
    const QString type = line.section(u' ', 1, 1);
    // Picks the -t value for ssh-keygen from the recorded type: "ssh-ed25519" gives ed25519; a
    // type starting with "ecdsa", such as "ecdsa-sha2-nistp256", gives ecdsa with -b taken from
    // its last three characters, here 256; any other type falls back to rsa.
    const QStringList keygenType = type == QStringLiteral("ssh-ed25519") ? QStringList{QStringLiteral("ed25519")}
                                   : type.startsWith(QStringLiteral("ecdsa"))
                                       ? QStringList{QStringLiteral("ecdsa"), QStringLiteral("-b"), type.right(3)}
                                       : QStringList{QStringLiteral("rsa")};
    const QString key = scratch.filePath(QStringLiteral("other"));
    // -q and an empty -N make a key with no passphrase and no prompts, so the call cannot wait for
    // input; the private key goes to "other", the public one to "other.pub". The exit status is
    // not checked, so a failure shows up only as the .pub file failing to open.
    QProcess::execute(QStringLiteral("ssh-keygen"), QStringList{QStringLiteral("-q"), QStringLiteral("-N"), QString(),
                                                                QStringLiteral("-f"), key, QStringLiteral("-t")} +
                                                        keygenType);
    QFile publicKey(key + QStringLiteral(".pub"));
    if (!publicKey.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Keeps the host field of the old line and puts the new key's type and key after it, leaving
    // out the new key's comment.
    const QString planted =
        line.section(u' ', 0, 0) + u' ' + QString::fromUtf8(publicKey.readAll()).section(u' ', 0, 1);
    // The same QFile is reopened for writing after being closed for reading; Truncate removes the
    // old line.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    file.write(planted.toUtf8() + '\n');
    // The first fingerprint is of the key the storage actually presents, the second of the key
    // norvi will now expect instead; an empty pair comes back if any file could not be opened.
    return {fingerprintOfLine(line, scratch), fingerprintOfLine(planted, scratch)};
}

int closedPort()
{
    QTcpServer server;
    // Listening without a port lets the system pick a free one on the loopback address; the number
    // outlives the server, so it names a port nothing listens on.
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when the server goes
}

} // namespace

TEST(LoginFailures, EachCauseGivesItsOwnMessage)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    // Each case starts from a working account and changes one thing; message is the prefix common
    // to the group of failures, reason the part that tells the causes apart.
    const struct Case {
        const char *what;
        std::function<void(NorviProgram &)> arrange;
        QString message; // the one every connection failure starts with
        QString reason;
    } cases[] = {
        {"wrong password",
         [&](NorviProgram &norvi) {
             // Saves a wrong password read from standard input; --no-test keeps "account set" from
             // logging in and failing, so the failure appears only at the later run.
             norvi.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--password-stdin"),
                        QStringLiteral("--no-test")},
                       "not-the-password\n");
         },
         QStringLiteral("Error while connecting to the server: "),
         QStringLiteral("The account name or password was refused by 127.0.0.1")},
        {"server down",
         [&](NorviProgram &norvi) {
             // Only the port changes, so name and password stay right and the connection alone is
             // what fails.
             norvi.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--port"),
                        QString::number(closedPort()), QStringLiteral("--no-test")});
         },
         QStringLiteral("Error while connecting to the server: "), QStringLiteral("the server cannot be reached")},
        {"server name unknown",
         [&](NorviProgram &norvi) {
             // The environment change reaches only later runs of this NorviProgram; "invalid" is a
             // name reserved never to resolve.
             norvi.environment().insert(QStringLiteral("NORVI_STORAGE_DOMAIN"), QStringLiteral("invalid"));
         },
         QStringLiteral("Error while connecting to the server: "), QStringLiteral("the server name cannot be found")},
        {"certificate not trusted",
         [&](NorviProgram &norvi) { norvi.environment().remove(QStringLiteral("NORVI_CA_FILE")); },
         QStringLiteral("Error while getting the server for your account: "), QStringLiteral("is not trusted")},
    };
    // A new NorviProgram per case gives each case its own home folder, so one case's changes
    // cannot reach the next.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        NorviProgram norvi;
        // useStorage also logs in, so a status of 0 shows the account worked before the case broke
        // it.
        ASSERT_EQ(norvi.useStorage(storage).status, 0);
        ASSERT_EQ(norvi.addTask(QStringLiteral("Login")).status, 0);
        test.arrange(norvi);
        const NorviResult run = norvi.run({QStringLiteral("run"), QStringLiteral("Login")});
        EXPECT_EQ(run.status, 1) << run;
        // On standard error, and in the log the report is made of, after the usual message.
        EXPECT_TRUE(run.err.contains(test.reason)) << run;
        EXPECT_TRUE(run.out.contains(test.message)) << run;
        EXPECT_TRUE(run.out.contains(test.reason)) << run;
    }
}

TEST(LoginFailures, AChangedHostKeyIsRefusedUntilTheUserTrustsTheNewOne)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);
    ASSERT_EQ(norvi.addTask(QStringLiteral("HostKey")).status, 0);
    // This first run records the storage's host key in known_hosts, which plantOtherHostKey needs
    // to find.
    ASSERT_EQ(norvi.run({QStringLiteral("run"), QStringLiteral("HostKey")}).status, 0) << "the first key is recorded";

    QTemporaryDir scratch;
    // From here the recorded key no longer matches what the storage presents: serverKey is what
    // the storage shows, plantedKey what norvi now expects.
    const auto [serverKey, plantedKey] = plantOtherHostKey(norvi, scratch);
    // Both must be real fingerprints; otherwise the contains checks below would pass on an empty
    // string.
    ASSERT_TRUE(serverKey.startsWith(QStringLiteral("SHA256:"))) << serverKey.toStdString();
    ASSERT_TRUE(plantedKey.startsWith(QStringLiteral("SHA256:"))) << plantedKey.toStdString();

    // The refusal must name both fingerprints and the command that settles it.
    const NorviResult refused = norvi.run({QStringLiteral("run"), QStringLiteral("HostKey")});
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_TRUE(
        refused.out.contains(QStringLiteral("Error while connecting to the server: The identity of the server")))
        << refused;
    EXPECT_TRUE(refused.out.contains(serverKey)) << refused;
    EXPECT_TRUE(refused.out.contains(plantedKey)) << refused;
    EXPECT_TRUE(refused.out.contains(QStringLiteral("norvi account trust-host"))) << refused;

    // Without a terminal nothing is accepted unasked.
    const NorviResult unconfirmed = norvi.run({QStringLiteral("account"), QStringLiteral("trust-host")});
    EXPECT_EQ(unconfirmed.status, 1) << unconfirmed;
    EXPECT_TRUE(unconfirmed.out.contains(serverKey)) << unconfirmed;
    EXPECT_TRUE(unconfirmed.out.contains(plantedKey)) << unconfirmed;
    // The unconfirmed trust-host changed nothing, so a run is still refused.
    EXPECT_EQ(norvi.run({QStringLiteral("run"), QStringLiteral("HostKey")}).status, 1);

    // --yes gives the confirmation a terminal would have asked for.
    const NorviResult trusted =
        norvi.run({QStringLiteral("account"), QStringLiteral("trust-host"), QStringLiteral("--yes")});
    EXPECT_EQ(trusted.status, 0) << trusted;
    const NorviResult accepted = norvi.run({QStringLiteral("run"), QStringLiteral("HostKey")});
    EXPECT_EQ(accepted.status, 0) << accepted;
    // Once the new key is trusted, trust-host finds nothing to change and still ends with status
    // 0.
    const NorviResult again = norvi.run({QStringLiteral("account"), QStringLiteral("trust-host")});
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_TRUE(again.out.contains(QStringLiteral("nothing to do"))) << again;
}

TEST(AccountTest, SaysWhetherTheAccountLogsInAndRefreshesItsFigures)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);

    // Logs in with the account useStorage saved.
    const NorviResult good = norvi.run({QStringLiteral("account"), QStringLiteral("test")});
    EXPECT_EQ(good.status, 0) << good;
    EXPECT_TRUE(good.out.contains(QStringLiteral("Connection OK"))) << good;
    // The figures the storage keeps for the account are in the preferences now.
    EXPECT_EQ(norvi.preferences().value(QStringLiteral("AccountQuotaFiles")).toLongLong(), 100000) << good;

    // The password is changed in the preferences file directly rather than through "account set",
    // so only "account test" meets the failure.
    QVariantMap preferences = norvi.preferences();
    preferences.insert(QStringLiteral("AccountPassword"), QStringLiteral("wrong"));
    ASSERT_TRUE(norvi.writePreferences(preferences));
    const NorviResult wrong = norvi.run({QStringLiteral("account"), QStringLiteral("test")});
    EXPECT_EQ(wrong.status, 1) << wrong;
    EXPECT_FALSE(wrong.out.contains(QStringLiteral("Connection OK"))) << wrong;
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Could not connect to the storage"))) << wrong;
}

// "account set" logs in with what it saved, unless told not to; the account
// stays saved whether the login works or not, and the status tells which.
TEST(AccountTest, SetTestsTheSavedAccountAndKeepsItEitherWay)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
    // tested says whether a login is tried; status is what "account set" must return in that case.
    const struct Case {
        const char *what;
        QString password;
        QStringList options;
        int status;
        bool tested;
        QString failure; // on standard error, empty when the login worked or was not tried
    } cases[] = {
        {"the right password", storage.password(), {}, 0, true, {}},
        {"a wrong password", QStringLiteral("not-the-password"), {}, 1, true,
         QStringLiteral("The account name or password was refused by 127.0.0.1")},
        {"a wrong password, not tested", QStringLiteral("not-the-password"), {QStringLiteral("--no-test")}, 0, false,
         {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        NorviProgram norvi;
        // pointAt only sets the environment and saves no account, unlike useStorage, so each case
        // starts without one.
        norvi.pointAt(storage);
        const NorviResult set = norvi.run(QStringList{QStringLiteral("account"), QStringLiteral("set"),
                                                      QStringLiteral("--name"), storage.user(),
                                                      QStringLiteral("--password-stdin"), QStringLiteral("--port"),
                                                      QString::number(storage.port())} +
                                              test.options,
                                          test.password.toUtf8() + '\n');
        EXPECT_EQ(set.status, test.status) << set;
        EXPECT_TRUE(set.out.contains(QStringLiteral("The account is saved in"))) << set;
        const QVariantMap preferences = norvi.preferences();
        EXPECT_EQ(preferences.value(QStringLiteral("AccountAccount")).toString(), storage.user());
        EXPECT_EQ(preferences.value(QStringLiteral("AccountPassword")).toString(), test.password);
        // A login happened and worked only when it was tried and no failure is expected; of the
        // three cases, only the right password does that.
        const bool loggedIn = test.tested && test.failure.isEmpty();
        EXPECT_EQ(set.out.contains(QStringLiteral("Connection OK")), loggedIn) << set;
        // Only a login that worked brings the figures the storage keeps for the account.
        EXPECT_EQ(preferences.value(QStringLiteral("AccountQuotaFiles")).toLongLong(), loggedIn ? 100000 : 0) << set;
        // A failed login must still report that the account was saved; when no failure is
        // expected, no "norvi: " error may appear at all.
        if (!test.failure.isEmpty()) {
            EXPECT_TRUE(set.err.contains(test.failure)) << set;
            EXPECT_TRUE(set.err.contains(QStringLiteral("The account is saved all the same"))) << set;
        } else {
            EXPECT_FALSE(set.err.contains(QStringLiteral("norvi: "))) << set;
        }
    }
}
