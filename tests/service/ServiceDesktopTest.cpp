/*
 * Drives real backup runs through the ServiceRuns fixture and checks what ServiceDesktop makes of
 * them: the status icon's animation and image, the status menu's task and info items, the progress
 * window and the notified signal. Each test starts the service a moment in the past and builds the
 * desktop on its delegate. It then calls checkTasks by hand and waits for the run to go idle
 * before reading the outcome. The desktop is torn down before the storage account is set again and
 * the base fixture ends.
 */
#include "ServiceRunFixture.h"

#include "desktop/DesktopNotifications.h"
#include "desktop/ServiceDesktop.h"
#include "desktop/StatusItem.h"
#include "desktop/StatusMenu.h"
#include "explorer/Explorer.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "progress/ProgressWindow.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The desktop of the service (status icon, menu, progress window,
// notifications) following real runs against the local storage, offscreen.

using namespace Qt::Literals::StringLiterals;

namespace {

class ServiceDesktopRuns : public ServiceRuns
{
protected:
    void SetUp() override
    {
        ServiceRuns::SetUp();
        // Every test here checks the progress window's visibility, so the preference that would
        // keep it hidden is turned off each time.
        PreferencesManager::sharedManager().setDisableProgressWindow(false);
    }

    void TearDown() override
    {
        // Order matters: the desktop, built on delegate(), is released before the base fixture's
        // teardown runs.
        m_desktop.reset();
        setStorageAccount();
        ServiceRuns::TearDown();
    }

    void startDesktop()
    {
        startServiceAt(aMomentAgo());
        // Built before Clock::reset, so anything the desktop reads while it is constructed sees
        // the clock as startServiceAt left it.
        m_desktop = std::make_unique<ServiceDesktop>(delegate(), nullptr);
        Clock::reset();
    }

    std::unique_ptr<ServiceDesktop> m_desktop;
};

TEST_F(ServiceDesktopRuns, CompletedRunShowsOKAndTheRebuiltMenu)
{
    const QString name = taskName("Done");
    storeDueTasks({name}, 3);
    startDesktop();
    StatusMenu &menu = m_desktop->statusMenu();
    // The spy is attached before checkTasks so that any notification from this run is counted.
    QSignalSpy notified(&m_desktop->notifications(), &DesktopNotifications::notified);

    delegate().checkTasks();
    ASSERT_EQ(runningTaskName(), name);
    // While the run goes: the animation, "Stop the task" without a submenu,
    // the action on the first line, and the progress window.
    EXPECT_TRUE(m_desktop->statusItem().isAnimating());
    EXPECT_EQ(menu.tasksMenuItem()->text(), u"Stop the task %1"_s.arg(name));
    EXPECT_EQ(menu.tasksMenuItem()->menu(), nullptr);
    EXPECT_TRUE(menu.infoMenuItem()->isEnabled());
    EXPECT_EQ(menu.infoMenuItem()->text(), localized("Connecting..."));
    EXPECT_TRUE(m_desktop->progressWindow().isVisible());
    EXPECT_EQ(m_desktop->progressWindow().windowTitle(), u"%1: backup in progress"_s.arg(name));
    EXPECT_EQ(m_desktop->progressWindow().progressBar()->maximum(), 0) << "busy while connecting";

    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(m_desktop->statusItem().isAnimating());
    EXPECT_EQ(m_desktop->statusItem().imageName(), u"StatusOK"_s);
    EXPECT_FALSE(m_desktop->progressWindow().isVisible());
    EXPECT_TRUE(notified.isEmpty()) << "a run that went well is not announced";
    EXPECT_TRUE(menu.infoMenuItem()->text().startsWith(u"Last backup: %1, "_s.arg(name)))
        << menu.infoMenuItem()->text().toStdString();
    // After the run, the tasks item has a submenu again; its first action names the task with its
    // next run in local time, formatted dd/MM/yy HH:mm.
    ASSERT_NE(menu.tasksMenuItem()->menu(), nullptr);
    // Read from the store after the run, because the run has set a new next backup time.
    const QDateTime next = store().taskWithName(name)->nextBackup();
    ASSERT_TRUE(next.isValid());
    EXPECT_EQ(menu.tasksMenuItem()->menu()->actions().first()->text(),
              u"%1 (%2)"_s.arg(name, next.toLocalTime().toString(u"dd/MM/yy HH:mm"_s)))
        << "the new next run";
}

TEST_F(ServiceDesktopRuns, StopByTheUserShowsKOAndTellsWhy)
{
    const QString name = taskName("Stopped");
    storeDueTasks({name}, 40);
    startDesktop();
    QSignalSpy notified(&m_desktop->notifications(), &DesktopNotifications::notified);

    delegate().checkTasks();
    ASSERT_TRUE(waitForUploadPhase());
    // The progress window's own Stop button.
    m_desktop->progressWindow().stopButton()->click();
    // Checked straight after the click with no wait, so the Stop button must change the run's
    // state synchronously.
    EXPECT_EQ(delegate().currentRun()->connectionState(), 9);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(m_desktop->statusItem().imageName(), u"StatusKO"_s);
    EXPECT_EQ(m_desktop->statusMenu().infoMenuItem()->text(), localized("User cancelled"));
    ASSERT_EQ(notified.size(), 1);
    // The notified signal's first argument is the summary and its second is the body.
    EXPECT_EQ(notified.first().at(0).toString(), u"The backup of %1 did not complete"_s.arg(name));
    EXPECT_EQ(notified.first().at(1).toString(), localized("User cancelled"));
}

TEST_F(ServiceDesktopRuns, ConnectionFailureShowsErrorStatus)
{
    const QString name = taskName("Refused");
    storeDueTasks({name}, 1);
    // A wrong password makes the connection fail, so the run ends in the Error state rather than
    // being cancelled.
    PreferencesManager::sharedManager().setPassword(u"not the password"_s);
    startDesktop();
    QSignalSpy notified(&m_desktop->notifications(), &DesktopNotifications::notified);

    delegate().checkTasks();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(storedTask(name).value(TaskState).toString(), localized("Error"));
    EXPECT_EQ(m_desktop->statusItem().imageName(), u"ErrorStatus"_s);
    const QString error = storedTask(name).value(TaskError).toString();
    // The info item shows exactly the error text stored with the task, and the notification body
    // carries the same text.
    EXPECT_EQ(m_desktop->statusMenu().infoMenuItem()->text(), error);
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.first().at(1).toString(), error);
}

TEST_F(ServiceDesktopRuns, ShowExplorerOpensTheExplorerWindowInTheService)
{
    startDesktop();
    Explorer &explorer = Explorer::sharedExplorer();
    ASSERT_FALSE(explorer.isVisible());
    // As the settings program asks for it through the remote interface.
    delegate().showExplorer();
    EXPECT_TRUE(explorer.isVisible());
    // Closed again, its session ends with it, and the service keeps running.
    QObject::connect(&explorer, &Explorer::connectionStateChanged, &explorer, [&explorer] {
        if (explorer.connectionState() == 0) {
            explorer.close();
        }
    });
    if (explorer.connectionState() == 0) {
        explorer.close();
    }
    EXPECT_TRUE(QTest::qWaitFor([&explorer] { return !explorer.isVisible() && !explorer.connection(); }, 60000));
    // The explorer is shared and outlives this test, so the handler is removed; otherwise a later
    // test could find it closed under it.
    QObject::disconnect(&explorer, &Explorer::connectionStateChanged, &explorer, nullptr);
}

} // namespace
