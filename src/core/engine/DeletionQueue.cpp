/*
 * Stores each deletion in a chunked path list, with the folder flag kept as the entry's value.
 */
#include "engine/DeletionQueue.h"

DeletionQueue::DeletionQueue(qsizetype chunkSize, const QString &scratchFolder)
    : m_deletions(QStringLiteral("deletions"), QStringLiteral("list of deletions"), chunkSize, 0, scratchFolder)
{
}

DeletionQueue::Deletion DeletionQueue::first() const
{
    const ChunkedPathList::Entry entry = m_deletions.at(0);
    // Any nonzero stored value reads back as a folder.
    return {entry.path, entry.value != 0};
}
