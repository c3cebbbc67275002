/*
 * Keeps the tree of nodes that the file views show; each node shares ownership of its children and
 * holds a raw pointer back to its parent. Every change is reported to the observer found on the
 * tree's top node. Adding, removing, replacing or setting children tells that observer before and
 * after, and parent and row are assigned before the nodes join the list. Rows are kept lazily:
 * when later siblings shift, the parent is only marked stale, and the next row() renumbers all of
 * its children. A node's state is 0, 1 or -1 for mixed; 0 and 1 flow down into folders, and
 * updateState folds children's states up the parent chain.
 */
#include "FileNode.h"

#include "FileIcons.h"
#include "FileNodeObserver.h"
#include "archives/FileManagerAdditions.h"
#include "storage/RemotePaths.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QString NameKey = QStringLiteral("name");
const QString DateKey = QStringLiteral("date");
const QString VersionKey = QStringLiteral("version");
const QString IconKey = QStringLiteral("icon");

} // namespace

FileNode::FileNode() = default;

FileNode::~FileNode()
{
    // Children may outlive this node through other shared pointers; clearing their parent pointer
    // keeps observer() and row() from reaching a freed node.
    if (m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            child->m_parent = nullptr;
        }
    }
}

std::shared_ptr<FileNode> FileNode::withSystemPath(const QString &path)
{
    auto node = std::make_shared<FileNode>();
    node->setPath(path);
    const QFileInfo info(path);
    // A path that doesn't exist yields a node with only its path set: no title, icon or folder
    // flag.
    if (!info.exists()) {
        return node;
    }
    node->setIsDirectory(FileManagerAdditions::isDirectoryAtPath(path));
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    node->updateTitleWithName(name.trimmed(), FileIcons::iconForFile(path));
    return node;
}

std::shared_ptr<FileNode> FileNode::withRemotePath(const QString &path, const QVariantMap &attributes)
{
    auto node = std::make_shared<FileNode>();
    // Missing attributes give false, zero, an invalid date and version 0.
    node->setIsDirectory(attributes.value(NSFileType).toString() == NSFileTypeDirectory);
    node->setPath(path);
    node->setSize(attributes.value(NSFileSize).toULongLong());
    node->setDate(attributes.value(DateKey).toDateTime());
    node->setVersion(attributes.value(VersionKey).toInt());
    const QString name = attributes.value(NameKey).toString();
    QIcon icon;
    // An icon given in the attributes wins; otherwise folders get the Folder image and files get
    // the theme's icon for the name's suffix.
    if (attributes.contains(IconKey)) {
        icon = attributes.value(IconKey).value<QIcon>();
    } else if (node->isDirectory()) {
        icon = FileIcons::imageNamed(QStringLiteral("Folder"));
    } else {
        icon = FileIcons::iconForFileType(QFileInfo(name).suffix());
    }
    node->updateTitleWithName(name, icon);
    return node;
}

void FileNode::updateTitleWithName(const QString &name, const QIcon &icon)
{
    m_title = StoredNames::displayName(name);
    m_titleIcon = icon;
    changed();
}

FileNodeObserver *FileNode::observer() const
{
    // Only the topmost node's observer is used; a detached subtree has none, so its changes go
    // unreported.
    const FileNode *top = this;
    while (top->m_parent) {
        top = top->m_parent;
    }
    return top->m_observer;
}

void FileNode::changed()
{
    if (FileNodeObserver *watcher = observer()) {
        watcher->nodeDidChange(this);
    }
}

void FileNode::adopt(const std::shared_ptr<FileNode> &child, int row)
{
    // Under a folder that is on or off a new child takes its state; under a
    // mixed one it keeps its own. Set while the child is not yet in the tree,
    // so nobody hears of rows that are not shown yet.
    child->m_parent = nullptr;
    if (m_state == 0 || m_state == 1) {
        child->setState(m_state);
    }
    child->m_parent = this;
    child->m_row = row;
}

int FileNode::row() const
{
    // Renumbers all siblings once per stale flag; after inserting 2 rows at 0 among 5, the old
    // rows still read 0 to 4 until this loop makes them 2 to 6.
    if (m_parent && m_parent->m_childRowsStale) {
        m_parent->m_childRowsStale = false;
        for (int index = 0; index < m_parent->m_children->size(); ++index) {
            m_parent->m_children->at(index)->m_row = index;
        }
    }
    return m_row;
}

