#pragma once

#include <QByteArray>

#include <sys/types.h>

// Plain file-descriptor work shared by packing and unpacking.
namespace PosixFile {

// Writes all of the bytes, going on after interrupted and partial writes.
bool writeAll(int descriptor, const char *data, qsizetype length);

// The same at a position of the file, leaving the file offset alone.
bool writeAllAt(int descriptor, const char *data, qsizetype length, off_t offset);

// Creates a new file whose name is the prefix followed by random digits and
// opens it for writing; -1 when that fails. A relative prefix is taken from
// the folder of the descriptor (AT_FDCWD: the working folder), and a link is
// never followed. The permissions are 0666 less the umask, as for any new file
// of the user; createdPath receives the prefix with the digits.
int createUniqueFile(int directory, const QByteArray &prefix, QByteArray &createdPath);

} // namespace PosixFile
