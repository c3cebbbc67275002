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
#include <QSet>

namespace {

const QString NameKey = QStringLiteral("name");
const QString DateKey = QStringLiteral("date");
const QString VersionKey = QStringLiteral("version");
const QString IconKey = QStringLiteral("icon");

} // namespace

FileNode::FileNode() = default;

FileNode::~FileNode()
{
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
    node->setIsDirectory(attributes.value(NSFileType).toString() == NSFileTypeDirectory);
    node->setPath(path);
    node->setSize(attributes.value(NSFileSize).toULongLong());
    node->setDate(attributes.value(DateKey).toDateTime());
    node->setVersion(attributes.value(VersionKey).toInt());
    const QString name = attributes.value(NameKey).toString();
    QIcon icon;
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

void FileNode::addChild(const std::shared_ptr<FileNode> &node)
{
    if (!m_children) {
        m_children.emplace();
    }
    const int row = int(m_children->size());
    adopt(node, row);
    FileNodeObserver *watcher = observer();
    if (watcher) {
        watcher->nodeWillInsertChildren(this, row, row);
    }
    m_children->append(node);
    if (watcher) {
        watcher->nodeDidInsertChildren(this);
    }
}

void FileNode::removeChild(FileNode *node)
{
    if (!m_children || !node || node->m_parent != this) {
        return;
    }
    const int row = node->m_row;
    FileNodeObserver *watcher = observer();
    if (watcher) {
        watcher->nodeWillRemoveChildren(this, row, row);
    }
    // Kept alive until the observer has heard of the removal.
    const std::shared_ptr<FileNode> removed = m_children->takeAt(row);
    removed->m_parent = nullptr;
    for (int index = row; index < m_children->size(); ++index) {
        m_children->at(index)->m_row = index;
    }
    if (watcher) {
        watcher->nodeDidRemoveChildren(this);
    }
}

void FileNode::setChildren(const std::optional<FileNodeList> &children)
{
    if (m_children == children) {
        return;
    }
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
    if (m_isDirectory && (state == 0 || state == 1) && m_children) {
        for (const std::shared_ptr<FileNode> &child : *m_children) {
            child->setState(state);
        }
    }
}

void FileNode::updateState()
{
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
    return m_path == ShareRemoteDirectory || StringAdditions::isDescendantOfPath(m_path, ShareRemoteDirectory);
}

QStringList FileNode::selectedPaths() const
{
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