void FileNode::addChild(const std::shared_ptr<FileNode> &node)
{
    insertChildren(m_children ? int(m_children->size()) : 0, FileNodeList{node});
}

void FileNode::insertChildren(int row, const FileNodeList &nodes)
{
    if (!m_children) {
        // Even an empty insert turns an unset children list into an empty one.
        m_children.emplace();
    }
    if (nodes.isEmpty()) {
        return;
    }
    const int size = int(m_children->size());
    // Out-of-range rows are clamped, so -1 prepends and any row past the end appends.
    row = std::clamp(row, 0, size);
    const int count = int(nodes.size());
    for (int index = 0; index < count; ++index) {
        adopt(nodes.at(index), row + index);
    }
    FileNodeObserver *watcher = observer();
    if (watcher) {
        watcher->nodeWillInsertChildren(this, row, row + count - 1);
    }
    // Appended, then turned into place: only the rows after them move.
    ++m_childrenVersion;
    m_children->append(nodes);
    // Moves the appended block from index size to index row: with A B C, inserting X at row 1
    // appends to A B C X and rotates to A X B C.
    std::rotate(m_children->begin() + row, m_children->begin() + size, m_children->end());
    // Only when rows follow the inserted block are their stored row numbers out of date.
    if (row + count < m_children->size()) {
        m_childRowsStale = true;
    }
    if (watcher) {
        watcher->nodeDidInsertChildren(this);
    }
}

void FileNode::removeChild(FileNode *node)
{
    if (m_children && node && node->m_parent == this) {
        // row() renumbers first when the parent is stale, so the removed index is current.
        removeChildren(node->row(), node->row());
    }
}

void FileNode::removeChildren(int first, int last)
{
    // Invalid or reversed ranges are ignored with no observer calls.
    if (!m_children || first < 0 || last < first || last >= m_children->size()) {
        return;
    }
    FileNodeObserver *watcher = observer();
    if (watcher) {
        watcher->nodeWillRemoveChildren(this, first, last);
    }
    // Kept alive until the observer has heard of the removal.
    ++m_childrenVersion;
    const FileNodeList removed = m_children->mid(first, last - first + 1);
    m_children->remove(first, last - first + 1);
    for (const std::shared_ptr<FileNode> &child : removed) {
        child->m_parent = nullptr;
    }
    if (first < m_children->size()) {
        m_childRowsStale = true;
    }
    if (watcher) {
        watcher->nodeDidRemoveChildren(this);
    }
}

QList<FileNode::ListedChild> FileNode::matchListing(const QStringList &oldPaths, const QList<bool> &oldFolders,
                                                   const FileNodeList &listing)
{
    // Old rows are indexed by path; with duplicate paths the last row wins.
    QHash<QString, int> oldRows;
    oldRows.reserve(oldPaths.size());
    for (int row = 0; row < oldPaths.size(); ++row) {
        oldRows.insert(oldPaths.at(row), row);
    }
    QList<ListedChild> matched;
    matched.reserve(listing.size());
    for (const std::shared_ptr<FileNode> &listed : listing) {
        const int row = oldRows.value(listed->path(), -1);
        // An old node is reused only when it is still the same kind; a path that changed between
        // file and folder gets the new node. An out-of-range oldFolders index reads as false.
        if (row >= 0 && oldFolders.value(row) == listed->isDirectory()) {
            matched.append({row, nullptr});
        } else {
            matched.append({-1, listed});
        }
    }
    return matched;
}

