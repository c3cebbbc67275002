#include "DeflateProbe.h"

#include "archives/DeflateChunks.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

constexpr qsizetype SliceLength = 16 * 1024;
// A file is looked at in more places than a slice of it in memory: its first
// bytes alone would take a media header for the whole file.
constexpr int SlicesOfMemory = 4;
constexpr int SlicesOfFile = 8;

// Where the slices begin: the first at the start, the last at the end, the
// others evenly between them.
qint64 sliceOffset(int index, int count, qint64 length)
{
    const qint64 slice = std::min<qint64>(SliceLength, length);
    return count < 2 ? 0 : (length - slice) * index / (count - 1);
}

int sliceCount(qint64 length, int most)
{
    return int(std::clamp<qint64>((length + SliceLength - 1) / SliceLength, 1, most));
}

// Worth it when the slices lose at least 2 per cent: below that, even the
// highest level gains too little to pay for itself.
bool shrinksEnough(qint64 original, qint64 squeezed)
{
    return squeezed * 100 < original * 98;
}

} // namespace

namespace DeflateProbe {

bool isWorthDeflating(const char *data, qsizetype length)
{
    if (length <= 0) {
        return false;
    }
    const int count = sliceCount(length, SlicesOfMemory);
    const qsizetype slice = std::min(SliceLength, length);
    qint64 squeezed = 0;
    for (int i = 0; i < count; ++i) {
        squeezed += DeflateChunks::fastestSize(data + sliceOffset(i, count, length), slice);
    }
    return shrinksEnough(qint64(slice) * count, squeezed);
}

bool isFileWorthDeflating(int descriptor, quint64 size)
{
    if (size == 0) {
        return false;
    }
    const int count = sliceCount(qint64(size), SlicesOfFile);
    QByteArray slice(std::min<qsizetype>(SliceLength, qsizetype(std::min<quint64>(size, SliceLength))),
                     Qt::Uninitialized);
    qint64 original = 0;
    qint64 squeezed = 0;
    for (int i = 0; i < count; ++i) {
        ssize_t length;
        do {
            length = ::pread(descriptor, slice.data(), size_t(slice.size()),
                             off_t(sliceOffset(i, count, qint64(size))));
        } while (length < 0 && errno == EINTR);
        if (length <= 0) {
            break; // shrunk meanwhile: judged on what was there
        }
        original += length;
        squeezed += DeflateChunks::fastestSize(slice.constData(), length);
    }
    return original > 0 && shrinksEnough(original, squeezed);
}

} // namespace DeflateProbe
