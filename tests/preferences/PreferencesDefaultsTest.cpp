/*
 * Checks what PreferencesManager getters return when keys are missing, stored, or of an unexpected
 * type. The bool and int getters put their default into the in-memory dictionary without writing
 * the file. The next setter then saves those defaults along with everything else. The string, date
 * and count getters leave the dictionary empty. Further tests cover the encryption key fallback,
 * the two "used / limit" texts, numbers written by other tools, and the exported key list and its
 * order.
 */
#include "PreferencesFixture.h"

#include <limits>

namespace {

// Pairs a key with a pointer to its const getter, so one loop can call every getter and then look
// up what it left in the dictionary.
struct BoolDefault {
    QString key;
    bool (PreferencesManager::*getter)() const;
    bool expected;
};

struct IntDefault {
    QString key;
    int (PreferencesManager::*getter)() const;
    int expected;
};

// The expected defaults, one row per bool getter. The loop checks both the returned value and the
// value filled into the dictionary.
const BoolDefault boolDefaults[] = {
    {AccountSaveKeyOnServer, &PreferencesManager::saveKeyOnServer, true},
    {SettingsDisableSleep, &PreferencesManager::disableSleep, true},
    {SettingsDisableProgressWindow, &PreferencesManager::disableProgressWindow, false},
    {SettingsCheckUpdate, &PreferencesManager::checkUpdate, false},
    {SettingsSendLogs, &PreferencesManager::sendLogs, false},
    {SettingsRunTask, &PreferencesManager::runTask, true},
    {ApplicationFirstLaunch, &PreferencesManager::firstLaunch, true},
};

const IntDefault intDefaults[] = {
    {SettingsPortNumber, &PreferencesManager::portNumber, 22},
    {SettingsCompressionLevel, &PreferencesManager::compressionLevel, 9},
};

struct TextCase {
    QVariantMap preferences;
    const char *filesInfo;
    const char *spaceInfo;
};

} // namespace

using PreferencesDefaults = PreferencesTest;

TEST_F(PreferencesDefaults, GettersFillInDefaultsInMemoryOnly)
{
    for (const BoolDefault &entry : boolDefaults) {
        EXPECT_EQ((manager().*entry.getter)(), entry.expected) << entry.key.toStdString();
        const QVariant filled = manager().preferences().value(entry.key);
        // The filled-in default must be a real Bool, not an integer, so it is saved as a
        // property-list boolean.
        EXPECT_EQ(filled.typeId(), QMetaType::Bool) << entry.key.toStdString();
        EXPECT_EQ(filled.toBool(), entry.expected) << entry.key.toStdString();
    }
    for (const IntDefault &entry : intDefaults) {
        EXPECT_EQ((manager().*entry.getter)(), entry.expected) << entry.key.toStdString();
        EXPECT_EQ(manager().preferences().value(entry.key).toInt(), entry.expected) << entry.key.toStdString();
    }
    // Only the in-memory dictionary changed, because the fixture removed the file in SetUp.
    EXPECT_FALSE(QFile::exists(PreferencesManager::preferencesFile())) << "defaults must not be saved by a getter";

    // The next setter saves the whole dictionary, defaults included.
    manager().setAccount(QStringLiteral("someone"));
    // After setAccount the saved file holds the port and run-task defaults that the earlier getter
    // calls filled in.
    const QVariantMap saved = fileContents();
    EXPECT_EQ(saved.value(SettingsPortNumber).toInt(), 22);
    EXPECT_EQ(saved.value(SettingsRunTask).typeId(), QMetaType::Bool);
}

TEST_F(PreferencesDefaults, StoredValuesWinOverDefaults)
{
    // qint64 values match how integers come back from a property list, so this covers the normal
    // loaded types.
    manager().setPreferences({{SettingsPortNumber, qint64(2222)},
                              {SettingsCompressionLevel, qint64(0)},
                              {SettingsRunTask, false},
                              {SettingsCheckUpdate, true}});
    EXPECT_EQ(manager().portNumber(), 2222);
    EXPECT_EQ(manager().compressionLevel(), 0);
    EXPECT_FALSE(manager().runTask());
    EXPECT_TRUE(manager().checkUpdate());
}

