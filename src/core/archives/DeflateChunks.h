#pragma once

#include <QByteArray>

#include <optional>

// Deflate through libdeflate, which packs as tight as zlib in a fraction of
// its time but only whole buffers: a large file is cut into slices that are
// deflated apart and joined into one stream, so the slices can go to several
// cores at once.
namespace DeflateChunks {

// libdeflate's level for a zip level (0-9). Its 7 packs as tight as zip's 9,
// a little tighter on programs and a hair looser on prose, three to four
// times as fast; from 8 on it changes to a search that costs three to five
// times more for the last half per cent.
int engineLevel(int zipLevel);

// The size of the bytes deflated at the fastest level: the cheap probe.
qsizetype fastestSize(const char *data, qsizetype length);

// Deflates a slice into raw deflate data at the zip level (0 stores). The
// piece of the last slice ends the stream; any other piece stops on a byte
// boundary without ending it, so the pieces of consecutive slices, joined in
// order, make one valid stream. None when the engine fails.
std::optional<QByteArray> deflate(const QByteArray &slice, int zipLevel, bool last);

} // namespace DeflateChunks
