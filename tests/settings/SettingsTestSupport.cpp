/*
 * Gives each settings test a clean start: SetUp stops the service, removes the preferences and
 * autostart files, empties and saves the task store, and only then flushes notifications so the
 * reloads those saves announce land before the test body. deliverNotifications posts a fresh
 * marker and waits up to ten seconds for it to come back; since one sender's signals keep their
 * order, its arrival means every earlier post has arrived.
 */
#include "SettingsTestSupport.h"

#include "AutostartEntry.h"
#include "ServiceLauncher.h"
#include "ServiceProtocol.h"
#include "platform/DistributedNotificationCenter.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <algorithm>

bool deliverNotifications()
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    QSignalSpy spy(&center, &DistributedNotificationCenter::notificationPosted);
    // A new UUID each call, so a marker left from an earlier call cannot end this wait.
    const QString marker = QUuid::createUuid().toString();
    center.postNotification(QStringLiteral("SettingsTestMarker"), marker);
    // The bus keeps the order of one sender's signals.
    return QTest::qWaitFor(
        [&] {
            return std::any_of(spy.cbegin(), spy.cend(),
                               [&](const QList<QVariant> &arguments) { return arguments.at(1) == marker; });
        },
        10000);
}

void SettingsTest::SetUp()
{
    ASSERT_TRUE(stopService());
    QFile::remove(PreferencesManager::preferencesFile());
    PreferencesManager::sharedManager().setPreferences({});
    QFile::remove(AutostartEntry::file());
    TasksManager &store = TasksManager::sharedManager();
    store.setTasks({});
    store.saveTasks();
    // The reloads that earlier saves announce happen now, not halfway through the test.
    ASSERT_TRUE(deliverNotifications());
}

void SettingsTest::TearDown()
{
    EXPECT_TRUE(stopService());
}

InstalledPrograms SettingsTest::buildPrograms()
{
    return {QStringLiteral(NORVI_SERVICE_PROGRAM), QStringLiteral(NORVI_EXPLORER_PROGRAM),
            QStringLiteral(NORVI_VERSION)};
}

uint SettingsTest::servicePid()
{
    const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(ServiceBusName);
    // No owner of the bus name gives an invalid reply, which is reported as 0.
    return owner.isValid() ? owner.value() : 0;
}

bool SettingsTest::stopService()
{
    ServiceLauncher::stop();
    return QTest::qWaitFor([] { return !ServiceLauncher::isRunning(); }, 60000);
}
