#include "ChunkedDeflater.h"

#include "archives/DeflateChunks.h"
#include "archives/DeflateProbe.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {

// Slices deflating or waiting to be handed on, over all files of the
// process: each holds about two slices' worth of memory.
QSemaphore &slicesInFlight()
{
    static QSemaphore semaphore(8);
    return semaphore;
}

// A file keeps every core busy with one slice more than there are cores.
qsizetype slicesAheadPerFile()
{
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount() + 1, 2, 8);
}

} // namespace

ChunkedDeflater::ChunkedDeflater(int zipLevel, Sink sink) : m_level(zipLevel), m_sink(std::move(sink)) {}

ChunkedDeflater::~ChunkedDeflater()
{
    slicesInFlight().release(int(m_pieces.size()));
}

bool ChunkedDeflater::add(QByteArray slice, bool last)
{
    // Waiting for a free place only while holding none: a file that holds
    // some hands its oldest on instead, so no two files wait for each other.
    while (!m_pieces.empty() && (qsizetype(m_pieces.size()) >= slicesAheadPerFile() ||
                                 !slicesInFlight().tryAcquire())) {
        if (!handOnOldest()) {
            return false;
        }
    }
    if (m_pieces.empty()) {
        slicesInFlight().acquire();
    }
    auto work = std::make_shared<std::packaged_task<std::optional<QByteArray>()>>(
        [slice = std::move(slice), level = m_level, last] {
            const bool worthIt = DeflateProbe::isWorthDeflating(slice.constData(), slice.size());
            return DeflateChunks::deflate(slice, worthIt ? level : 0, last);
        });
    m_pieces.push_back(work->get_future());
    QThreadPool::globalInstance()->start([work] { (*work)(); });
    return true;
}

bool ChunkedDeflater::finish()
{
    while (!m_pieces.empty()) {
        if (!handOnOldest()) {
            return false;
        }
    }
    return true;
}

bool ChunkedDeflater::handOnOldest()
{
    std::optional<QByteArray> piece = m_pieces.front().get();
    m_pieces.pop_front();
    slicesInFlight().release();
    return piece && m_sink(*piece);
}
