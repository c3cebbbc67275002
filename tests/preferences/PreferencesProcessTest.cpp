#include "PreferencesFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <iostream>

// The test program plays the second program itself: started again with
// NORVI_PREFERENCES_ROLE set, it runs one of the PreferencesSecondProcess
// tests (skipped otherwise) on the same session bus and preferences file.

namespace {

const char RoleVariable[] = "NORVI_PREFERENCES_ROLE";

QProcessEnvironment secondProcessEnvironment(const QString &role)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RoleVariable), role);
    // The test main gives every process fresh folders; share ours instead.
    environment.insert(QStringLiteral("NORVI_PREFERENCES_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    return environment;
}

bool playsRole(const char *role)
{
    if (qgetenv(RoleVariable) != role) {
        return false;
    }
    qputenv("XDG_CONFIG_HOME", qgetenv("NORVI_PREFERENCES_CONFIG_HOME"));
    return true;
}

// True when the child ran exactly its one test and it passed.
::testing::AssertionResult ranAndPassed(QProcess &process)
{
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return ::testing::AssertionFailure() << "the second process did not end";
    }
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !output.contains("[  PASSED  ] 1 test.") || output.contains("[  SKIPPED ]")) {
        return ::testing::AssertionFailure() << output.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PreferencesSecondProcess, Peer)
{
    if (!playsRole("peer")) {
        GTEST_SKIP() << "runs only as the second process of PreferencesProcesses.SettingReachesTheOtherProcess";
    }
    auto &manager = PreferencesManager::sharedManager();
    EXPECT_EQ(manager.account(), QStringLiteral("before")) << "the file is read at creation";
    // Once our own marker came back, the other process's posts reach us too.
    ASSERT_TRUE(drainNotifications());
    std::cout << "peer ready" << std::endl;

    ASSERT_TRUE(waitUntil([&] { return manager.account() == QStringLiteral("from first"); }));
    manager.setPortNumber(2222);
    // The first process now imports a configuration: the whole dictionary
    // is replaced from the file.
    ASSERT_TRUE(waitUntil([&] { return manager.account() == QStringLiteral("imported"); }));
    EXPECT_FALSE(manager.preferences().contains(SettingsPortNumber));
}

TEST(PreferencesSecondProcess, Embedded)
{
    if (!playsRole("embedded")) {
        GTEST_SKIP() << "runs only as the second process of PreferencesProcesses.EmbeddedConfigurationWins";
    }
    EXPECT_EQ(PreferencesManager::embeddedConfigurationFile(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/Contents/Resources/com.norvi.backup.plist"));
    auto &manager = PreferencesManager::sharedManager();
    const QString expectedAccount = qEnvironmentVariable("NORVI_PREFERENCES_EXPECTED_ACCOUNT");
    EXPECT_EQ(manager.account(), expectedAccount);
    EXPECT_EQ(manager.encryptionKey(), qEnvironmentVariable("NORVI_PREFERENCES_EXPECTED_KEY"));

    // Changes live in memory only; neither file is written.
    manager.setAccount(QStringLiteral("changed in the copy"));
    EXPECT_EQ(manager.account(), QStringLiteral("changed in the copy"));
    manager.setServer(QStringLiteral("server9"));
    PreferencesManager::setStoredPreferences({{AccountAccount, QStringLiteral("written directly")}});
    ASSERT_TRUE(drainNotifications());
    EXPECT_EQ(PreferencesManager::storedPreferences().value(AccountAccount).toString(), expectedAccount);
    // Our own announcement came back and reloaded the stored value.
    EXPECT_EQ(manager.account(), expectedAccount);
}

using PreferencesProcesses = PreferencesTest;

TEST_F(PreferencesProcesses, SettingReachesTheOtherProcess)
{
    manager().setAccount(QStringLiteral("before"));
    EXPECT_EQ(manager().portNumber(), 22);

    QProcess peer;
    peer.setProcessEnvironment(secondProcessEnvironment(QStringLiteral("peer")));
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=PreferencesSecondProcess.Peer")});
    ASSERT_TRUE(peer.waitForStarted());
    QByteArray output;
    while (!output.contains("peer ready") && peer.waitForReadyRead(30000)) {
        output += peer.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("peer ready")) << output.toStdString();

    manager().setAccount(QStringLiteral("from first"));
    // Only the announcement from the other process can bring this in.
    EXPECT_TRUE(waitUntil([&] { return manager().portNumber() == 2222; }));
    EXPECT_EQ(manager().account(), QStringLiteral("from first"));
    manager().importPreferences({{AccountAccount, QStringLiteral("imported")}});
    EXPECT_TRUE(ranAndPassed(peer));
}

TEST_F(PreferencesProcesses, EmbeddedConfigurationWins)
{
    const QByteArray userFile = PropertyList::writeXml(QVariantMap{{AccountAccount, QStringLiteral("user's own")}});
    const QByteArray exported = PropertyList::writeXml(QVariantMap{
        {AccountAccount, QStringLiteral("embedded")},
        {AccountPinCode, QStringLiteral("9999")},
        {SettingsPortNumber, qint64(2022)},
        {Tasks, QByteArray("<plist><array/></plist>")},
    });
    const struct {
        const char *what;
        QByteArray embedded;
        const char *account;
        const char *key;
    } cases[] = {
        {"exported configuration", exported, "embedded", "9999"},
        // Still present, so the user's preferences stay untouched.
        {"unreadable configuration", "not a property list", "", "47130"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        writeFileBytes(userFile);

        // A copied explorer: the program and its configuration in one folder.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString bundle = root.path() + QStringLiteral("/norvi Explorer");
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));
        const QString program = bundle + QStringLiteral("/norvi-explorer");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
        const QString configuration = bundle + QStringLiteral("/Contents/Resources/com.norvi.backup.plist");
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.embedded);
        file.close();

        QProcess copy;
        QProcessEnvironment environment = secondProcessEnvironment(QStringLiteral("embedded"));
        environment.insert(QStringLiteral("NORVI_PREFERENCES_EXPECTED_ACCOUNT"), QString::fromUtf8(entry.account));
        environment.insert(QStringLiteral("NORVI_PREFERENCES_EXPECTED_KEY"), QString::fromUtf8(entry.key));
        copy.setProcessEnvironment(environment);
        copy.start(program, {QStringLiteral("--gtest_filter=PreferencesSecondProcess.Embedded")});
        EXPECT_TRUE(ranAndPassed(copy));

        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), entry.embedded);
        file.close();
        EXPECT_EQ(fileBytes(), userFile);
        // The copy's announcements reached us, and we reloaded our own file.
        ASSERT_TRUE(drainNotifications());
        EXPECT_EQ(manager().account(), QStringLiteral("user's own"));
    }
}
