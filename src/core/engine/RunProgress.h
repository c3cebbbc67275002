#pragma once

#include <QMetaType>
#include <QString>

// Where one run stands, as every view shows it (terminal line, progress
// window, tray tooltip): one value, emitted whole, so no view reaches into
// the task or the session for a figure.
struct RunProgress {
    enum class Phase {
        Idle,
        Connecting,
        Analysis,
        Upload,
        Cleaning,
        Completion,
        Reconnecting,
        Ended,
    };

    QString taskName;
    Phase phase = Phase::Idle;
    // The run's own text for people ("Connecting...", "Saving ...", a
    // reconnection notice).
    QString action;
    // False while nothing can be measured (connecting, walking, waiting to
    // reconnect): views show an indeterminate bar then.
    bool determinate = false;
    // 0 to 1, never more.
    double fraction = 0;

    // Files checked and done with, of the files the walk found.
    int filesDone = 0;
    int filesToBackup = 0;

    // The file being sent, its size, and how much of it is done: the share
    // of its archive the storage has taken, in bytes of the file, so that
    // every figure here counts the same bytes.
    QString currentFile;
    quint64 currentFileBytesDone = 0;
    quint64 currentFileBytes = 0;

    // Of the sizes of the files the walk found.
    quint64 bytesDone = 0;
    quint64 bytesToSend = 0;

    // Bytes a second over the last few seconds; 0 when not known.
    double bytesPerSecond = 0;
    // -1 when not known.
    qint64 secondsLeft = -1;

    friend bool operator==(const RunProgress &, const RunProgress &) = default;
};

Q_DECLARE_METATYPE(RunProgress)
