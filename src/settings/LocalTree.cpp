/*
 * Fills the local files model on worker threads and applies the results on the main thread.
 * Workers list folders and make nodes without icons, then post their results with queued calls to
 * this object; there icons are added and the model or the node is changed. A generation number
 * drops root loads overtaken by a newer one. A reload lists on the worker from path snapshots and
 * applies only to folders whose children have not changed since. Each worker is a jthread kept in
 * m_workers until it is done or this object goes.
 */
#include "LocalTree.h"

#include "LocalFilesModel.h"
#include "archives/FileManagerAdditions.h"
#include "engine/LocalVolumes.h"
#include "files/BatchedInsertion.h"
#include "files/FileIcons.h"
#include "files/LoadingNode.h"
#include "platform/StringAdditionsNaming.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

QIcon folderIcon()
{
    // Made once and kept for the whole program.
    static const QIcon icon = FileIcons::titleIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder));
    return icon;
}

// A node made on a worker: no icon, which needs the main thread.
std::shared_ptr<FileNode> nodeWithoutIcon(const QString &path, const QString &name)
{
    auto node = std::make_shared<FileNode>();
    node->setPath(path);
    node->setIsDirectory(FileManagerAdditions::isDirectoryAtPath(path));
    // The icon is filled in later by addIcons on the main thread.
    node->updateTitleWithName(name, QIcon());
    return node;
}

} // namespace

LocalTree::LocalTree(LocalFilesModel *model, QObject *parent) : QObject(parent), m_model(model) {}

LocalTree::~LocalTree()
{
    // All are asked to stop first, so they wind down together while destroying the list joins them
    // one by one.
    for (Worker &worker : m_workers) {
        worker.thread.request_stop();
    }
}

QStringList LocalTree::rootPaths()
{
    // The home folder and / come first, then the volumes in folder order and by name.
    QStringList roots{QDir::homePath(), QStringLiteral("/")};
    const QString user = QFileInfo(QDir::homePath()).fileName();
    const QStringList volumeFolders{QStringLiteral("/Volumes"), QStringLiteral("/media/") + user,
                                    QStringLiteral("/run/media/") + user, QStringLiteral("/media"),
                                    QStringLiteral("/mnt")};
    for (const QString &folder : volumeFolders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // A link (the start-up disk in /Volumes) or an empty mount point is no volume.
            if (!entry.isSymLink() && LocalVolumes::isMountPoint(entry.absoluteFilePath()) &&
                !roots.contains(entry.absoluteFilePath())) {
                roots.append(entry.absoluteFilePath());
            }
        }
    }
    return roots;
}

void LocalTree::startWorker(std::function<void(std::stop_token)> work)
{
    // Workers whose work has returned are pruned here, which joins their threads.
    m_workers.remove_if([](const Worker &worker) { return worker.done->load(); });
    // Shared so both the thread and the list reach the flag; it is set after the work even when
    // the work was stopped.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::jthread([work = std::move(work), done](std::stop_token stop) {
                             work(stop);
                             *done = true;
                         }),
                         done});
}

FileNodeList LocalTree::listChildren(const QString &path, const QStringList &roots, const std::stop_token &stop) const
{
    // m_listingHook, when set, sees each path before it is listed.
    if (m_listingHook) {
        m_listingHook(path);
    }
    FileNodeList children;
    // System also brings in special files such as sockets and devices; names sort without regard
    // to case.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QString home = QDir::homePath();
    for (const QFileInfo &entry : entries) {
        // A stop returns the entries listed so far.
        if (stop.stop_requested()) {
            break;
        }
        const QString childPath = entry.absoluteFilePath();
        // Top-level nodes are not repeated; mount places and pseudo file
        // systems, which a run never walks into, are left out.
        if (!entry.isReadable() || roots.contains(childPath) ||
            LocalVolumes::isSkippedInsideWalk(childPath, home)) {
            continue;
        }
        children.append(nodeWithoutIcon(childPath, entry.fileName()));
    }
    return children;
}

void LocalTree::selectPath(const QString &path, FileNode *node, const QStringList &roots,
                           const std::stop_token &stop) const
{
    if (stop.stop_requested()) {
        return;
    }
    if (node->path() == path) {
        node->select();
        return;
    }
    // Only folders above the path are entered: for /home/a/docs, /home is walked into and /tmp is
    // not.
    if (!node->isDirectory() || !StringAdditions::isDescendantOfPath(path, node->path())) {
        return;
    }
    // Children listed here stay attached, so the chosen paths are already loaded in the tree.
    if (!node->children()) {
        node->setChildren(listChildren(node->path(), roots, stop));
    }
    for (const std::shared_ptr<FileNode> &child : *node->children()) {
        selectPath(path, child.get(), roots, stop);
    }
    // The folder's state is worked out again once its children have theirs.
    node->updateState();
}

void LocalTree::createRootNodesInBackground(const QStringList &paths)
{
    // Any earlier root load still running will find its generation outdated and drop its result.
    const quint64 generation = ++m_generation;
    // A loading placeholder stands in until the worker answers.
    m_model->setRootNodes({LoadingNode::create()});
    // Kept for later loads, which leave these top-level paths out of every listing.
    m_rootPaths = rootPaths();
    startWorker([this, paths, generation, roots = m_rootPaths](std::stop_token stop) {
        FileNodeList rootNodes;
        for (const QString &root : roots) {
            rootNodes.append(nodeWithoutIcon(root, root == QStringLiteral("/") ? root : QFileInfo(root).fileName()));
        }
        for (const QString &path : paths) {
            for (const std::shared_ptr<FileNode> &root : rootNodes) {
                selectPath(path, root.get(), roots, stop);
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, rootNodes, generation] {
                if (generation != m_generation) {
                    return;
                }
                for (const std::shared_ptr<FileNode> &root : rootNodes) {
                    // Top-level nodes get an icon for their own path; addIcons then fills folder
                    // and file-type icons below them.
                    root->updateTitleWithName(root->title(), FileIcons::iconForFile(root->path()));
                    addIcons(root.get());
                }
                m_model->setRootNodes(rootNodes);
                Q_EMIT rootNodesCreated();
            },
            Qt::QueuedConnection);
    });
}

