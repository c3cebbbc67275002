#include "engine/FileWorkList.h"

FileWorkList::FileWorkList(qsizetype chunkSize, const QString &scratchFolder)
    : m_files(QStringLiteral("worklist"), QStringLiteral("work list"), chunkSize, KeptAtFront, scratchFolder)
{
}

FileEntry FileWorkList::at(qsizetype index) const
{
    const ChunkedPathList::Entry entry = m_files.at(index);
    return {entry.path, entry.value};
}
