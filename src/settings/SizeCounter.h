#pragma once

#include "engine/AnalysisWalk.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Counts the files and bytes a task would back up, on a worker thread, the way
// a run's walk finds them; sizeInfo grows as the count goes ("12 files -
// 3.4 MB") and stays when the count ends or is stopped.
class SizeCounter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool computingSizeInfo READ computingSizeInfo NOTIFY computingSizeInfoChanged)
    Q_PROPERTY(QString sizeInfo READ sizeInfo NOTIFY sizeInfoChanged)

public:
    explicit SizeCounter(QObject *parent = nullptr);
    // Stops a running count and waits for its thread.
    ~SizeCounter() override;

    bool computingSizeInfo() const { return m_computing; }
    QString sizeInfo() const { return m_sizeInfo; }

    // Nothing while a count runs.
    void computeSizeInfo(const AnalysisWalk::Settings &settings);
    // The count ends at its next file; the text shown stays.
    void stopComputingSizeInfo();

    // "%1 %2 - %3": the count, "file" or "files", the byte-size text.
    static QString sizeInfoText(quint32 count, quint64 size);

    // Called on the worker thread after each counted file; tests hold the
    // count there.
    void setFileCountedHook(std::function<void()> hook) { m_fileCountedHook = std::move(hook); }

Q_SIGNALS:
    void computingSizeInfoChanged();
    void sizeInfoChanged();

private:
    // On the main thread: shows the latest figures.
    void showFigures();
    void countDidEnd();

    bool m_computing = false;
    QString m_sizeInfo;
    std::function<void()> m_fileCountedHook;
    // Written by the worker, read by the main thread.
    std::mutex m_figuresMutex;
    quint32 m_count = 0;
    quint64 m_size = 0;
    // One display update waits in the main thread's queue at most, however
    // fast files are counted.
    std::atomic<bool> m_updatePending = false;
    std::jthread m_thread;
};
