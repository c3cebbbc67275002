#pragma once

#include "engine/ChunkedPathList.h"
#include "engine/FileEntry.h"

#include <QString>

// A run's work list of local files, in walk order, taken from the front. It
// holds a bounded part of a tree of any size: the files wait in chunks, most
// of them in a scratch file (see ChunkedPathList).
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

    void append(const FileEntry &entry) { m_files.append(entry.path, entry.size); }
    bool isEmpty() const { return m_files.isEmpty(); }
    qsizetype size() const { return m_files.size(); }
    // From the front: 0 is the first file still to do. Beyond the front, a
    // file that waits in the scratch file is read from it every time.
    FileEntry at(qsizetype index) const;
    FileEntry constFirst() const { return at(0); }
    void removeFirst() { m_files.removeFirst(); }
    void clear() { m_files.clear(); }

    // The folders of the files still to do, in their order, each as often as
    // the files come in runs of it; with their last "/" (or empty, for a path
    // without one). Those of files in the scratch file are read from it. The
    // visit returns false to stop there.
    template<typename Visit>
    void forEachFolder(Visit visit) const
    {
        m_files.forEachFolder(visit);
    }

    // How many files the list holds in memory now, taken ones of the front
    // chunk included.
    qsizetype itemsInMemory() const { return m_files.itemsInMemory(); }

private:
    // A file lost with a chunk that could not be read back comes with no
    // path, so that it fails where it is saved.
    ChunkedPathList m_files;
};
