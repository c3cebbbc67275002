#include "preferences/PreferencesManager.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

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

class PreferencesDefaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(PreferencesManager::preferencesFile());
        PreferencesManager::sharedManager().setPreferences({});
    }
};

} // namespace

TEST_F(PreferencesDefaults, GettersFillInDefaultsInMemoryOnly)
{
    auto &manager = PreferencesManager::sharedManager();
    const BoolDefault bools[] = {
        {AccountSaveKeyOnServer, &PreferencesManager::saveKeyOnServer, true},
        {SettingsDisableSleep, &PreferencesManager::disableSleep, true},
        {SettingsDisableProgressWindow, &PreferencesManager::disableProgressWindow, false},
        {SettingsCheckUpdate, &PreferencesManager::checkUpdate, false},
        {SettingsSendLogs, &PreferencesManager::sendLogs, false},
        {SettingsRunTask, &PreferencesManager::runTask, true},
        {ApplicationFirstLaunch, &PreferencesManager::firstLaunch, true},
    };
    for (const BoolDefault &entry : bools) {
        EXPECT_EQ((manager.*entry.getter)(), entry.expected) << entry.key.toStdString();
        const QVariant filled = manager.preferences().value(entry.key);
        EXPECT_EQ(filled.typeId(), QMetaType::Bool) << entry.key.toStdString();
        EXPECT_EQ(filled.toBool(), entry.expected) << entry.key.toStdString();
    }
    const IntDefault ints[] = {
        {SettingsPortNumber, &PreferencesManager::portNumber, 22},
        {SettingsCompressionLevel, &PreferencesManager::compressionLevel, 9},
    };
    for (const IntDefault &entry : ints) {
        EXPECT_EQ((manager.*entry.getter)(), entry.expected) << entry.key.toStdString();
        EXPECT_EQ(manager.preferences().value(entry.key).toInt(), entry.expected) << entry.key.toStdString();
    }
    EXPECT_FALSE(QFile::exists(PreferencesManager::preferencesFile())) << "defaults must not be saved";
}
