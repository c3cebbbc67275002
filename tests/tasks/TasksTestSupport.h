#pragma once

#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

// Every test starts with an empty store, no tasks.plist and the real clock.
class TasksTest : public ::testing::Test
{
protected:
    void SetUp() override { resetStore(); }
    void TearDown() override
    {
        resetStore();
        Clock::reset();
    }

    static TasksManager &store() { return TasksManager::sharedManager(); }

    static void resetStore()
    {
        store().setTasks({});
        QFile::remove(store().file());
        // Lets the store drop the tasks it no longer lists.
        QCoreApplication::processEvents();
    }

    static QByteArray fileBytes()
    {
        QFile file(store().file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFileBytes(const QByteArray &bytes)
    {
        QFile file(store().file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static void writeTasksFile(const QVariantList &dictionaries)
    {
        ASSERT_TRUE(PropertyList::writeFile(store().file(), dictionaries));
    }

    static QVariantMap taskDictionary(const QString &name, const QStringList &paths, const QString &state)
    {
        return {{TaskName, name}, {TaskPaths, paths}, {TaskState, state}};
    }
};

// A local date and time, as the user's clock shows it.
inline QDateTime localTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}
