#include "DetailLines.h"

#include "logs/XmlSafeText.h"

#include <QtEndian>

namespace {

// Enough to make writes rare, small beside what the run itself holds.
const qsizetype PendingLimit = 64 * 1024;
const qsizetype LengthSize = sizeof(quint32);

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

DetailLines::DetailLines() : m_file(QStringLiteral("log-lines")) {}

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
    if (m_file.append(m_pending) < 0) {
        // From now on every line stays in memory, the ones already in the
        // file included.
        m_fileFailed = true;
        m_pending.prepend(m_file.read(0, m_written));
        m_file.clear();
        return false;
    }
    m_written += m_pending.size();
    m_pending.clear();
    return true;
}

bool DetailLines::forEach(const std::function<void(QByteArrayView line)> &visit)
{
    bool complete = true;
    QByteArray buffer;
    for (qint64 at = 0; at < m_written && complete;) {
        const QByteArray chunk = m_file.read(at, qMin<qint64>(m_written - at, PendingLimit));
        complete = !chunk.isEmpty();
        at += chunk.size();
        buffer.append(chunk);
        buffer.remove(0, visitLines(buffer, visit));
    }
    complete = complete && buffer.isEmpty();
    visitLines(m_pending, visit);
    return complete;
}
