#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class Console;
class TaskRunner;
struct RunProgress;

// Shows on standard error what a long operation is doing. On a terminal one
// line is redrawn in place on every change; otherwise (a log file, a pipe) a
// plain line is written when the line changes, at most one a second, so a
// run over many files does not flood the log.
class ProgressDisplay : public QObject
{
    Q_OBJECT

public:
    explicit ProgressDisplay(Console &console);

    // Shows the action and progress of a run as they change.
    void follow(TaskRunner &runner);
    // The line of a run's progress: its action, and during an upload the
    // bytes of the current file, the speed and the time left.
    static QString textOf(const RunProgress &progress);
    // progress: 0 to 100.
    void show(const QString &action, float progress);
    // Writes a line of its own without tearing the progress line.
    void message(const QString &text);
    // Ends the display: the last state stays on its own line.
    void finish();

private:
    void writePlainLine();

    Console &m_console;
    bool m_redraw;
    int m_width;
    QString m_line;
    QString m_shown;
    QElapsedTimer m_sinceLastLine;
    QTimer m_pendingLine;
};
