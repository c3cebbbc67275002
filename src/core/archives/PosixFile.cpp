/*
 * Loops write and pwrite until every byte is out, and makes uniquely named files with openat, so a
 * name that is already taken, or a link under it, is never opened.
 */
#include "PosixFile.h"

#include <QRandomGenerator>
#include <QStringBuilder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace PosixFile {

bool writeAll(int descriptor, const char *data, qsizetype length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(length));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes also counts as failure, so the loop cannot spin without progress;
        // errno is left as the call set it.
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

bool writeAllAt(int descriptor, const char *data, qsizetype length, off_t offset)
{
    while (length > 0) {
        const ssize_t written = ::pwrite(descriptor, data, size_t(length), offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= written;
        offset += written;
    }
    return true;
}

int createUniqueFile(int directory, const QByteArray &prefix, QByteArray &createdPath)
{
    // Up to 100 random names are tried. Only a clash (EEXIST) leads to another try, and any other
    // error ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const int descriptor = ::openat(directory, path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            createdPath = path;
            return descriptor;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return -1;
}

} // namespace PosixFile
