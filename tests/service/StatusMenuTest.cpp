/*
 * Checks the tray menu that StatusMenu builds from the task store and the logs folder: the info
 * line about the latest run, the Backup now submenu with one entry per stored task, the fixed
 * entries, and the logs submenu listing the monthly log files by date. The fixture sets the
 * default locale to US English so that dates and month names are fixed, and after each test it
 * removes the logs folder and puts the system locale back. Every menu is built on the fixture's
 * BackupServiceDelegate, and titles flattens a menu into its action texts so whole menus can be
 * compared at once.
 */
#include "desktop/StatusMenu.h"
#include "../tasks/TasksTestSupport.h"
#include "BackupServiceDelegate.h"

#include "platform/ApplicationAdditions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>

// The status menu against the store and the logs folder, offscreen. The menu
// entries that follow a run are tested with real runs in ServiceDesktopTest.

using namespace Qt::Literals::StringLiterals;

namespace {

class StatusMenuTest : public TasksTest
{
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void TearDown() override
    {
        QDir(ApplicationAdditions::logsDirectory()).removeRecursively();
        QLocale::setDefault(QLocale::system());
        TasksTest::TearDown();
    }

    // Returns the text of each action in menu order, so a comparison checks both the names and
    // their order.
    static QStringList titles(const QMenu *menu)
    {
        QStringList result;
        for (const QAction *item : menu->actions()) {
            result.append(item->text());
        }
        return result;
    }

    BackupServiceDelegate m_service;
};

TEST_F(StatusMenuTest, WithoutTasksTheMenuSaysNoRecentBackupAndOffersNone)
{
    StatusMenu menu(m_service);
    EXPECT_EQ(menu.infoMenuItem()->text(), u"No recent backup"_s);
    EXPECT_FALSE(menu.infoMenuItem()->isEnabled()) << "nothing to choose when idle";
    EXPECT_EQ(menu.tasksMenuItem()->text(), u"Backup now"_s);
    ASSERT_NE(menu.tasksMenuItem()->menu(), nullptr);
    EXPECT_TRUE(menu.tasksMenuItem()->menu()->actions().isEmpty());
    // The fixed entries carry the program names.
    EXPECT_TRUE(titles(menu.menu()).contains(u"Open norvi Backup..."_s));
    EXPECT_TRUE(titles(menu.menu()).contains(u"Show norvi Explorer"_s));
    EXPECT_TRUE(titles(menu.menu()).contains(u"Quit norvi Backup Service"_s));
}

TEST_F(StatusMenuTest, InfoLineNamesTheLatestRunNotATaskThatNeverRan)
{
    // Only Earlier and Yesterday have a last execution; the later one, three days newer, is named,
    // and Never is passed over although it comes first in the store. The leading Yesterday in the
    // expected text is the task's name.
    const QDateTime yesterday(QDate(2026, 12, 12), QTime(21, 5), Qt::LocalTime);
    auto *never = new Task({{TaskName, u"Never"_s}, {TaskPeriod, 4}});
    auto *earlier = new Task({{TaskName, u"Earlier"_s}, {TaskPeriod, 4}, {TaskLastExecution, yesterday.addDays(-3)}});
    auto *ranYesterday = new Task({{TaskName, u"Yesterday"_s}, {TaskPeriod, 4}, {TaskLastExecution, yesterday}});
    store().setTasks({never, earlier, ranYesterday});
    StatusMenu menu(m_service);
    EXPECT_EQ(menu.infoMenuItem()->text(), u"Last backup: Yesterday, Saturday 12 December 2026 at 21:05"_s);
}

TEST_F(StatusMenuTest, BackupNowListsEveryTaskWithItsNextRunInStoredOrder)
{
    const QDateTime next(QDate(2026, 12, 14), QTime(9, 30), Qt::LocalTime);
    auto *daily = new Task({{TaskName, u"Zulu"_s}, {TaskPeriod, 1}});
    // The next run is stored in UTC and shown back in local time as day/month/year and
    // hour:minute; a task without a next run is shown as not planned.
    daily->setNextBackup(next.toUTC());
    auto *manual = new Task({{TaskName, u"Alpha"_s}, {TaskPeriod, 4}});
    store().setTasks({daily, manual});
    StatusMenu menu(m_service);
    EXPECT_EQ(titles(menu.tasksMenuItem()->menu()),
              (QStringList{u"Zulu (14/12/26 09:30)"_s, u"Alpha (not planned)"_s}));

    // A change of the store rebuilds the submenu.
    store().removeTask(manual);
    // The submenu reflects the removal with no call on the menu in between.
    EXPECT_EQ(titles(menu.tasksMenuItem()->menu()), QStringList{u"Zulu (14/12/26 09:30)"_s});
}

TEST_F(StatusMenuTest, LogsSubmenuListsTheMonthsNewestFirstInTheUsersLanguage)
{
    const QString logs = ApplicationAdditions::logsDirectory();
    StatusMenu menu(m_service);
    // Never empty, or it could not be opened to be refilled.
    EXPECT_EQ(titles(menu.logsMenu()), QStringList{u"No logs"_s});
    // The placeholder entry is disabled, so choosing it does nothing.
    EXPECT_FALSE(menu.logsMenu()->actions().first()->isEnabled());
    // lastlog.xml is not named after a month and stays out of the list; the other four are ordered
    // by date, not by text, so 12-2010 comes last even though it would sort after 05-2011 as a
    // string.
    for (const char *name : {"04-2011.xml", "lastlog.xml", "03-2011.xml", "05-2011.xml", "12-2010.xml"}) {
        QFile file(logs + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<journal/>");
    }
    struct Case {
        QLocale locale;
        QStringList titles;
    };
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {u"May 2011"_s, u"April 2011"_s, u"March 2011"_s, u"December 2010"_s}},
        {QLocale(QLocale::French, QLocale::France),
         {u"mai 2011"_s, u"avril 2011"_s, u"mars 2011"_s, u"décembre 2010"_s}},
        {QLocale(QLocale::German, QLocale::Germany),
         {u"Mai 2011"_s, u"April 2011"_s, u"März 2011"_s, u"Dezember 2010"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Changing the default locale between openings shows that the month names are made anew at
        // each fill rather than kept from the first one.
        QLocale::setDefault(c.locale);
        // Filled when it opens, from what is in the folder then.
        Q_EMIT menu.logsMenu()->aboutToShow();
        EXPECT_EQ(titles(menu.logsMenu()), c.titles);
    }

    QSignalSpy chosen(&menu, &StatusMenu::logRequested);
    // The first entry is the newest month, May 2011, and its signal carries the absolute path of
    // 05-2011.xml.
    menu.logsMenu()->actions().first()->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QDir(logs).absoluteFilePath(u"05-2011.xml"_s));
}

} // namespace
