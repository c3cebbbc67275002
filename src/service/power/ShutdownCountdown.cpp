/*
 * Counts down from Seconds, one tick per timer interval, and ends in a single finished signal.
 * finish() returns once the timer is no longer active, so a run-out, shutdownNow() or cancel()
 * after the end does nothing.
 */
#include "ShutdownCountdown.h"

#include "platform/Localization.h"
#include "platform/Timers.h"

ShutdownCountdown::ShutdownCountdown(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ShutdownCountdown::tick);
}

void ShutdownCountdown::start()
{
    m_secondsLeft = Seconds;
    m_timer.start(Timers::interval(Timers::ShutdownCountdownTick));
}

QString ShutdownCountdown::informativeText() const
{
    // The singular text also covers 0 and below.
    const char *text = m_secondsLeft > 1 ? "Your computer will automatically shutdown in seconds."
                                         : "Your computer will automatically shutdown in second.";
    return localized(text, QString::number(m_secondsLeft));
}

void ShutdownCountdown::tick()
{
    m_secondsLeft -= 1;
    Q_EMIT ticked(m_secondsLeft);
    if (m_secondsLeft <= 0) {
        finish(true);
    }
}

void ShutdownCountdown::shutdownNow()
{
    finish(true);
}

void ShutdownCountdown::cancel()
{
    finish(false);
}

void ShutdownCountdown::finish(bool shutdown)
{
    if (!m_timer.isActive()) {
        return;
    }
    m_timer.stop();
    Q_EMIT finished(shutdown);
}
