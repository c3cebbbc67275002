#pragma once

#include "engine/BackupRun.h"
#include "engine/TaskRunner.h"
#include "tasks/Task.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// The controller of the background service: once a minute it starts the first
// stored task that is due, runs it on a private copy, writes the results back
// into the task store, and answers the remote calls of the other programs.
// One run at a time; everything happens on the main thread.
class BackupServiceDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Task *currentTask READ currentTask NOTIFY currentTaskChanged)

public:
    explicit BackupServiceDelegate(QObject *parent = nullptr);
    ~BackupServiceDelegate() override;

    // Makes this the remote object and takes the service's bus name. False,
    // with the reason in `error`, when another service holds the name or the
    // bus refuses it: the program must not start a second scheduler. Without
    // a session bus the service runs unreachable and this is true.
    bool registerConnection(QString *error);

    // The start, once the name is ours: clears the scratch folder, records
    // the launch date, reschedules the stored tasks against it and runs the
    // first scheduler step, which repeats every SchedulerStep.
    void awakeFromNib();

    // The scheduler step.
    void checkTasks();
    // The first stored task whose next run is strictly earlier than now.
    Task *nextDueTask() const;

    // Runs a private copy of the stored task; ignored while a run is going,
    // and false, with a line in the system log, when another program runs
    // that task.
    bool startTask(Task *task);
    // Asks the run in progress to stop, as the user.
    void stopCurrentTask();
    // The quit command: at once when idle, otherwise after the run in
    // progress has been stopped and has ended. terminated() says when.
    void terminate();

    // The running copy, or none when idle.
    Task *currentTask() const { return m_runEnding ? nullptr : m_runner.task(); }
    // Its run, or none when idle.
    BackupRun *currentRun() const { return m_runEnding ? nullptr : m_runner.run(); }
    // Where the current run stands, for the views.
    const TaskRunner &runner() const { return m_runner; }
    bool terminating() const { return m_terminating; }

public Q_SLOTS:
    // The remote interface com.norvi.ServiceProtocol.
    void showExplorer();
    void startTaskWithName(const QString &name);
    void stop();
    QString version() const;

Q_SIGNALS:
    void currentTaskChanged();
    void progressChanged(const RunProgress &progress);
    // Someone asked for the explorer window; the desktop shows it.
    void explorerRequested();
    // A run has ended, in the given run state, and its results are in the
    // store; the task is the ended private copy, valid until control is back
    // in the event loop.
    void runEnded(Task *task, int runState);
    // The service is done and the program may end.
    void terminated();

private:
    // Stops the run in progress with the given run state, once: a run that
    // has been asked to stop already is left to end.
    void stopCurrentTaskWithState(int state);

    bool m_terminating = false;
    // While the end of a run is told: the service counts as idle already.
    bool m_runEnding = false;
    void runDidEnd(BackupRun::Outcome outcome);

    TaskRunner m_runner;
    QTimer m_schedulerTimer;
};
