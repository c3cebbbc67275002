#include "DeflateChunks.h"

#include <array>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};

// Setting up a compressor costs more than a small file takes: each thread
// keeps one per level it used.
libdeflate_compressor *compressorOfLevel(int level)
{
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 13> compressors;
    auto &compressor = compressors.at(size_t(level));
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(level));
    }
    return compressor.get();
}

// libdeflate always ends its output with a final block. To let another piece
// follow, the final flag of that last block is cleared and an empty stored
// block brings the stream to a byte boundary, as a sync flush would. Where the
// last block begins and where the data ends to the bit is known only by
// inflating the piece block by block.
bool leaveOpen(QByteArray &piece)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(piece.data());
    stream.avail_in = uInt(piece.size());
    std::array<Bytef, 64 * 1024> discarded;
    qint64 lastBlockStart = 0;
    qint64 end = -1;
    while (end < 0) {
        stream.next_out = discarded.data();
        stream.avail_out = uInt(discarded.size());
        const int result = inflate(&stream, Z_BLOCK);
        if (result != Z_OK && result != Z_STREAM_END) {
            break;
        }
        // At a block boundary the unused bits of the last byte read are in
        // the low bits of data_type; 64 says the block just ended was final.
        if (stream.data_type & 128) {
            const qint64 position = qint64(stream.total_in) * 8 - (stream.data_type & 7);
            if (stream.data_type & 64) {
                end = position;
            } else {
                lastBlockStart = position;
            }
        } else if (stream.avail_in == 0 && stream.avail_out != 0) {
            break; // cut short
        }
    }
    inflateEnd(&stream);
    if (end < 0 || (end + 7) / 8 != piece.size()) {
        return false;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(piece.data());
    bytes[lastBlockStart / 8] &= ~(1u << (lastBlockStart % 8));
    const int unused = int(piece.size() * 8 - end);
    if (unused > 0) {
        bytes[piece.size() - 1] &= (1u << (8 - unused)) - 1;
    }
    // The three header bits of a stored block that is not final, zeros to
    // the byte boundary, then its length 0 and the length's complement.
    if (unused < 3) {
        piece.append('\0');
    }
    piece.append("\0\0\xff\xff", 4);
    return true;
}

} // namespace

namespace DeflateChunks {

int engineLevel(int zipLevel)
{
    return std::min(zipLevel, 7);
}

qsizetype fastestSize(const char *data, qsizetype length)
{
    libdeflate_compressor *compressor = compressorOfLevel(1);
    if (!compressor || length <= 0) {
        return length;
    }
    thread_local QByteArray squeezed;
    squeezed.resize(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(length))));
    const size_t size = libdeflate_deflate_compress(compressor, data, size_t(length), squeezed.data(),
                                                    size_t(squeezed.size()));
    return size == 0 ? length : qsizetype(size);
}

std::optional<QByteArray> deflate(const QByteArray &slice, int zipLevel, bool last)
{
    libdeflate_compressor *compressor = compressorOfLevel(engineLevel(zipLevel));
    if (!compressor) {
        return std::nullopt;
    }
    QByteArray piece(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(slice.size()))),
                     Qt::Uninitialized);
    const size_t size = libdeflate_deflate_compress(compressor, slice.constData(), size_t(slice.size()),
                                                    piece.data(), size_t(piece.size()));
    if (size == 0) {
        return std::nullopt;
    }
    piece.truncate(qsizetype(size));
    if (!last && !leaveOpen(piece)) {
        return std::nullopt;
    }
    return piece;
}

} // namespace DeflateChunks
