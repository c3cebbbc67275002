#pragma once

#include <QByteArray>

#include <sys/stat.h>

// The archive while it is written: a new file beside the archive path that
// takes that path only when committed, so a failed packing leaves nothing
// there. Writes go through a buffer; bytes written earlier can be rewritten.
class ZipOutputFile
{
public:
    explicit ZipOutputFile(const QByteArray &archivePath);
    ~ZipOutputFile();
    ZipOutputFile(const ZipOutputFile &) = delete;
    ZipOutputFile &operator=(const ZipOutputFile &) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    // The errno of the first failure to make or write the file; 0 without one.
    int error() const { return m_error; }

    // Whether the status is that of the file being written.
    bool isSameFile(const struct stat &status) const;

    // The position the next byte goes to.
    quint64 offset() const { return m_flushed + quint64(m_buffer.size()); }

    bool append(const char *data, qsizetype length);
    bool append(const QByteArray &bytes) { return append(bytes.constData(), bytes.size()); }

    // Replaces bytes already appended, at the offset they were appended at.
    bool overwrite(quint64 at, const QByteArray &bytes);

    // Writes what is left and moves the file to the archive path.
    bool commit();

private:
    bool flush();
    // Notes errno as the failure and gives false.
    bool failed();

    QByteArray m_archivePath;
    QByteArray m_temporaryPath;
    int m_descriptor = -1;
    struct stat m_status {
    };
    QByteArray m_buffer;
    quint64 m_flushed = 0;
    int m_error = 0;
};
