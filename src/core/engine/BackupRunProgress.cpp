/*
 * Turns the run's state into RunProgress snapshots and hands them to views through
 * runProgressChanged, at most one every 100 ms. A change of phase is the exception and goes out at
 * once. phase maps the connection state to a view phase, and runProgress counts files and bytes
 * without the file being sent, then adds that file's share of its archive. emitProgress keeps
 * timed byte samples during the upload, and the speed and time left are worked out from them.
 */
#include "engine/BackupRun.h"

#include "tasks/Task.h"

#include <QTimer>

#include <algorithm>

namespace {

// The fastest a view is told.
constexpr qint64 ProgressIntervalMilliseconds = 100;
// The speed is measured over this much of the recent past.
constexpr qint64 SpeedWindowMilliseconds = 5000;

} // namespace

RunProgress::Phase BackupRun::phase() const
{
    switch (m_connectionState) {
    case Idle:
        return RunProgress::Phase::Idle;
    case Connecting:
    case SavingKey:
        return RunProgress::Phase::Connecting;
    case Analysing:
        return RunProgress::Phase::Analysis;
    // An upload whose connection waits on the reconnection timer shows as reconnecting, not as a
    // stalled upload.
    case Uploading:
        // Between two sessions after a lost connection.
        return m_connection && m_reconnectionTimer && m_reconnectionTimer->isActive() ? RunProgress::Phase::Reconnecting
                                                                                      : RunProgress::Phase::Upload;
    case Cleaning:
        return RunProgress::Phase::Cleaning;
    case UploadingMonthlyLog:
    case UploadingLatestRunsLog:
        return RunProgress::Phase::Completion;
    default:
        return RunProgress::Phase::Ended;
    }
}

RunProgress BackupRun::runProgress() const
{
    RunProgress progress;
    progress.taskName = m_task.name();
    progress.phase = phase();
    progress.action = m_action;
    // The file being sent is counted among the analysed files from its
    // check on, and once only whatever the reconnections: it is done once
    // the next one is checked.
    const bool currentCounted = m_firstFileCounted && !m_filesToUpload.isEmpty();
    const FileEntry current = currentCounted ? m_filesToUpload.constFirst() : FileEntry();
    progress.filesToBackup = m_task.totalFiles();
    progress.filesDone = std::clamp(m_task.filesAnalysed() - int(currentCounted), 0, progress.filesToBackup);
    progress.bytesToSend = m_task.totalFilesSize();
    const quint64 analysedSize = m_task.filesAnalysedSize();
    // The inner min keeps the subtraction from going below zero when the analysed size is smaller
    // than the current file's size.
    progress.bytesDone = std::min(analysedSize - std::min(analysedSize, current.size), progress.bytesToSend);
    if (progress.phase == RunProgress::Phase::Upload && currentCounted) {
        progress.currentFile = current.path;
        progress.currentFileBytes = current.size;
        // What goes up is the file's archive: the file is done in the share
        // of the archive the storage has taken.
        const quint64 toMove = m_connection ? m_connection->bytesToMove() : 0;
        if (toMove > 0) {
            // Example: a 1000-byte file whose archive is 2000 bytes, with 500 moved, gives a share
            // of 0.25 and so 250 bytes done for the file.
            const double share = double(std::min(m_connection->bytesMoved(), toMove)) / double(toMove);
            progress.currentFileBytesDone = std::min(quint64(share * double(current.size)), current.size);
        }
        progress.bytesDone = std::min(progress.bytesDone + progress.currentFileBytesDone, progress.bytesToSend);
    }
    progress.determinate = progress.phase == RunProgress::Phase::Upload ||
                           progress.phase == RunProgress::Phase::Cleaning ||
                           progress.phase == RunProgress::Phase::Completion;
    progress.fraction = std::clamp(double(m_progress) / 100.0, 0.0, 1.0);
    if (progress.phase == RunProgress::Phase::Upload && progress.bytesToSend > 0) {
        // The upload fills at most 80 percent of the bar: half the bytes sent gives 0.4. Other
        // phases use m_progress as a percentage.
        progress.fraction = std::clamp(double(progress.bytesDone) / double(progress.bytesToSend) * 0.8, 0.0, 0.8);
    }
    if (m_speedSamples.size() > 1) {
        const SpeedSample &first = m_speedSamples.front();
        const SpeedSample &last = m_speedSamples.back();
        // The speed is the bytes between the oldest and newest sample over their time apart:
        // 1,000,000 bytes over 4000 ms gives 250,000 bytes per second.
        if (last.milliseconds > first.milliseconds && last.bytes >= first.bytes) {
            progress.bytesPerSecond =
                double(last.bytes - first.bytes) * 1000.0 / double(last.milliseconds - first.milliseconds);
        }
    }
    if (progress.bytesPerSecond > 0 && progress.phase == RunProgress::Phase::Upload) {
        // bytesDone is capped at bytesToSend above, so this difference cannot wrap below zero.
        progress.secondsLeft = qint64(double(progress.bytesToSend - progress.bytesDone) / progress.bytesPerSecond);
    }
    return progress;
}

void BackupRun::publishProgress()
{
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setSingleShot(true);
        connect(m_progressTimer, &QTimer::timeout, this, &BackupRun::emitProgress);
    }
    const bool phaseChanged = phase() != m_publishedPhase;
    // Example: 30 ms after the last emission, no phase change arms the single-shot timer for the
    // remaining 70 ms. An armed timer is left alone, so at most one delayed emission is pending.
    if (phaseChanged || !m_sinceProgress.isValid() || m_sinceProgress.elapsed() >= ProgressIntervalMilliseconds) {
        emitProgress();
    } else if (!m_progressTimer->isActive()) {
        m_progressTimer->start(int(ProgressIntervalMilliseconds - m_sinceProgress.elapsed()));
    }
}

void BackupRun::emitProgress()
{
    if (m_progressTimer) {
        // Stopping the timer keeps a pending delayed emission from repeating the one made now.
        m_progressTimer->stop();
    }
    if (!m_runClock.isValid()) {
        m_runClock.start();
    }
    RunProgress progress = runProgress();
    const qint64 now = m_runClock.elapsed();
    if (progress.phase == RunProgress::Phase::Upload) {
        m_speedSamples.push_back({now, progress.bytesDone});
        // Samples older than 5 seconds are dropped, but at least two always stay so that a speed
        // can still be computed.
        while (m_speedSamples.size() > 2 && now - m_speedSamples.front().milliseconds > SpeedWindowMilliseconds) {
            m_speedSamples.pop_front();
        }
        // The snapshot is built again so that its speed includes the sample just added.
        progress = runProgress();
    }
    m_publishedPhase = progress.phase;
    m_sinceProgress.start();
    Q_EMIT runProgressChanged(progress);
}
