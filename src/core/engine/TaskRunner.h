#pragma once

#include "engine/BackupRun.h"
#include "engine/RunProgress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class FileLock;
class Task;

// The one way a program runs a stored task: it takes the task's run lock
// (shared by every program of the user), runs a private copy of the task,
// writes the results back into the task store, waits until the report mail
// has been answered and the session has closed (bounded), lets go of the
// lock and then says ended. One run at a time per runner; on the main thread.
class TaskRunner : public QObject
{
    Q_OBJECT

public:
    enum class Start {
        Started,
        NoSuchTask,
        // Another program (or another runner of this one) runs the task.
        RunningElsewhere,
        // This runner is busy with a run.
        Busy,
    };

    // How long the end of a run waits for the mail relay and the session.
    static constexpr int EndingMilliseconds = 30000;

    explicit TaskRunner(QObject *parent = nullptr);
    // A run still going is stopped as by the user and left without waiting.
    ~TaskRunner() override;

    Start start(const QString &taskName);
    // Asks the run in progress to stop; state is BackupRun::StoppedByUser
    // or BackupRun::StoppedAtStopTime. A run already stopping is left to end.
    void stop(int state = BackupRun::StoppedByUser);

    bool isRunning() const { return bool(m_task); }
    // The private copy and its run, from start until ended has been told.
    Task *task() const { return m_task.get(); }
    BackupRun *run() const { return m_run.get(); }
    const RunProgress &progress() const { return m_progress; }

    // The file whose lock guards runs of the named task.
    static QString lockFileOfTask(const QString &taskName);

Q_SIGNALS:
    void started(Task *task);
    void progressChanged(const RunProgress &progress);
    // Told once per run, after everything above; task() and run() are still
    // there during the signal.
    void ended(BackupRun::Outcome outcome);

private:
    void runDidEnd();
    void finishWhenQuiet();
    void finish();
    void setProgress(const RunProgress &progress);

    std::unique_ptr<FileLock> m_lock;
    std::unique_ptr<Task> m_task;
    std::unique_ptr<BackupRun> m_run;
    RunProgress m_progress;
    bool m_runEnded = false;
    // The session last used, until it has closed.
    QPointer<QObject> m_session;
    QPointer<QObject> m_mail;
    QTimer m_endingTimeout;
};
