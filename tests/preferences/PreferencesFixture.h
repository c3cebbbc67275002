#pragma once

#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>

#include <functional>

// Waits on the event loop until the condition holds, for at most ten seconds.
inline bool waitUntil(const std::function<bool()> &condition)
{
    QSignalSpy never(&DistributedNotificationCenter::defaultCenter(), &QObject::destroyed);
    for (int round = 0; round < 1000 && !condition(); ++round) {
        never.wait(10);
    }
    return condition();
}

// Every notification posted before this call has been delivered when it
// returns: the bus keeps the order of one sender's signals.
inline bool drainNotifications()
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    QSignalSpy spy(&center, &DistributedNotificationCenter::notificationPosted);
    const QString marker = QUuid::createUuid().toString();
    center.postNotification(QStringLiteral("PreferencesTestMarker"), marker);
    return waitUntil([&] {
        for (const QList<QVariant> &arguments : spy) {
            if (arguments.at(1).toString() == marker) {
                return true;
            }
        }
        return false;
    });
}

// Each test starts from no preferences file and an empty dictionary, with
// the announcements of earlier tests delivered.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(drainNotifications());
        QFile::remove(PreferencesManager::preferencesFile());
        QFile::remove(PreferencesManager::preferencesFile() + QStringLiteral(".unreadable"));
        manager().setPreferences({});
    }

    static PreferencesManager &manager() { return PreferencesManager::sharedManager(); }

    static QVariantMap fileContents() { return PropertyList::readFile(PreferencesManager::preferencesFile()).toMap(); }

    static QByteArray fileBytes()
    {
        QFile file(PreferencesManager::preferencesFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFileBytes(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(PreferencesManager::preferencesFile()).absolutePath());
        QFile file(PreferencesManager::preferencesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};
