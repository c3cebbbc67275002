#pragma once

#include "platform/ScratchFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// The detail lines of one record of a log, kept in a scratch file until a
// save writes them into the log: a run of a large tree writes a line per
// file, more than memory should hold. Lines are kept in memory when the
// scratch file cannot be written, so that none is lost.
class DetailLines
{
public:
    DetailLines();
    ~DetailLines();

    DetailLines(const DetailLines &) = delete;
    DetailLines &operator=(const DetailLines &) = delete;

    void append(const QString &line);
    qint64 count() const { return m_count; }
    // Each line in the order of appending, as UTF-8 that XML can hold.
    // False when the scratch file could not be read back.
    bool forEach(const std::function<void(QByteArrayView line)> &visit);

private:
    bool flush();

    ScratchFile m_file;
    // Lines not yet in the scratch file, each as its length and its bytes.
    QByteArray m_pending;
    // Bytes of whole lines in the scratch file.
    qint64 m_written = 0;
    qint64 m_count = 0;
    bool m_fileFailed = false;
};
