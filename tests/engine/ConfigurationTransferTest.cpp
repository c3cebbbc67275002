#include "../preferences/PreferencesFixture.h"

#include "engine/ConfigurationTransfer.h"

#include "tasks/TasksManager.h"

#include <QSaveFile>

namespace {

QByteArray taskList(const QStringList &names)
{
    QVariantList tasks;
    for (const QString &name : names) {
        tasks.append(QVariantMap{{TaskName, name}, {TaskPaths, QVariantList{QStringLiteral("/tmp")}}});
    }
    return PropertyList::writeXml(tasks);
}

QStringList taskNames()
{
    QStringList names;
    for (const Task *task : TasksManager::sharedManager().tasks()) {
        names.append(task->name());
    }
    return names;
}

} // namespace

class ConfigurationTransferTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        QFile::remove(TasksManager::sharedManager().file());
        TasksManager::sharedManager().loadTasks();
    }

    static void writeTaskList(const QByteArray &bytes)
    {
        QSaveFile file(TasksManager::sharedManager().file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }

    static QByteArray taskListBytes()
    {
        QFile file(TasksManager::sharedManager().file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(ConfigurationTransferTest, ExportCarriesTheSetKeysAndTheTaskListBytes)
{
    manager().setAccount(QStringLiteral("alice"));
    manager().setPinCode(QStringLiteral("1234"));
    manager().setPortNumber(2022);
    manager().setSendLogs(true);
    // Neither exported nor imported.
    manager().setMailAddress(QStringLiteral("a@example.org"));
    manager().setUsedSpace(100);
    manager().setLaunchDate(QDateTime::currentDateTimeUtc());
    manager().setFirstLaunch(false);

    // Without a task list file there is no "Tasks".
    QVariantMap exported = ConfigurationTransfer::exportConfiguration();
    const QVariantMap expected{{AccountAccount, QStringLiteral("alice")},
                               {AccountPinCode, QStringLiteral("1234")},
                               {SettingsPortNumber, manager().preferences().value(SettingsPortNumber)},
                               {SettingsSendLogs, true}};
    EXPECT_EQ(exported, expected);
    EXPECT_FALSE(manager().preferences().contains(SettingsRunTask)) << "export fills in no defaults";

    const QByteArray tasks = taskList({QStringLiteral("Documents")});
    writeTaskList(tasks);
    exported = ConfigurationTransfer::exportConfiguration();
    EXPECT_EQ(exported.value(Tasks).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(exported.value(Tasks).toByteArray(), tasks);
    exported.remove(Tasks);
    EXPECT_EQ(exported, expected);
}

TEST_F(ConfigurationTransferTest, ImportReplacesTheKeysAndTheTaskList)
{
    manager().setAccount(QStringLiteral("old"));
    manager().setPassword(QStringLiteral("old secret"));
    manager().setPinCode(QStringLiteral("1111"));
    manager().setMailAddress(QStringLiteral("kept@example.org"));
    manager().setMaxSpace(4096);
    writeTaskList(taskList({QStringLiteral("Old task")}));
    TasksManager::sharedManager().loadTasks();
    ASSERT_TRUE(drainNotifications());

    QSignalSpy changed(&manager(), &PreferencesManager::preferencesChanged);
    QSignalSpy posted(&DistributedNotificationCenter::defaultCenter(),
                      &DistributedNotificationCenter::notificationPosted);
    const QByteArray tasks = taskList({QStringLiteral("Imported"), QStringLiteral("Second")});
    ConfigurationTransfer::importConfiguration({{AccountAccount, QStringLiteral("new")},
                                                {AccountPinCode, QStringLiteral("2222")},
                                                {SettingsCompressionLevel, qint64(3)},
                                                {Tasks, tasks}});

    EXPECT_GE(changed.count(), 1);
    const QVariantMap expected{{AccountAccount, QStringLiteral("new")},
                               {AccountPinCode, QStringLiteral("2222")},
                               {SettingsCompressionLevel, qint64(3)},
                               {SettingsMailAddress, QStringLiteral("kept@example.org")},
                               {AccountMaxSpace, qint64(4096)}};
    EXPECT_EQ(manager().preferences(), expected) << "the password is gone, the other keys stay";
    EXPECT_EQ(fileContents(), expected);
    EXPECT_EQ(taskListBytes(), tasks);
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("Imported"), QStringLiteral("Second")}));

    ASSERT_TRUE(drainNotifications());
    bool announced = false;
    for (const QList<QVariant> &arguments : posted) {
        announced |=
            arguments.at(0).toString() == NorviBackupPreferencesDidChange && arguments.at(1).toString().isEmpty();
    }
    EXPECT_TRUE(announced);
    // Our own announcement reloads the file we just wrote: nothing changes.
    EXPECT_EQ(manager().preferences(), expected);
}

TEST_F(ConfigurationTransferTest, ImportWithoutAUsableTaskListKeepsTheCurrentOne)
{
    const QByteArray current = taskList({QStringLiteral("Mine")});
    const struct {
        const char *what;
        QVariant tasks;
    } cases[] = {
        {"no Tasks entry", QVariant()},
        {"not a property list", QByteArray("garbage")},
        {"empty bytes", QByteArray()},
        {"a dictionary, not a task list", PropertyList::writeXml(QVariantMap{{TaskName, QStringLiteral("x")}})},
        {"not bytes", QStringLiteral("<plist><array/></plist>")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        writeTaskList(current);
        TasksManager::sharedManager().loadTasks();
        const Task *before = TasksManager::sharedManager().taskWithName(QStringLiteral("Mine"));
        ASSERT_NE(before, nullptr);

        QVariantMap configuration{{AccountAccount, QStringLiteral("someone")}};
        if (entry.tasks.isValid()) {
            configuration.insert(Tasks, entry.tasks);
        }
        ConfigurationTransfer::importConfiguration(configuration);
        EXPECT_EQ(manager().account(), QStringLiteral("someone"));
        EXPECT_EQ(taskListBytes(), current);
        EXPECT_EQ(taskNames(), QStringList{QStringLiteral("Mine")}) << "reloaded from the kept file";
    }
}

TEST_F(ConfigurationTransferTest, ExportedFileImportsBackElsewhere)
{
    manager().setAccount(QStringLiteral("alice"));
    manager().setPassword(QStringLiteral("secret"));
    manager().setServer(QStringLiteral("s7"));
    manager().setPhrase(QStringLiteral("a phrase"));
    manager().setSaveKeyOnServer(false);
    manager().setCheckUpdate(true);
    manager().setRunTask(false);
    writeTaskList(taskList({QStringLiteral("Photos")}));
    const QVariantMap exported = ConfigurationTransfer::exportConfiguration();
    const QString path =
        QFileInfo(PreferencesManager::preferencesFile()).absolutePath() + QStringLiteral("/export.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, exported));

    // Another computer: nothing set, no tasks.
    manager().setPreferences({});
    PreferencesManager::setStoredPreferences({});
    QFile::remove(TasksManager::sharedManager().file());
    TasksManager::sharedManager().loadTasks();

    ConfigurationTransfer::importConfiguration(PropertyList::readFile(path).toMap());
    EXPECT_EQ(manager().account(), QStringLiteral("alice"));
    EXPECT_EQ(manager().password(), QStringLiteral("secret"));
    EXPECT_EQ(manager().server(), QStringLiteral("s7"));
    EXPECT_EQ(manager().phrase(), QStringLiteral("a phrase"));
    EXPECT_FALSE(manager().saveKeyOnServer());
    EXPECT_TRUE(manager().checkUpdate());
    EXPECT_FALSE(manager().runTask());
    EXPECT_EQ(taskNames(), QStringList{QStringLiteral("Photos")});
}
