#pragma once

#include "engine/FileEntry.h"
#include "platform/ScratchFile.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>


// A run's work list of local files, in walk order, taken from the front. The
// paths of a large tree would cost a few hundred bytes a file as strings of
// their own: each folder is held once and the names of a chunk of files one
// after the other in a buffer of the chunk. Only the chunks at the front and
// the one being filled stay in memory; those in between wait in a scratch
// file, so that the list of a tree of any size holds a bounded part of it.
// When the scratch file cannot be written, the chunks stay in memory.
class FileWorkList
{
public:
    static constexpr qsizetype DefaultChunkSize = 4096;
    // The files after the first that a run looks at while the first goes up
    // (the packer's window): they are always in memory.
    static constexpr qsizetype KeptAtFront = 32;

    // scratchFolder: where the scratch file goes; empty for this program's
    // own scratch folder.
    explicit FileWorkList(qsizetype chunkSize = DefaultChunkSize, const QString &scratchFolder = QString());
    ~FileWorkList();
    FileWorkList(const FileWorkList &) = delete;
    FileWorkList &operator=(const FileWorkList &) = delete;

    void append(const FileEntry &entry);
    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    // From the front: 0 is the first file still to do. Beyond the front, a
    // file that waits in the scratch file is read from it every time.
    FileEntry at(qsizetype index) const;
    FileEntry constFirst() const { return at(0); }
    void removeFirst();
    void clear();

    // The folders of the files still to do, in their order, each as often as
    // the files come in runs of it; with their last "/" (or empty, for a path
    // without one). The visit returns false to stop there.
    template<typename Visit>
    void forEachFolder(Visit visit) const
    {
        if (isEmpty()) {
            return;
        }
        const qint32 first = m_chunks.front().items.at(std::size_t(m_head)).folder;
        for (qsizetype index = first; index < m_folders.size(); ++index) {
            if (!visit(m_folders.at(index))) {
                return;
            }
        }
    }

    // How many files the list holds in memory now, taken ones of the front
    // chunk included.
    qsizetype itemsInMemory() const;

private:
    struct Item {
        quint64 size = 0;
        qsizetype nameStart = 0;
        // Negative for a file lost with a chunk that could not be read back.
        qint32 nameLength = 0;
        qint32 folder = 0;
    };
    struct Chunk {
        // Both empty while the chunk waits in the scratch file.
        QString names;
        std::vector<Item> items;
        bool resident = true;
        qint64 writtenAt = -1;
        qint64 writtenSize = 0;
        qint32 firstFolder = 0;
    };

    FileEntry entryOf(const Chunk &chunk, const Item &item) const;
    // Lets the full chunks that are not needed at the front go to the scratch
    // file, and reads back those that are.
    void balance();
    bool writeOut(Chunk &chunk);
    // Empty when the chunk could not be read back.
    Chunk readBack(const Chunk &chunk) const;

    qsizetype m_chunkSize;
    // Folders with their last "/" (or empty, for a path without one).
    QStringList m_folders;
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
