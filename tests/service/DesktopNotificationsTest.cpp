#include "desktop/DesktopNotifications.h"
#include "NotificationServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

// What the service hands to the desktop's notification server (a stand-in:
// no real one runs without a display).

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(DesktopNotificationsTest, GoToTheNotificationServerWhenOneRuns)
{
    DesktopNotifications notifications(nullptr);
    QSignalSpy notified(&notifications, &DesktopNotifications::notified);
    // None yet: nothing is shown, and nothing fails.
    notifications.notify(u"Before"_s, u"no server"_s);
    EXPECT_EQ(notified.size(), 1);

    NotificationServer server;
    ASSERT_TRUE(server.start());
    notifications.notify(u"The backup of Documents did not complete"_s, u"Connection failed"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, 10000));
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown.first().application, u"norvi Backup Service"_s);
    EXPECT_EQ(server.shown.first().summary, u"The backup of Documents did not complete"_s);
    EXPECT_EQ(server.shown.first().body, u"Connection failed"_s);
}

} // namespace
