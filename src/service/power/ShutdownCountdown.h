#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The minute between the end of a run of a task set to shut the computer
// down and the shut-down itself: one tick a second, 60 ticks. Whoever shows
// it (the alert of the desktop) reads the text and answers through
// shutdownNow() or cancel(); without anyone to ask, it simply runs out.
class ShutdownCountdown : public QObject
{
    Q_OBJECT

public:
    static constexpr int Seconds = 60;

    explicit ShutdownCountdown(QObject *parent = nullptr);

    // Starts the ticks, from Seconds.
    void start();
    bool isActive() const { return m_timer.isActive(); }
    int secondsLeft() const { return m_secondsLeft; }
    // "... in 59 seconds.", and the singular form at 1.
    QString informativeText() const;

    void shutdownNow();
    void cancel();

Q_SIGNALS:
    void ticked(int secondsLeft);
    // Once: true to shut down (chosen or run out), false when cancelled.
    void finished(bool shutdown);

private:
    void tick();
    void finish(bool shutdown);

    QTimer m_timer;
    int m_secondsLeft = Seconds;
};
