#pragma once

#include <QMessageBox>

class ShutdownCountdown;

// The alert of the shut-down count-down: "Task done", the seconds left, and
// "Shutdown now" or "Cancel". Not modal to the event loop: the service goes on
// serving its remote interface while it is shown.
class ShutdownAlert : public QMessageBox
{
    Q_OBJECT

public:
    explicit ShutdownAlert(ShutdownCountdown *countdown);

    QAbstractButton *shutdownButton() const { return m_shutdown; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    QAbstractButton *m_shutdown;
    QAbstractButton *m_cancel;
};
