#pragma once

#include <QByteArray>
#include <QString>

// Local paths as the file system holds them: bytes, mostly UTF-8. A name
// from an old disk may hold bytes that are no UTF-8 (a Latin-1 "caf\xe9");
// each such byte becomes the lone surrogate U+DC80..U+DCFF in the text, so
// that the text turns back into the very same bytes and the file can still
// be opened. Everything that opens a local file by a path found on disk goes
// through these two.
namespace StringAdditions {

QString stringWithFileSystemRepresentation(const QByteArray &bytes);
QByteArray fileSystemRepresentation(const QString &path);

} // namespace StringAdditions
