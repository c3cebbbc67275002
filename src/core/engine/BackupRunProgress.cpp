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
    // Counted once per file whatever the reconnections: never more done
    // than there are files.
    progress.filesToBackup = m_task.totalFiles();
    progress.filesDone = std::min(m_task.filesAnalysed(), progress.filesToBackup);
    progress.bytesToSend = m_task.totalFilesSize();
    progress.bytesDone = std::min(m_task.filesAnalysedSize(), progress.bytesToSend);
    if (progress.phase == RunProgress::Phase::Upload && !m_filesToUpload.isEmpty() && m_connection) {
        const FileEntry &current = m_filesToUpload.constFirst();
        progress.currentFile = current.path;
        progress.currentFileBytes = current.size;
        // The session measures the packed archive; its share is the file's.
        const double sent = std::clamp(double(m_connection->progress()) / 100.0, 0.0, 1.0);
        progress.currentFileBytesDone = quint64(sent * double(current.size));
        progress.bytesDone = std::min(progress.bytesDone + progress.currentFileBytesDone, progress.bytesToSend);
    }
    progress.determinate = progress.phase == RunProgress::Phase::Upload ||
                           progress.phase == RunProgress::Phase::Cleaning ||
                           progress.phase == RunProgress::Phase::Completion;
    progress.fraction = std::clamp(double(m_progress) / 100.0, 0.0, 1.0);
    if (progress.phase == RunProgress::Phase::Upload && progress.bytesToSend > 0) {
        progress.fraction = std::clamp(double(progress.bytesDone) / double(progress.bytesToSend) * 0.8, 0.0, 0.8);
    }
    if (m_speedSamples.size() > 1) {
        const SpeedSample &first = m_speedSamples.front();
        const SpeedSample &last = m_speedSamples.back();
        if (last.milliseconds > first.milliseconds && last.bytes >= first.bytes) {
            progress.bytesPerSecond =
                double(last.bytes - first.bytes) * 1000.0 / double(last.milliseconds - first.milliseconds);
        }
    }
    if (progress.bytesPerSecond > 0 && progress.phase == RunProgress::Phase::Upload) {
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
    if (phaseChanged || !m_sinceProgress.isValid() || m_sinceProgress.elapsed() >= ProgressIntervalMilliseconds) {
        emitProgress();
    } else if (!m_progressTimer->isActive()) {
        m_progressTimer->start(int(ProgressIntervalMilliseconds - m_sinceProgress.elapsed()));
    }
}

void BackupRun::emitProgress()
{
    if (m_progressTimer) {
        m_progressTimer->stop();
    }
    if (!m_runClock.isValid()) {
        m_runClock.start();
    }
    RunProgress progress = runProgress();
    const qint64 now = m_runClock.elapsed();
    if (progress.phase == RunProgress::Phase::Upload) {
        m_speedSamples.push_back({now, progress.bytesDone});
        while (m_speedSamples.size() > 2 && now - m_speedSamples.front().milliseconds > SpeedWindowMilliseconds) {
            m_speedSamples.pop_front();
        }
        progress = runProgress();
    }
    m_publishedPhase = progress.phase;
    m_sinceProgress.start();
    Q_EMIT runProgressChanged(progress);
}
