#pragma once

#include "engine/FileEntry.h"

#include <QString>
#include <QStringList>

#include <vector>

// A run's work list of local files, in walk order, taken from the front. The
// paths of a large tree would cost a few hundred bytes a file as strings of
// their own: each folder is held once and the names one after the other in a
// shared buffer, which lets go of what was taken as the list shrinks.
class FileWorkList
{
public:
    void append(const FileEntry &entry);
    bool isEmpty() const { return size() == 0; }
    qsizetype size() const { return qsizetype(m_items.size()) - m_head; }
    // From the front: 0 is the first file still to do.
    FileEntry at(qsizetype index) const;
    FileEntry constFirst() const { return at(0); }
    void removeFirst();
    void clear();

private:
    struct Item {
        quint64 size = 0;
        qsizetype nameStart = 0;
        qint32 nameLength = 0;
        qint32 folder = 0;
    };

    // Folders with their last "/" (or empty, for a path without one).
    QStringList m_folders;
    QString m_names;
    std::vector<Item> m_items;
    // Items before it are taken.
    qsizetype m_head = 0;
};
