/*
 * Implements the list that the header describes. append splits each path at its last "/" into a
 * folder and a name and adds them to the last chunk, opening a new chunk when that one is full.
 * The front is consumed by moving m_head forward rather than by erasing items. After each append
 * or removal, balance reads back the non-resident chunks that hold the entries kept at the front,
 * and writes the full chunk just before the last one to the scratch file once it lies past them.
 * writeOut and readBack share one QDataStream layout at a fixed version.
 */
#include "engine/ChunkedPathList.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

#include <algorithm>

// A chunk size below 1 becomes 1 and a negative count kept at the front becomes 0, so the
// divisions by m_chunkSize below are always defined.
ChunkedPathList::ChunkedPathList(const QString &scratchPrefix, const QString &description, qsizetype chunkSize,
                                 qsizetype keptAtFront, const QString &scratchFolder)
    : m_description(description)
    , m_chunkSize(std::max<qsizetype>(chunkSize, 1))
    , m_keptAtFront(std::max<qsizetype>(keptAtFront, 0))
    , m_scratch(scratchPrefix, scratchFolder)
{
}

ChunkedPathList::~ChunkedPathList() = default;

void ChunkedPathList::append(const QString &path, quint64 value)
{
    // For "a/b/c.txt" the folder is "a/b/" and the name is "c.txt". With no slash, lastIndexOf
    // gives -1, so the folder is empty and the name is the whole path.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView folder = QStringView(path).left(slash + 1);
    // Opening a new chunk only when the last one is full keeps every chunk but the last full,
    // which at and removeFirst rely on.
    if (m_chunks.empty() || qsizetype(m_chunks.back().items.size()) == m_chunkSize) {
        m_chunks.emplace_back();
    }
    Chunk &chunk = m_chunks.back();
    // The entries of a folder come together.
    if (chunk.folders.isEmpty() || chunk.folders.constLast() != folder) {
        chunk.folders.append(folder.toString());
    }
    const QStringView name = QStringView(path).mid(slash + 1);
    chunk.items.push_back({value, chunk.names.size(), qint32(name.size()), qint32(chunk.folders.size() - 1)});
    chunk.names.append(name);
    ++m_size;
    balance();
}

ChunkedPathList::Entry ChunkedPathList::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_size);
    // Example: with a chunk size of 100, a head of 30 and index 75, the position is 105, which is
    // offset 5 of chunk 1.
    const qsizetype position = m_head + index;
    const Chunk &chunk = m_chunks.at(std::size_t(position / m_chunkSize));
    const std::size_t offset = std::size_t(position % m_chunkSize);
    if (chunk.resident) {
        return entryOf(chunk, chunk.items.at(offset));
    }
    // A chunk in the scratch file is read back whole for each call and then discarded. A chunk
    // that cannot be read gives an empty Entry.
    const Chunk read = readBack(chunk);
    return read.items.empty() ? Entry() : entryOf(read, read.items.at(offset));
}

void ChunkedPathList::removeFirst()
{
    Q_ASSERT(!isEmpty());
    ++m_head;
    --m_size;
    // Emptying the list through clear also frees the scratch file.
    if (m_size == 0) {
        clear();
        return;
    }
    // Once every item of the front chunk has been taken, that chunk is dropped and the next one
    // becomes the front at offset 0.
    if (m_head == m_chunkSize) {
        m_chunks.pop_front();
        m_head = 0;
    }
    balance();
}

void ChunkedPathList::clear()
{
    m_chunks.clear();
    m_head = 0;
    m_size = 0;
    // Its space on the disk goes with it.
    m_scratch.clear();
    m_chunksWritten = 0;
}

qsizetype ChunkedPathList::itemsInMemory() const
{
    // Chunks in the scratch file have no items, so only the resident ones add to the count.
    qsizetype count = 0;
    for (const Chunk &chunk : m_chunks) {
        count += qsizetype(chunk.items.size());
    }
    return count;
}

ChunkedPathList::Entry ChunkedPathList::entryOf(const Chunk &chunk, const Item &item) const
{
    // A negative length marks a placeholder for a lost entry, which gives an empty path.
    if (item.nameLength < 0) {
        return Entry();
    }
    return {chunk.folders.at(item.folder) + QStringView(chunk.names).mid(item.nameStart, item.nameLength), item.value};
}

