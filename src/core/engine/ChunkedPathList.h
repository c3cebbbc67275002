#pragma once

#include "platform/ScratchFile.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// A list of paths, each with a number of its owner's, appended at the back
// and taken from the front, as a run's long lists are. The paths of a large
// tree would cost a few hundred bytes each as strings of their own: a chunk
// of paths holds each of their folders once and their names one after the
// other in a buffer. Only the chunks at the front and the one being filled
// stay in memory; those in between wait in a scratch file, folders and all,
// so that a list of any length, of files in as many folders as may be, holds
// a bounded part of it. When the scratch file cannot be written, the chunks
// stay in memory.
class ChunkedPathList
{
public:
    struct Entry {
        // Empty for an entry lost with a chunk that could not be read back.
        QString path;
        quint64 value = 0;
    };

    // scratchPrefix: the scratch file's name; description: what the list is,
    // for the warning when a chunk cannot be read back. keptAtFront: the
    // entries after the first that always stay in memory. scratchFolder:
    // where the scratch file goes; empty for this program's own scratch folder.
    ChunkedPathList(const QString &scratchPrefix, const QString &description, qsizetype chunkSize,
                    qsizetype keptAtFront, const QString &scratchFolder);
    ~ChunkedPathList();
    ChunkedPathList(const ChunkedPathList &) = delete;
    ChunkedPathList &operator=(const ChunkedPathList &) = delete;

    void append(const QString &path, quint64 value);
    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    // From the front: 0 is the first entry still there. Beyond the entries
    // kept at the front, one that waits in the scratch file is read from it
    // every time.
    Entry at(qsizetype index) const;
    void removeFirst();
    void clear();

    // The folders of the entries still there, in their order, each as often
    // as the entries come in runs of it; with their last "/" (or empty, for a
    // path without one). Those of the chunks in the scratch file are read
    // from it; a chunk that cannot be read back gives none. The visit returns
    // false to stop there.
    template<typename Visit>
    void forEachFolder(Visit visit) const
    {
        // The last folder of the chunk before, when it gave any.
        std::optional<QString> previous;
        for (std::size_t index = 0; index < m_chunks.size(); ++index) {
            const QStringList folders = foldersOf(m_chunks[index]);
            qsizetype first = index == 0 ? m_chunks.front().items.at(std::size_t(m_head)).folder : 0;
            // A run of a folder goes on from one chunk to the next.
            if (previous && first < folders.size() && folders.at(first) == *previous) {
                ++first;
            }
            for (qsizetype folder = first; folder < folders.size(); ++folder) {
                if (!visit(folders.at(folder))) {
                    return;
                }
            }
            previous = folders.isEmpty() ? std::nullopt : std::optional<QString>(folders.constLast());
        }
    }

    // How many entries the list holds in memory now, taken ones of the front
    // chunk included.
    qsizetype itemsInMemory() const;

private:
    struct Item {
        quint64 value = 0;
        qsizetype nameStart = 0;
        // Negative for an entry lost with a chunk that could not be read back.
        qint32 nameLength = 0;
        qint32 folder = 0;
    };
    struct Chunk {
        // All empty while the chunk waits in the scratch file.
        // Folders with their last "/" (or empty, for a path without one), in
        // the order of the runs of the chunk's entries.
        QStringList folders;
        QString names;
        std::vector<Item> items;
        bool resident = true;
        qint64 writtenAt = -1;
        qint64 writtenSize = 0;
    };

    Entry entryOf(const Chunk &chunk, const Item &item) const;
    // Lets the full chunks that are not needed at the front go to the scratch
    // file, and reads back those that are.
    void balance();
    bool writeOut(Chunk &chunk);
    // Empty when the chunk could not be read back.
    Chunk readBack(const Chunk &chunk) const;
    QStringList foldersOf(const Chunk &chunk) const;

    QString m_description;
    qsizetype m_chunkSize;
    qsizetype m_keptAtFront;
    // Every chunk but the last is full.
    std::deque<Chunk> m_chunks;
    // Items of the first chunk before it are taken.
    qsizetype m_head = 0;
    qsizetype m_size = 0;
    ScratchFile m_scratch;
    qsizetype m_chunksWritten = 0;
    // Once the scratch file failed, everything stays in memory.
    bool m_scratchFailed = false;
};
