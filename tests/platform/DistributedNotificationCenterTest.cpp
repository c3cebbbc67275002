/*
 * Checks that the default notification center carries notifications over the D-Bus session bus,
 * both from this process back to itself and between processes. The test binary must run under its
 * own session bus, started with dbus-run-session. Posting never delivers synchronously, so each
 * check waits in the event loop for notificationPosted. Each signal carries a name string and an
 * object string on the path and interface used by dbus-send below.
 */
#include "platform/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QSignalSpy>

namespace {

// Polls the spy for up to 30 s. Each spy.wait runs the event loop for 100 ms, which is what lets
// queued D-Bus signals arrive. Every recorded signal is scanned again each round, since other
// signals may come before the one sought.
bool waitForNotification(QSignalSpy &spy, const QString &name, const QString &object)
{
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 30000) {
        for (const QList<QVariant> &arguments : spy) {
            if (arguments.at(0).toString() == name && arguments.at(1).toString() == object) {
                return true;
            }
        }
        spy.wait(100);
    }
    return false;
}

} // namespace

TEST(DistributedNotificationCenter, PosterHearsItsOwnNotificationLater)
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(center.isDistributed()) << "the tests run on a private session bus (dbus-run-session)";
    QSignalSpy spy(&center, &DistributedNotificationCenter::notificationPosted);
    center.postNotification(QStringLiteral("Own"), QStringLiteral("Key"));
    // The spy is still empty right after the post, because the signal arrives only once the event
    // loop runs.
    EXPECT_TRUE(spy.isEmpty()) << "delivery must not happen inside the post";
    EXPECT_TRUE(waitForNotification(spy, QStringLiteral("Own"), QStringLiteral("Key")));
}

TEST(DistributedNotificationCenter, CrossesProcessesBothWays)
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(center.isDistributed());
    QSignalSpy spy(&center, &DistributedNotificationCenter::notificationPosted);

    // Another process posts; we hear it.
    const int status = QProcess::execute(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--type=signal"), QStringLiteral("/com/norvi/Notifications"),
         QStringLiteral("com.norvi.Notifications.Posted"), QStringLiteral("string:FromOutside"), QStringLiteral("string:")});
    // dbus-send exits with 0 once it has sent the signal. The empty second string arrives as an
    // empty object, so the wait expects QString().
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(waitForNotification(spy, QStringLiteral("FromOutside"), QString()));

    // We post; another process hears it.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"), QStringLiteral("interface='com.norvi.Notifications'")});
    ASSERT_TRUE(monitor.waitForStarted());
    // dbus-monitor needs a moment to register its match rule, longer on a loaded
    // machine: keep posting until it shows up, within a generous deadline.
    QByteArray seen;
    QElapsedTimer deadline;
    deadline.start();
    // Posts again every 200 ms until the monitor's output shows the object text, since posts made
    // before its match rule is active are lost; 30 s bounds the loop.
    while (!seen.contains("AccountAccount") && deadline.elapsed() < 30000) {
        center.postNotification(QStringLiteral("FromInside"), QStringLiteral("AccountAccount"));
        QTest::qWait(200);
        seen += monitor.readAllStandardOutput();
    }
    monitor.kill();
    monitor.waitForFinished();
    // Both the name and the object must appear in the monitor's dump of the signal's arguments.
    EXPECT_TRUE(seen.contains("FromInside"));
    EXPECT_TRUE(seen.contains("AccountAccount"));
}
