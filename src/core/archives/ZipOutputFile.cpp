/*
 * Buffers archive bytes in memory, up to 1 MiB, and writes them to a temporary file in the
 * archive's folder. m_flushed counts the bytes already on disk, so offset() and overwrite() can
 * tell whether a position still lies in the buffer. commit() flushes, closes and renames the file
 * over the archive path; otherwise the file is unlinked, by commit on failure or by the
 * destructor.
 */
#include "ZipOutputFile.h"

#include "archives/PosixFile.h"

#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype BufferSize = 1024 * 1024;

QByteArray directoryOf(const QByteArray &path)
{
    // For example "out/a.zip" gives "out", "/a.zip" gives "/", and "a.zip" gives ".".
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
}

} // namespace

ZipOutputFile::ZipOutputFile(const QByteArray &archivePath) : m_archivePath(archivePath)
{
    // Beside the archive, so that the final rename stays on one file system.
    m_descriptor = PosixFile::createUniqueFile(AT_FDCWD, directoryOf(archivePath) + "/.norvi-pack-", m_temporaryPath);
    if (m_descriptor < 0) {
        failed();
    } else if (::fstat(m_descriptor, &m_status) != 0) {
        failed();
        ::close(m_descriptor);
        ::unlink(m_temporaryPath.constData());
        m_descriptor = -1;
    }
    m_buffer.reserve(BufferSize);
}

ZipOutputFile::~ZipOutputFile()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        ::unlink(m_temporaryPath.constData());
    }
}

bool ZipOutputFile::isSameFile(const struct stat &status) const
{
    return m_descriptor >= 0 && status.st_dev == m_status.st_dev && status.st_ino == m_status.st_ino;
}

bool ZipOutputFile::append(const char *data, qsizetype length)
{
    if (m_descriptor < 0) {
        return false;
    }
    if (m_buffer.size() + length > BufferSize && !flush()) {
        return false;
    }
    // A chunk this large always triggered the flush above, so the buffered bytes reach the file
    // before it and the order is kept.
    if (length >= BufferSize) {
        if (!PosixFile::writeAll(m_descriptor, data, length)) {
            return failed();
        }
        m_flushed += quint64(length);
        return true;
    }
    m_buffer.append(data, length);
    return true;
}

bool ZipOutputFile::overwrite(quint64 at, const QByteArray &bytes)
{
    if (m_descriptor < 0 || at + quint64(bytes.size()) > offset()) {
        return false;
    }
    // A range that starts at or past m_flushed lies wholly in the buffer, since the check above
    // keeps its end within offset().
    if (at >= m_flushed) {
        std::memcpy(m_buffer.data() + (at - m_flushed), bytes.constData(), size_t(bytes.size()));
        return true;
    }
    // A range that reaches back into bytes already written is flushed first and then rewritten
    // with pwrite.
    return flush() && (PosixFile::writeAllAt(m_descriptor, bytes.constData(), bytes.size(), off_t(at)) || failed());
}

bool ZipOutputFile::failed()
{
    // Only the first failure's errno is kept.
    if (m_error == 0) {
        m_error = errno;
    }
    return false;
}

bool ZipOutputFile::flush()
{
    if (!PosixFile::writeAll(m_descriptor, m_buffer.constData(), m_buffer.size())) {
        return failed();
    }
    m_flushed += quint64(m_buffer.size());
    m_buffer.resize(0); // keeps the allocation
    return true;
}

bool ZipOutputFile::commit()
{
    if (m_descriptor < 0 || !flush()) {
        return false;
    }
    const bool closed = ::close(m_descriptor) == 0 || failed();
    m_descriptor = -1;
    if (closed && (::rename(m_temporaryPath.constData(), m_archivePath.constData()) == 0 || failed())) {
        return true;
    }
    ::unlink(m_temporaryPath.constData());
    return false;
}
