/*
 * Follows the service's current run and reports it to the views as one RunProgress value. A task
 * change rewires the adapter to the new run, and a connection change rewires it to that
 * connection's busy flag. Both end in update(), which the run's action and progress signals also
 * call; each call builds a fresh value. The checking timer restarts with each run, so speed and
 * time left belong to that run only.
 */
#include "TaskProgressAdapter.h"

#include "BackupServiceDelegate.h"

#include "engine/BackupRun.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"

TaskProgressAdapter::TaskProgressAdapter(BackupServiceDelegate &service, QObject *parent)
    : QObject(parent), m_service(service)
{
    connect(&service, &BackupServiceDelegate::currentTaskChanged, this, &TaskProgressAdapter::serviceTaskDidChange);
}

void TaskProgressAdapter::serviceTaskDidChange()
{
    if (m_run) {
        // Without this the old run would still call update() and mix its numbers into the new
        // run's.
        disconnect(m_run, nullptr, this, nullptr);
    }
    m_run = m_service.currentRun();
    m_checking.invalidate();
    if (m_run) {
        connect(m_run, &BackupRun::actionChanged, this, &TaskProgressAdapter::update);
        connect(m_run, &BackupRun::progressChanged, this, &TaskProgressAdapter::update);
        connect(m_run, &BackupRun::connectionChanged, this, &TaskProgressAdapter::connectionDidChange);
    }
    // Called even without a run, so that the old connection is let go and update() reports Ended.
    connectionDidChange();
}

void TaskProgressAdapter::connectionDidChange()
{
    if (m_connection) {
        disconnect(m_connection, nullptr, this, nullptr);
    }
    m_connection = m_run ? m_run->connection() : nullptr;
    if (m_connection) {
        connect(m_connection, &NorviConnection::progressIsIndeterminateChanged, this, &TaskProgressAdapter::update);
    }
    update();
}

void TaskProgressAdapter::update()
{
    RunProgress progress;
    if (!m_run) {
        progress.phase = RunProgress::Phase::Ended;
        Q_EMIT progressChanged(progress);
        return;
    }
    const Task &task = m_run->task();
    progress.taskName = task.name();
    progress.action = m_run->action();
    // States 0 to 2 read as Connecting; 3, and anything above 6, fall to Completion.
    switch (m_run->connectionState()) {
    case 0:
    case 1:
    case 2:
        progress.phase = RunProgress::Phase::Connecting;
        break;
    case 4:
        progress.phase = RunProgress::Phase::Analysis;
        break;
    case 5:
        progress.phase = RunProgress::Phase::Upload;
        break;
    case 6:
        progress.phase = RunProgress::Phase::Cleaning;
        break;
    default:
        progress.phase = RunProgress::Phase::Completion;
        break;
    }
    // Determinate only when a connection exists, it does not flag its progress as indeterminate,
    // and the run is past connecting and analysis.
    progress.determinate = m_connection && !m_connection->progressIsIndeterminate() &&
                           progress.phase != RunProgress::Phase::Connecting &&
                           progress.phase != RunProgress::Phase::Analysis;
    // The run's progress counts in percent: 42 gives 0.42, and values outside 0 to 100 are
    // clamped, so 130 gives 1.0.
    progress.fraction = qBound(0.0, double(m_run->progress()) / 100.0, 1.0);
    // The run learns what it must send file by file, as it checks each one
    // against the storage: the files checked of all the walk found tell more
    // than a total that keeps growing.
    progress.filesDone = task.filesAnalysed();
    progress.filesToBackup = task.totalFiles();
    progress.bytesDone = task.filesBackedUpSize();
    const quint64 checked = task.filesAnalysedSize();
    // The base keeps what was checked before the timer started out of the rate.
    if (checked > 0 && !m_checking.isValid()) {
        m_checking.start();
        m_checkedAtStart = checked;
    }
    const qint64 elapsed = m_checking.isValid() ? m_checking.elapsed() : 0;
    // Example: 300 MB checked since the start over 30,000 ms is 10 MB a second; with 1,000 MB in
    // all and 400 MB checked, 60 seconds are left. The sending speed divides all bytes done, not
    // only those since the start.
    if (elapsed > 1000) {
        progress.bytesPerSecond = double(progress.bytesDone) * 1000.0 / double(elapsed);
        const double checkedPerSecond = double(checked - m_checkedAtStart) * 1000.0 / double(elapsed);
        if (checkedPerSecond > 0 && task.totalFilesSize() >= checked) {
            progress.secondsLeft = qint64(double(task.totalFilesSize() - checked) / checkedPerSecond);
        }
    }
    Q_EMIT progressChanged(progress);
}