void ChunkedPathList::balance()
{
    // The chunks of the entries at the front come back into memory; the last
    // full chunk goes to the scratch file unless it is one of them.
    const std::size_t lastAtFront =
        std::min(std::size_t((m_head + m_keptAtFront) / m_chunkSize), m_chunks.size() - 1);
    for (std::size_t index = 0; index <= lastAtFront; ++index) {
        Chunk &chunk = m_chunks[index];
        if (chunk.resident) {
            continue;
        }
        Chunk read = readBack(chunk);
        if (read.items.empty()) {
            // Its entries come back with no path, so that their owner fails
            // them rather than they go missing from its counts.
            qWarning().noquote() << QStringLiteral("WARNING : Could not read back part of the %1").arg(m_description);
            read = Chunk();
            // Only full chunks are ever written out, so m_chunkSize placeholders keep every offset
            // inside this chunk valid.
            read.items.assign(std::size_t(m_chunkSize), Item{0, 0, -1, 0});
        }
        chunk = std::move(read);
        // m_chunksWritten counts chunks still in the scratch file. When none are left, the file's
        // space is freed.
        if (--m_chunksWritten == 0) {
            m_scratch.clear();
        }
    }
    // Only the chunk just before the last one is written, and only when it lies past the front
    // window and no write has failed.
    if (m_chunks.size() < 2 || m_chunks.size() - 2 <= lastAtFront || m_scratchFailed) {
        return;
    }
    Chunk &full = m_chunks[m_chunks.size() - 2];
    // A chunk that is already non-resident is not written again, so each full chunk goes out once.
    if (full.resident && !writeOut(full)) {
        m_scratchFailed = true;
    }
}

bool ChunkedPathList::writeOut(Chunk &chunk)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The version is fixed so that readBack and foldersOf decode exactly what is written here.
        out.setVersion(QDataStream::Qt_6_0);
        // The folders come first, then the count, then for each item its value, folder index and
        // name. foldersOf reads only the leading folder list.
        out << chunk.folders << quint64(chunk.items.size());
        for (const Item &item : chunk.items) {
            out << item.value << item.folder << chunk.names.mid(item.nameStart, item.nameLength);
        }
        if (out.status() != QDataStream::Ok) {
            return false;
        }
    }
    const qint64 at = m_scratch.append(bytes);
    if (at < 0) {
        return false;
    }
    chunk.writtenAt = at;
    chunk.writtenSize = bytes.size();
    chunk.resident = false;
    // Assigning fresh containers, rather than clearing them, lets their memory go.
    chunk.folders = QStringList();
    chunk.names = QString();
    chunk.items = std::vector<Item>();
    ++m_chunksWritten;
    return true;
}

ChunkedPathList::Chunk ChunkedPathList::readBack(const Chunk &chunk) const
{
    Chunk read;
    const QByteArray bytes = m_scratch.read(chunk.writtenAt, chunk.writtenSize);
    if (bytes.isEmpty()) {
        return read;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint64 count = 0;
    in >> read.folders >> count;
    QString name;
    for (quint64 index = 0; index < count && in.status() == QDataStream::Ok; ++index) {
        Item item;
        in >> item.value >> item.folder >> name;
        // A folder index outside the chunk's folders makes the whole chunk count as unreadable.
        if (item.folder < 0 || item.folder >= read.folders.size()) {
            return Chunk();
        }
        item.nameStart = read.names.size();
        item.nameLength = qint32(name.size());
        read.items.push_back(item);
        read.names.append(name);
    }
    // A stream error, or fewer items than the stored count, also yields the empty Chunk that
    // callers treat as a lost chunk.
    if (in.status() != QDataStream::Ok || read.items.size() != count) {
        return Chunk();
    }
    return read;
}

QStringList ChunkedPathList::foldersOf(const Chunk &chunk) const
{
    // A resident chunk's folders are returned directly, with no read from the scratch file.
    if (chunk.resident) {
        return chunk.folders;
    }
    // The folders come first in what was written.
    const QByteArray bytes = m_scratch.read(chunk.writtenAt, chunk.writtenSize);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QStringList folders;
    in >> folders;
    return in.status() == QDataStream::Ok ? folders : QStringList();
}
