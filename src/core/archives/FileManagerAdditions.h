#pragma once

#include "platform/FailureKind.h"

#include <QDateTime>
#include <QString>

#include <functional>

class FolderHandle;

// Packing into and unpacking from password-protected zip archives, and the
// sizes and folder test used when walking local files. Every function blocks
// until its work is done, keeps no state and may run on any thread; failures
// show only in the result (false, or 0 for sizes).
namespace FileManagerAdditions {

// Packs a file, or a folder with its whole tree, into a new archive at toPath
// (whatever was there is removed first). Entries carry the source's own name
// and are written with WinZip AES-256 at the given level (0 stores, 1-9
// deflate, anything else level 9); an empty password writes them plain.
// Files are streamed from disk, so memory use does not grow with their size,
// and the archive appears at toPath only once it is complete.
// On failure, the kind tells a full disk or a source that cannot be read
// from the rest. `cancelled` is asked before each slice of a file is read;
// true ends the packing there, as a failure that leaves nothing behind.
bool stuffFileAtPath(const QString &path, const QString &password, int compressionLevel, const QString &toPath,
                     FailureKind *failure = nullptr, const std::function<bool()> &cancelled = {});

// Unpacks an AES or traditional (ZipCrypto) archive into inDirectory, or the
// archive's folder when that is empty; the folder must exist. An archive with
// an entry that could land outside the folder (absolute name, ".." component,
// malformed UTF-8) is refused before anything is written; names that are not
// UTF-8 at all are read in the old DOS code page, as zip tools do. Every file
// is read completely into a temporary file first and the results are moved
// into place only when all entries were read without error, so a wrong
// password or damaged data leaves nothing behind. Stored links come back as
// plain files holding their target, so nothing is ever written through one.
// On failure, the kind tells a wrong password from the rest.
bool unstuffFileAtPath(const QString &path, const QString &password, const QString &inDirectory,
                       FailureKind *failure = nullptr);
// The same into a folder held open: nothing is written outside it, whatever
// links lie inside it or its path leads to by now.
bool unstuffFileIntoFolder(const QString &path, const QString &password, const FolderHandle &folder,
                           FailureKind *failure = nullptr);

// Runs /usr/bin/zip in the source's folder: -<level> -r -P <password> <toPath> <source name>
// (without "-P <password>" when the password is empty, which the tool refuses).
// True when the tool exits with status 0; the tool adds to an existing archive.
bool zipFileAtPath(const QString &path, const QString &password, int compressionLevel, const QString &toPath);

// Runs /usr/bin/unzip -o -P <password> <path> in inDirectory (the archive's
// folder when empty). True when the tool exits with status 0.
bool unzipFileAtPath(const QString &path, const QString &password, const QString &inDirectory);

// 0 for a missing path, the sum of all files below a folder, else the size of
// the file (symbolic links followed for the path itself).
quint64 sizeOfItemAtPath(const QString &path);

// The sum of the sizes of every entry below the folder at any depth, hidden
// ones included. Symbolic links inside count as themselves and are not
// followed; 0 when the folder cannot be read.
quint64 sizeOfDirectoryRef(const QString &directoryPath);

// Whether something is at the path, and its modification date (null when
// nothing is), symbolic links followed. Paths are made with
// StringAdditions::stringWithFileSystemRepresentation, so names that are no
// UTF-8 are found too.
bool fileExistsAtPath(const QString &path);
QDateTime modificationDateOfItemAtPath(const QString &path);

// True for an existing folder (symbolic links followed) that is not a package:
// folders named *.app, *.bundle and *.framework count as files.
bool isDirectoryAtPath(const QString &path);

} // namespace FileManagerAdditions