TEST_F(PreferencesDefaults, MissingStringsDatesAndFiguresStoreNothing)
{
    // These getters return null values and zero counts instead of defaults. The empty dictionary
    // afterwards shows they insert nothing.
    EXPECT_TRUE(manager().account().isNull());
    EXPECT_TRUE(manager().password().isNull());
    EXPECT_TRUE(manager().server().isNull());
    EXPECT_TRUE(manager().pinCode().isNull());
    EXPECT_TRUE(manager().phrase().isNull());
    EXPECT_TRUE(manager().renewalDate().isNull());
    EXPECT_TRUE(manager().mailAddress().isNull());
    EXPECT_TRUE(manager().senderAddress().isNull());
    EXPECT_TRUE(manager().launchDate().isNull());
    EXPECT_EQ(manager().savedFiles(), 0);
    EXPECT_EQ(manager().quotaFiles(), 0);
    EXPECT_EQ(manager().usedSpace(), 0u);
    EXPECT_EQ(manager().maxSpace(), 0u);
    EXPECT_TRUE(manager().preferences().isEmpty());
}

TEST_F(PreferencesDefaults, EncryptionKeyIsThePinCodeOrTheDefault)
{
    EXPECT_EQ(manager().defaultPinCode(), QStringLiteral("47130"));
    const struct {
        QVariant pinCode;
        const char *key;
    } cases[] = {
        {QVariant(), "47130"},      {QString(), "47130"},
        {QStringLiteral("7"), "7"}, {QStringLiteral("1234"), "1234"},
        {QStringLiteral(" "), " "}, {qint64(1234), "47130"}, // not a string: no PIN code
    };
    for (const auto &entry : cases) {
        QVariantMap preferences;
        // An invalid QVariant stands for the key being absent, so nothing is inserted.
        if (entry.pinCode.isValid()) {
            preferences.insert(AccountPinCode, entry.pinCode);
        }
        manager().setPreferences(preferences);
        EXPECT_EQ(manager().encryptionKey().toStdString(), entry.key) << entry.pinCode.toString().toStdString();
    }
    // The phrase plays no part in it.
    manager().setPreferences({{AccountPhrase, QStringLiteral("a long phrase")}});
    EXPECT_EQ(manager().encryptionKey(), QStringLiteral("47130"));
}

TEST_F(PreferencesDefaults, FilesAndSpaceTexts)
{
    // Each side reads "-" when its key is missing or has the wrong type. A zero or negative file
    // quota and a zero maximum space read "Unlimited". Zero used space prints "0 B", a negative
    // used space counts as missing, and sizes use the byte-size format.
    const TextCase cases[] = {
        {{}, "- / -", "- / -"},
        {{{AccountSavedFiles, qint64(5)}}, "5 / -", "- / -"},
        {{{AccountQuotaFiles, qint64(100)}}, "- / 100", "- / -"},
        {{{AccountSavedFiles, qint64(5)}, {AccountQuotaFiles, qint64(0)}}, "5 / Unlimited", "- / -"},
        {{{AccountSavedFiles, qint64(0)}, {AccountQuotaFiles, qint64(-1)}}, "0 / Unlimited", "- / -"},
        {{{AccountSavedFiles, qint64(12)}, {AccountQuotaFiles, qint64(5000)}}, "12 / 5000", "- / -"},
        {{{AccountUsedSpace, qint64(1048576)}, {AccountMaxSpace, qint64(0)}}, "- / -", "1.0 MB / Unlimited"},
        {{{AccountUsedSpace, qint64(512)}, {AccountMaxSpace, qint64(1073741824)}}, "- / -", "512 B / 1.0 GB"},
        {{{AccountUsedSpace, qint64(0)}}, "- / -", "0 B / -"},
        {{{AccountMaxSpace, qint64(2048)}}, "- / -", "- / 2 KB"},
        {{{AccountUsedSpace, std::numeric_limits<quint64>::max()}}, "- / -", "17179869184.0 GB / -"},
        // Values of the wrong type count as missing.
        {{{AccountSavedFiles, QStringLiteral("5")}, {AccountQuotaFiles, true}}, "- / -", "- / -"},
        {{{AccountUsedSpace, qint64(-1)}, {AccountMaxSpace, QStringLiteral("big")}}, "- / -", "- / -"},
    };
    for (const TextCase &entry : cases) {
        manager().setPreferences(entry.preferences);
        EXPECT_EQ(manager().filesInfo().toStdString(), entry.filesInfo);
        EXPECT_EQ(manager().spaceInfo().toStdString(), entry.spaceInfo);
        // Reading the texts fills nothing in.
        EXPECT_EQ(manager().preferences(), entry.preferences);
    }
}

