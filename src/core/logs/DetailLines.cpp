#include "DetailLines.h"

#include "logs/XmlSafeText.h"
#include "platform/ApplicationAdditions.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>

namespace {

// Enough to make writes rare, small beside what the run itself holds.
const qsizetype PendingLimit = 64 * 1024;
const qsizetype LengthSize = sizeof(quint32);

QString scratchTemplate()
{
    QString folder = ApplicationAdditions::tempDirectory();
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + QStringLiteral("/log-lines.XXXXXX");
}

// Calls visit for each whole line of bytes; returns how many bytes it used.
qsizetype visitLines(QByteArrayView bytes, const std::function<void(QByteArrayView)> &visit)
{
    qsizetype used = 0;
    while (bytes.size() - used >= LengthSize) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.data() + used);
        if (bytes.size() - used - LengthSize < qsizetype(length)) {
            break;
        }
        visit(bytes.sliced(used + LengthSize, length));
        used += LengthSize + length;
    }
    return used;
}

} // namespace

DetailLines::DetailLines() = default;

DetailLines::~DetailLines() = default;

void DetailLines::append(const QString &line)
{
    const QByteArray bytes = XmlSafeText::utf8(line);
    char length[LengthSize];
    qToLittleEndian<quint32>(quint32(bytes.size()), length);
    m_pending.append(length, LengthSize);
    m_pending.append(bytes);
    ++m_count;
    if (m_pending.size() >= PendingLimit) {
        flush();
    }
}

bool DetailLines::flush()
{
    if (m_fileFailed || m_pending.isEmpty()) {
        return !m_fileFailed;
    }
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>(scratchTemplate());
    }
    const bool ready = m_file->isOpen() || m_file->open();
    if (!ready || !m_file->seek(m_written) || m_file->write(m_pending) != m_pending.size() || !m_file->flush()) {
        // From now on every line stays in memory, the ones already in the
        // file included.
        m_fileFailed = true;
        QByteArray written;
        if (ready && m_file->seek(0)) {
            written = m_file->read(m_written);
        }
        m_file.reset();
        m_pending.prepend(written);
        return false;
    }
    m_written += m_pending.size();
    m_pending.clear();
    return true;
}

bool DetailLines::forEach(const std::function<void(QByteArrayView line)> &visit)
{
    bool complete = true;
    if (m_written > 0 && m_file && m_file->seek(0)) {
        QByteArray buffer;
        for (qint64 left = m_written; left > 0;) {
            const QByteArray chunk = m_file->read(qMin<qint64>(left, PendingLimit));
            if (chunk.isEmpty()) {
                complete = false;
                break;
            }
            left -= chunk.size();
            buffer.append(chunk);
            buffer.remove(0, visitLines(buffer, visit));
        }
        complete = complete && buffer.isEmpty();
    } else if (m_written > 0) {
        complete = false;
    }
    visitLines(m_pending, visit);
    return complete;
}