void LocalTree::loadChildrenOfNodeInBackground(FileNode *node)
{
    // Placeholders, files and folders already loading are not loaded again.
    if (!node || !node->isDirectory() || node->isBeingLoaded() || node->isLoadingNode()) {
        return;
    }
    // The worker holds the shared pointer, which keeps the node alive until the result is applied.
    const std::shared_ptr<FileNode> shared = sharedNode(node);
    if (!shared) {
        return;
    }
    // Set before the worker starts, so a second call returns at the guard above.
    node->setIsBeingLoaded(true);
    node->setChildren(FileNodeList{LoadingNode::create()});
    startWorker([this, shared, roots = m_rootPaths](std::stop_token stop) {
        const FileNodeList children = listChildren(shared->path(), roots, stop);
        QMetaObject::invokeMethod(
            this,
            [this, shared, children] {
                // The last callback clears the loading flag and reports the node.
                BatchedInsertion::insertChildren(this, shared, children, &LocalTree::addIcons, [this, shared] {
                    shared->setIsBeingLoaded(false);
                    Q_EMIT childrenLoaded(shared.get());
                });
            },
            Qt::QueuedConnection);
    });
}

void LocalTree::reloadNodeInBackground(FileNode *node)
{
    if (!node || !node->isDirectory() || node->isBeingLoaded() || node->isLoadingNode()) {
        return;
    }
    // A folder never listed has nothing to compare against, so it is loaded normally.
    if (!node->children()) {
        loadChildrenOfNodeInBackground(node);
        return;
    }
    const std::shared_ptr<FileNode> shared = sharedNode(node);
    if (!shared) {
        return;
    }
    // The worker gets paths only: the nodes are the main thread's.
    QHash<QString, Snapshot> snapshots;
    // Records every loaded, not loading folder of the subtree, the node included, with its
    // children version, child paths and which children are folders.
    const std::function<void(const FileNode *)> collect = [&](const FileNode *folder) {
        if (!folder->isDirectory() || !folder->children() || folder->isBeingLoaded()) {
            return;
        }
        Snapshot &snapshot = snapshots[folder->path()];
        snapshot.version = folder->childrenVersion();
        for (const std::shared_ptr<FileNode> &child : *folder->children()) {
            snapshot.paths.append(child->path());
            snapshot.folders.append(child->isDirectory());
            collect(child.get());
        }
    };
    collect(node);
    startWorker([this, shared, snapshots, roots = m_rootPaths](std::stop_token stop) {
        // Matched here, so that the main thread neither looks paths up nor
        // drops the nodes made for entries it has already.
        QHash<QString, Listing> listings;
        // Each snapshot folder is listed once and matched against the paths it had.
        for (auto snapshot = snapshots.cbegin(); snapshot != snapshots.cend(); ++snapshot) {
            const FileNodeList listed = listChildren(snapshot.key(), roots, stop);
            listings.insert(snapshot.key(),
                            {snapshot->version, FileNode::matchListing(snapshot->paths, snapshot->folders, listed)});
        }
        // A listing cut short would take nodes away.
        if (stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, shared, listings] {
                updateFromListings(shared.get(), listings);
                Q_EMIT nodeReloaded(shared.get());
            },
            Qt::QueuedConnection);
    });
}

void LocalTree::updateFromListings(FileNode *folder, const QHash<QString, Listing> &listings)
{
    const auto listing = listings.constFind(folder->path());
    // A folder whose children changed meanwhile (loaded, or reloaded) keeps them.
    if (listing == listings.constEnd() || !folder->isDirectory() || !folder->children() ||
        folder->isBeingLoaded() || folder->childrenVersion() != listing->version) {
        return;
    }
    // addIcons is handed in for the nodes this update brings.
    folder->updateChildren(listing->children, &LocalTree::addIcons);
    for (const std::shared_ptr<FileNode> &child : *folder->children()) {
        // Only folders with loaded children are descended into; the listings hold nothing for the
        // others.
        if (child->isDirectory() && child->children()) {
            updateFromListings(child.get(), listings);
        }
    }
}

void LocalTree::addIcons(FileNode *node)
{
    // Nodes that already have an icon keep it, and placeholders get none; the walk still visits
    // every child.
    if (node->titleIcon().isNull() && !node->isLoadingNode()) {
        node->updateTitleWithName(node->title(), node->isDirectory()
                                                     ? folderIcon()
                                                     : FileIcons::iconForFileType(QFileInfo(node->path()).suffix()));
    }
    if (node->children()) {
        for (const std::shared_ptr<FileNode> &child : *node->children()) {
            addIcons(child.get());
        }
    }
}

std::shared_ptr<FileNode> LocalTree::sharedNode(FileNode *node) const
{
    // A node without a listed parent is looked for among the model's top-level nodes.
    const FileNodeList &siblings = node->parent() && node->parent()->children() ? *node->parent()->children()
                                                                                 : m_model->rootNodes();
    for (const std::shared_ptr<FileNode> &sibling : siblings) {
        if (sibling.get() == node) {
            return sibling;
        }
    }
    // Null when the node is in neither list; callers then do nothing.
    return nullptr;
}
