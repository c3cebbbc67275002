#pragma once

#include <QByteArray>

// Tells, from a quick look, whether deflating bytes is worth its effort: a few
// slices spread across them are squeezed with the fastest setting, and they
// must shrink by a couple of per cent together. Random bytes, media and archives do
// not, and are then stored rather than deflated at a high level for nothing.
namespace DeflateProbe {

bool isWorthDeflating(const char *data, qsizetype length);

// The same for an open regular file of the given size, read at chosen places
// (the file's offset is left alone). False for an empty or unreadable file.
bool isFileWorthDeflating(int descriptor, quint64 size);

} // namespace DeflateProbe