TEST_F(PreferencesDefaults, WrongTypedValuesReadAsMissing)
{
    // A numeric string, a real outside int range (1e20), the string "NO", a one-element list, a
    // count of 2^40 and an ISO date string all read as missing. The bool and int getters then give
    // their defaults and the others give empty, zero or null. The real 2.5 is accepted and reads
    // as 2.
    manager().setPreferences({
        {SettingsPortNumber, QStringLiteral("2222")},
        {SettingsCompressionLevel, 1e20},
        {SettingsRunTask, QStringLiteral("NO")},
        {SettingsSendLogs, QVariantList{true}},
        {AccountAccount, qint64(42)},
        {AccountSavedFiles, qint64(1) << 40},
        {AccountUsedSpace, 2.5},
        {ApplicationLaunchDate, QStringLiteral("2026-01-01T00:00:00Z")},
    });
    EXPECT_EQ(manager().portNumber(), 22);
    EXPECT_EQ(manager().compressionLevel(), 9);
    EXPECT_TRUE(manager().runTask());
    EXPECT_FALSE(manager().sendLogs());
    EXPECT_TRUE(manager().account().isEmpty());
    EXPECT_EQ(manager().savedFiles(), 0);
    EXPECT_EQ(manager().usedSpace(), 2u) << "a real number is a number";
    EXPECT_TRUE(manager().launchDate().isNull());
}

TEST_F(PreferencesDefaults, NumbersWrittenByOtherToolsAreAccepted)
{
    // Integers for booleans and reals for integers, as other property-list
    // writers produce them.
    manager().setPreferences({
        {SettingsRunTask, qint64(0)},
        {SettingsSendLogs, qint64(1)},
        {SettingsPortNumber, 2022.0},
        {AccountMaxSpace, std::numeric_limits<quint64>::max()},
    });
    EXPECT_FALSE(manager().runTask());
    EXPECT_TRUE(manager().sendLogs());
    EXPECT_EQ(manager().portNumber(), 2022);
    EXPECT_EQ(manager().maxSpace(), std::numeric_limits<quint64>::max());
}

TEST(PreferencesKeys, ExportedKeysInOrder)
{
    // keys() must return exactly these eleven, in this order. Keys such as AccountSavedFiles and
    // ApplicationLaunchDate are not among them.
    const QStringList expected = {
        QStringLiteral("AccountAccount"),
        QStringLiteral("AccountPassword"),
        QStringLiteral("AccountServer"),
        QStringLiteral("AccountPinCode"),
        QStringLiteral("AccountPhrase"),
        QStringLiteral("AccountSaveKeyOnServer"),
        QStringLiteral("SettingsPortNumber"),
        QStringLiteral("SettingsCheckUpdate"),
        QStringLiteral("SettingsCompressionLevel"),
        QStringLiteral("SettingsSendLogs"),
        QStringLiteral("SettingsRunTask"),
    };
    EXPECT_EQ(PreferencesManager::keys(), expected);
}
