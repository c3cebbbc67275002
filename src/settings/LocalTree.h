#pragma once

#include "files/FileNode.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

class LocalFilesModel;

// Builds the tree of local disks for the task editor. The top level is the
// home folder, "/" and each mounted volume root, none of them repeated below
// another; hidden entries are left out. Every listing runs on a worker thread:
// the top level with every folder on the way to the task's paths (whose check
// boxes are set on the way), and each folder the user expands. Nodes are
// filled while no shown tree holds them and handed to the main thread whole.
class LocalTree : public QObject
{
    Q_OBJECT

public:
    explicit LocalTree(LocalFilesModel *model, QObject *parent = nullptr);
    // Asks the workers to stop and waits for them.
    ~LocalTree() override;

    LocalFilesModel *model() const { return m_model; }

    // Shows a "Loading..." row at once, then the top level with the paths
    // chosen. A build still under way for earlier paths is dropped.
    void createRootNodesInBackground(const QStringList &paths);
    // A folder that was never loaded shows "Loading..." until its entries are
    // in; a long listing comes in by batches, the event loop turning between.
    void loadChildrenOfNodeInBackground(FileNode *node);
    // Lists a loaded folder again, with every loaded folder below it, and
    // brings the tree in line with the disk: entries still there keep their
    // check boxes, their children and their place (so open folders stay
    // open), gone ones go, new ones come in. A folder never loaded is loaded.
    void reloadNodeInBackground(FileNode *node);

    // The paths of the top-level nodes, in order.
    static QStringList rootPaths();

    // Called on the worker before each listing, with the folder's path;
    // tests hold a listing there.
    void setListingHook(std::function<void(const QString &)> hook) { m_listingHook = std::move(hook); }

Q_SIGNALS:
    void rootNodesCreated();
    void childrenLoaded(FileNode *node);
    void nodeReloaded(FileNode *node);

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Starts work on a new thread, forgetting the threads that are over.
    void startWorker(std::function<void(std::stop_token)> work);
    // On a worker: the entries of a folder as new nodes (no icons yet).
    // roots are the top-level paths, which are not repeated inside.
    FileNodeList listChildren(const QString &path, const QStringList &roots, const std::stop_token &stop) const;
    // On a worker, on nodes no shown tree holds: loads the folders on the way
    // to path and sets the check boxes.
    void selectPath(const QString &path, FileNode *node, const QStringList &roots, const std::stop_token &stop) const;
    // On the main thread: the icons of the nodes (and of their loaded
    // children) that have none yet.
    static void addIcons(FileNode *node);
    // What a reload's worker knows of a loaded folder's children.
    struct Snapshot {
        quint64 version = 0;
        QStringList paths;
        QList<bool> folders;
    };
    // A new listing of a folder, matched against its snapshot.
    struct Listing {
        quint64 version = 0;
        QList<FileNode::ListedChild> children;
    };
    // On the main thread: the folder and the loaded folders below it take
    // their new listings (by path).
    static void updateFromListings(FileNode *folder, const QHash<QString, Listing> &listings);
    std::shared_ptr<FileNode> sharedNode(FileNode *node) const;

    LocalFilesModel *m_model;
    QStringList m_rootPaths;
    quint64 m_generation = 0;
    std::function<void(const QString &)> m_listingHook;
    std::list<Worker> m_workers;
};
