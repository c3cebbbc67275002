#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class Console;
class BackupRun;

// Shows on standard error what a long operation is doing. On a terminal one
// line is redrawn in place on every change; otherwise (a log file, a pipe) a
// plain line is written when the action changes, at most one a second, so a
// run over many files does not flood the log.
class ProgressDisplay : public QObject
{
    Q_OBJECT

public:
    explicit ProgressDisplay(Console &console);

    // Shows the action and progress of a run as they change.
    void follow(BackupRun &run);
    // progress: 0 to 100.
    void show(const QString &action, float progress);
    // Writes a line of its own without tearing the progress line.
    void message(const QString &text);
    // Ends the display: the last state stays on its own line.
    void finish();

private:
    Console &m_console;
    bool m_redraw;
    int m_width;
    QString m_action;
    QString m_line;
    QString m_shown;
    QElapsedTimer m_sinceLastLine;
};
