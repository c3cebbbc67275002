/*
 * Checks the alert shown for a shut-down countdown against a real ShutdownCountdown: its texts and
 * buttons right after the start, each button ending the countdown with the matching finished
 * argument, and the countdown running out by itself. Each test starts the countdown before
 * building the alert on it and watches the countdown's finished and ticked signals. The alert is
 * held through a QPointer and is gone only after posted DeferredDelete events are sent, which is
 * why both tests flush them before checking that the pointer has become null.
 */
#include "desktop/ShutdownAlert.h"
#include "power/ShutdownCountdown.h"

#include "platform/Timers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The alert of the shut-down count-down, answered through its own buttons,
// offscreen. The answers come before the event loop has turned once, so no
// tick interferes; running out shortens the ticks through the timer seam.

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ShutdownAlertTest, ButtonsAnswerTheCountdownAndTheTextFollowsIt)
{
    struct Case {
        const char *button;
        bool shutdown;
    };
    // Both buttons go through the same steps; only the button clicked and the value finished must
    // carry differ.
    for (const Case &c : {Case{"Shutdown now", true}, Case{"Cancel", false}}) {
        SCOPED_TRACE(c.button);
        ShutdownCountdown countdown;
        countdown.start();
        const QPointer<ShutdownAlert> alert = new ShutdownAlert(&countdown);
        alert->show();
        EXPECT_EQ(alert->text(), u"Task done"_s);
        EXPECT_EQ(alert->informativeText(), u"Your computer will automatically shut down in 60 seconds."_s);
        EXPECT_EQ(alert->shutdownButton()->text(), u"Shutdown now"_s);
        EXPECT_EQ(alert->cancelButton()->text(), u"Cancel"_s);

        QSignalSpy finished(&countdown, &ShutdownCountdown::finished);
        QAbstractButton *button = c.shutdown ? alert->shutdownButton() : alert->cancelButton();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().first().toBool(), c.shutdown);
        EXPECT_FALSE(countdown.isActive());
        // The null check below holds only once the posted DeferredDelete event has been sent,
        // which this does without turning the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alert.isNull()) << "the alert goes with the answer";
    }
}

TEST(ShutdownAlertTest, RunningOutClosesTheAlertAfterTheSingularText)
{
    // The scale shortens the sixty one-second ticks so the run fits well inside the ten-second
    // wait; it is set back to 1 right after that wait.
    Timers::setScale(0.001);
    ShutdownCountdown countdown;
    countdown.start();
    const QPointer<ShutdownAlert> alert = new ShutdownAlert(&countdown);
    alert->show();
    QStringList texts;
    QObject::connect(&countdown, &ShutdownCountdown::ticked, alert, [&] { texts.append(alert->informativeText()); });
    QSignalSpy finished(&countdown, &ShutdownCountdown::finished);
    ASSERT_TRUE(finished.wait(10000));
    Timers::setScale(1);
    EXPECT_TRUE(finished.first().first().toBool());
    // With the text starting at 60 seconds and one tick per second, index 58 is the 59th tick,
    // which leaves 1 second and so takes the singular form.
    ASSERT_EQ(texts.size(), 60);
    EXPECT_EQ(texts.at(58), u"Your computer will automatically shut down in 1 second."_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull());
}

} // namespace
