#pragma once

#include "engine/ChunkedPathList.h"

#include <QString>

// The stored entries a run's cleaning chose to delete, in the order it chose
// them, taken from the front one at a time. A run may delete a great many (a
// large folder deleted here): they wait in chunks, most of them in a scratch
// file (see ChunkedPathList), so that the list holds a bounded part of them.
class DeletionQueue
{
public:
    static constexpr qsizetype DefaultChunkSize = 4096;

    struct Deletion {
        // Empty for one lost with a part of the list that could not be read
        // back from the scratch file.
        QString path;
        bool folder = false;

        friend bool operator==(const Deletion &, const Deletion &) = default;
    };

    // scratchFolder: where the scratch file goes; empty for this program's
    // own scratch folder.
    explicit DeletionQueue(qsizetype chunkSize = DefaultChunkSize, const QString &scratchFolder = QString());

    void append(const Deletion &deletion) { m_deletions.append(deletion.path, deletion.folder ? 1 : 0); }
    bool isEmpty() const { return m_deletions.isEmpty(); }
    qsizetype size() const { return m_deletions.size(); }
    Deletion first() const;
    void removeFirst() { m_deletions.removeFirst(); }
    void clear() { m_deletions.clear(); }

    // How many deletions the list holds in memory now, taken ones of the
    // front chunk included.
    qsizetype itemsInMemory() const { return m_deletions.itemsInMemory(); }

private:
    ChunkedPathList m_deletions;
};
