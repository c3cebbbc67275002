#pragma once

#include "engine/RunProgress.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window of a running backup: the task's current action, a bar that
// is determinate while something can be measured and busy otherwise, the
// files done of the files to back up, the bytes sent, the speed and the time
// left, and a Stop button. It shows RunProgress values and nothing else.
class ProgressWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    // The window title, set at the start of each run.
    void setTaskName(const QString &name);
    void showProgress(const RunProgress &progress);
    const RunProgress &progress() const { return m_progress; }

    // Shown, raised and made the active window.
    void bringForward();

    // For the tests and the views that read what is shown.
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *actionLabel() const { return m_action; }
    QLabel *filesLabel() const { return m_files; }
    QLabel *bytesLabel() const { return m_bytes; }
    QLabel *speedLabel() const { return m_speed; }
    QLabel *timeLeftLabel() const { return m_timeLeft; }
    QPushButton *stopButton() const { return m_stop; }

Q_SIGNALS:
    void stopRequested();

private:
    RunProgress m_progress;
    QLabel *m_action;
    QProgressBar *m_bar;
    QLabel *m_files;
    QLabel *m_bytes;
    QLabel *m_speed;
    QLabel *m_timeLeft;
    QPushButton *m_stop;
};
