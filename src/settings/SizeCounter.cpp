/*
 * Runs an AnalysisWalk on a std::jthread and adds up the count and size of each finding whose
 * outcome is Listed, under a mutex shared with the main thread. The worker posts showFigures
 * through the event queue, with m_updatePending keeping at most one such post waiting. When the
 * walk returns, the worker posts countDidEnd, which shows the final figures and clears
 * m_computing. Stopping goes through the jthread's stop token, which is passed to analyse.
 */
#include "SizeCounter.h"

#include "platform/StringAdditionsSizes.h"
#include "platform/Localization.h"

#include <QDir>

SizeCounter::SizeCounter(QObject *parent) : QObject(parent) {}

SizeCounter::~SizeCounter()
{
    m_thread.request_stop();
}

QString SizeCounter::sizeInfoText(quint32 count, quint64 size)
{
    return localized("%1 %2 - %3")
        .arg(QString::number(count), count < 2 ? localized("file") : localized("files"),
             StringAdditions::byteSizeWithULongLong(size));
}

void SizeCounter::computeSizeInfo(const AnalysisWalk::Settings &settings)
{
    if (m_computing) {
        return;
    }
    m_computing = true;
    Q_EMIT computingSizeInfoChanged();
    // The thread of an earlier finished count is joined before its object is replaced.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_count = 0;
    m_size = 0;
    m_updatePending = false;
    m_thread = std::jthread([this, settings](std::stop_token stop) {
        AnalysisWalk walk(settings, [this](const AnalysisWalk::Finding &finding) {
            if (finding.outcome != AnalysisWalk::Outcome::Listed) {
                return;
            }
            {
                const std::lock_guard lock(m_figuresMutex);
                m_size += finding.size;
                ++m_count;
            }
            // exchange returns the old value, so only the first file counted after a display posts
            // a new update.
            if (!m_updatePending.exchange(true)) {
                QMetaObject::invokeMethod(this, &SizeCounter::showFigures, Qt::QueuedConnection);
            }
            if (m_fileCountedHook) {
                m_fileCountedHook();
            }
        });
        walk.analyse(stop);
        QMetaObject::invokeMethod(this, &SizeCounter::countDidEnd, Qt::QueuedConnection);
    });
}

void SizeCounter::stopComputingSizeInfo()
{
    m_thread.request_stop();
}

void SizeCounter::showFigures()
{
    // Cleared before the figures are read, so a file counted after the read posts another update
    // rather than being lost.
    m_updatePending = false;
    quint32 count = 0;
    quint64 size = 0;
    {
        const std::lock_guard lock(m_figuresMutex);
        count = m_count;
        size = m_size;
    }
    // With nothing counted, the text from an earlier count is left as it was.
    if (count == 0) {
        return;
    }
    const QString text = sizeInfoText(count, size);
    if (text != m_sizeInfo) {
        m_sizeInfo = text;
        Q_EMIT sizeInfoChanged();
    }
}

void SizeCounter::countDidEnd()
{
    showFigures();
    m_computing = false;
    Q_EMIT computingSizeInfoChanged();
}