void FileNode::updateChildren(const QList<ListedChild> &listing, const std::function<void(FileNode *)> &prepare)
{
    if (!m_children) {
        m_children.emplace();
    }
    FileNodeList children;
    children.reserve(listing.size());
    for (const ListedChild &listed : listing) {
        // An old row out of range with no node is dropped, so the new list can be shorter than the
        // listing.
        if (listed.oldRow >= 0 && listed.oldRow < m_children->size()) {
            children.append(m_children->at(listed.oldRow));
        } else if (listed.node) {
            if (prepare) {
                prepare(listed.node.get());
            }
            children.append(listed.node);
        }
    }
    // One change for the views however many rows come and go, each row of
    // them an index that the views may hold.
    FileNodeObserver *watcher = observer();
    if (watcher) {
        watcher->nodeWillReplaceChildren(this);
    }
    // Old children are detached first, so reused ones are adopted again with a fresh row and the
    // folder's on or off state.
    const FileNodeList old = std::exchange(*m_children, FileNodeList());
    for (const std::shared_ptr<FileNode> &child : old) {
        child->m_parent = nullptr;
    }
    for (int row = 0; row < children.size(); ++row) {
        adopt(children.at(row), row);
    }
    *m_children = children;
    m_childRowsStale = false;
    ++m_childrenVersion;
    if (watcher) {
        watcher->nodeDidReplaceChildren(this);
    }
    // A mixed folder recounts from its new children, which may settle it to on or off and update
    // its ancestors.
    if (m_state == -1) {
        updateState();
    }
}

void FileNode::setChildren(const std::optional<FileNodeList> &children)
{
    // Compares shared pointers element by element: the same nodes in the same order, or both
    // unset, change nothing.
    if (m_children == children) {
        return;
    }
    ++m_childrenVersion;
    FileNodeObserver *watcher = observer();
    if (m_children && !m_children->isEmpty()) {
        if (watcher) {
            watcher->nodeWillRemoveChildren(this, 0, int(m_children->size()) - 1);
        }
        const FileNodeList old = std::exchange(*m_children, FileNodeList());
        for (const std::shared_ptr<FileNode> &child : old) {
            child->m_parent = nullptr;
        }
        if (watcher) {
            watcher->nodeDidRemoveChildren(this);
        }
    }
    // An unset list leaves the folder unloaded, unlike an empty list.
    if (!children) {
        m_children.reset();
        return;
    }
    // States are handed down before the nodes are shown, so the view hears of
    // the new rows once and of no changes inside them.
    for (int row = 0; row < children->size(); ++row) {
        adopt(children->at(row), row);
    }
    if (watcher && !children->isEmpty()) {
        watcher->nodeWillInsertChildren(this, 0, int(children->size()) - 1);
    }
    m_children = children;
    m_childRowsStale = false;
    if (watcher && !children->isEmpty()) {
        watcher->nodeDidInsertChildren(this);
    }
}

void FileNode::setState(int state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    changed();
    // Only on and off flow down, and only into folders whose children are loaded; setting -1 never
    // touches children.
    if (m_isDirectory && (state == 0 || state == 1) && m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            child->setState(state);
        }
    }
}

void FileNode::updateState()
{
    // A node without children counts as off; one common state is taken, any mix gives -1, and each
    // ancestor then recomputes in turn.
    QSet<int> states;
    if (m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            states.insert(child->state());
        }
    }
    if (states.isEmpty()) {
        setState(0);
    } else if (states.size() == 1) {
        setState(*states.constBegin());
    } else {
        setState(-1);
    }
    if (m_parent) {
        m_parent->updateState();
    }
}

void FileNode::setIsBeingLoaded(bool isBeingLoaded)
{
    if (isBeingLoaded != m_isBeingLoaded) {
        m_isBeingLoaded = isBeingLoaded;
        changed();
    }
}

bool FileNode::isEditable() const
{
    // True for the ShareRemoteDirectory path itself or anything below it.
    return m_path == ShareRemoteDirectory || StringAdditions::isDescendantOfPath(m_path, ShareRemoteDirectory);
}

QStringList FileNode::selectedPaths() const
{
    // A fully selected node stands for its whole subtree; only mixed folders are searched further,
    // so an off node yields nothing.
    if (m_state == 1) {
        return {m_path};
    }
    QStringList paths;
    if (m_state == -1 && m_isDirectory && m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            paths += child->selectedPaths();
        }
    }
    return paths;
}

FileNode *FileNode::nodeForPath(const QString &path)
{
    // Loading rows never match, even with an equal path; the search goes depth-first in row order
    // and returns the first hit.
    if (m_path == path && !isLoadingNode()) {
        return this;
    }
    if (m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            if (FileNode *found = child->nodeForPath(path)) {
                return found;
            }
        }
    }
    return nullptr;
}
