#pragma once

#include <QByteArray>

#include <deque>
#include <functional>
#include <future>
#include <optional>

// Deflates the slices of one large file on every core and hands the pieces
// on in order, so that they form one deflate stream. A slice that would not
// shrink is stored. Only a few slices are in memory at once, counted over
// every file being packed in the process, so memory stays bounded however
// many files and cores there are.
class ChunkedDeflater
{
public:
    // Takes each piece of the stream, in order (it may change the bytes in
    // place); false stops the work.
    using Sink = std::function<bool(QByteArray &piece)>;

    ChunkedDeflater(int zipLevel, Sink sink);
    // Pieces still being deflated are dropped.
    ~ChunkedDeflater();
    ChunkedDeflater(const ChunkedDeflater &) = delete;
    ChunkedDeflater &operator=(const ChunkedDeflater &) = delete;

    // Queues the next slice; the last one ends the stream. May wait for
    // earlier pieces and hand them on first.
    bool add(QByteArray slice, bool last);

    // Waits for every piece and hands it on.
    bool finish();

private:
    bool handOnOldest();

    const int m_level;
    const Sink m_sink;
    std::deque<std::future<std::optional<QByteArray>>> m_pieces;
};
