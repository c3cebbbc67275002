#include "engine/FileWorkList.h"

namespace {

// Taken items are dropped from the buffers once they make half of them, so
// that dropping costs a constant time per item on average.
constexpr qsizetype DroppedAtLeast = 1024;

} // namespace

void FileWorkList::append(const FileEntry &entry)
{
    const qsizetype slash = entry.path.lastIndexOf(u'/');
    const QStringView folder = QStringView(entry.path).left(slash + 1);
    // The files of a folder come together in walk order.
    if (m_folders.isEmpty() || m_folders.constLast() != folder) {
        m_folders.append(folder.toString());
    }
    const QStringView name = QStringView(entry.path).mid(slash + 1);
    m_items.push_back({entry.size, m_names.size(), qint32(name.size()), qint32(m_folders.size() - 1)});
    m_names.append(name);
}

FileEntry FileWorkList::at(qsizetype index) const
{
    const Item &item = m_items.at(std::size_t(m_head + index));
    return {m_folders.at(item.folder) + QStringView(m_names).mid(item.nameStart, item.nameLength), item.size};
}

void FileWorkList::removeFirst()
{
    Q_ASSERT(!isEmpty());
    ++m_head;
    if (m_head == qsizetype(m_items.size())) {
        clear();
        return;
    }
    if (m_head < DroppedAtLeast || m_head * 2 < qsizetype(m_items.size())) {
        return;
    }
    const qsizetype namesTaken = m_items.at(std::size_t(m_head)).nameStart;
    m_items.erase(m_items.begin(), m_items.begin() + m_head);
    for (Item &item : m_items) {
        item.nameStart -= namesTaken;
    }
    m_items.shrink_to_fit();
    m_names.remove(0, namesTaken);
    m_names.squeeze();
    m_head = 0;
}

void FileWorkList::clear()
{
    m_folders.clear();
    m_names.clear();
    m_items.clear();
    m_items.shrink_to_fit();
    m_head = 0;
}
