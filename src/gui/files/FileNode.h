#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class FileNodeObserver;
class FileNode;
using FileNodeList = QList<std::shared_ptr<FileNode>>;

// A node of a tree of local or stored files: a path with a few attributes, the
// title shown for it, its children and a selection mark (0 off, 1 on, -1
// mixed). Nodes belong to their parent; a node that belongs to a shown tree is
// changed on the main thread only.
class FileNode
{
public:
    // Every field empty: no parent, not a folder, no path, no title, children
    // never loaded, state 0.
    FileNode();
    virtual ~FileNode();
    FileNode(const FileNode &) = delete;
    FileNode &operator=(const FileNode &) = delete;

    // A local file or folder. A path where nothing exists gives a node with
    // that path only (no title, not a folder).
    static std::shared_ptr<FileNode> withSystemPath(const QString &path);
    // A stored file or folder from one entry of a storage listing ("name",
    // "date", "version", NSFileType, NSFileSize, and "icon" for the public folder).
    static std::shared_ptr<FileNode> withRemotePath(const QString &path, const QVariantMap &attributes);

    FileNode *parent() const { return m_parent; }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool isDirectory) { m_isDirectory = isDirectory; }
    bool isLeaf() const { return !m_isDirectory; }
    const QString &path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    // Of the stored version; null for local nodes.
    const QDateTime &date() const { return m_date; }
    void setDate(const QDateTime &date) { m_date = date; }
    // Within its folder, 1 for the oldest stored copy; 0 for local nodes.
    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }

    // The shown name and its icon, already shrunk to the row's size.
    const QString &title() const { return m_title; }
    const QIcon &titleIcon() const { return m_titleIcon; }
    void updateTitleWithName(const QString &name, const QIcon &icon);

    // None while the folder has never been loaded; then its nodes, possibly none.
    const std::optional<FileNodeList> &children() const { return m_children; }
    // The node's place among its parent's children.
    int row() const;
    void addChild(const std::shared_ptr<FileNode> &node);
    // Puts the nodes in at row (the end for the size), in order.
    void insertChildren(int row, const FileNodeList &nodes);
    void removeChild(FileNode *node);
    void removeChildren(int first, int last);
    // Replaces the children; none clears them to "never loaded".
    void setChildren(const std::optional<FileNodeList> &children);
    // One row of a new listing of a folder: the row of the child listed again
    // there (same path, same kind), or else the new node.
    struct ListedChild {
        int oldRow = -1;
        std::shared_ptr<FileNode> node;
    };
    // Matches a listing with the children a folder had (their paths and
    // kinds, in rows); works on any thread and keeps no node listed again.
    static QList<ListedChild> matchListing(const QStringList &oldPaths, const QList<bool> &oldFolders,
                                           const FileNodeList &listing);
    // Counts the changes to the list of children.
    quint64 childrenVersion() const { return m_childrenVersion; }
    // Brings the children in line with a listing matched against them (while
    // the children version was the same): a child listed again stays as it is
    // (its children, its state, its row in the views), the others go and the
    // new nodes come in at their places, each given to prepare first (if
    // any). A mixed folder then takes the state its children agree on.
    void updateChildren(const QList<ListedChild> &listing, const std::function<void(FileNode *)> &prepare = {});

    int state() const { return m_state; }
    // 0 and 1 pass down to every descendant; -1 stays with the node. Setting
    // the value the node has does nothing, not even below it.
    void setState(int state);
    void select() { setState(1); }
    // Takes the state its children agree on (-1 when they differ, 0 without
    // children), then lets the parent do the same, up to the top.
    void updateState();

    bool isBeingLoaded() const { return m_isBeingLoaded; }
    void setIsBeingLoaded(bool isBeingLoaded);

    // The stored public folder and everything below it accept uploads.
    bool isEditable() const;
    // The selection in its compact form: the path of a node that is on; the
    // selected paths of the children of a mixed folder, in order; else none.
    QStringList selectedPaths() const;
    // This node or the first one below it, depth first, whose path is path.
    FileNode *nodeForPath(const QString &path);

    virtual bool isLoadingNode() const { return false; }

    // Only for top-level nodes: who hears of the changes of this tree.
    void setObserver(FileNodeObserver *observer) { m_observer = observer; }
    FileNodeObserver *observer() const;

private:
    void adopt(const std::shared_ptr<FileNode> &child, int row);
    void changed();

    FileNode *m_parent = nullptr;
    bool m_isDirectory = false;
    QString m_path;
    quint64 m_size = 0;
    QDateTime m_date;
    int m_version = 0;
    QString m_title;
    QIcon m_titleIcon;
    std::optional<FileNodeList> m_children;
    // Rows after an insertion or removal are numbered again when first asked
    // for: a folder brought in line with a listing changes in many places.
    mutable int m_row = 0;
    mutable bool m_childRowsStale = false;
    quint64 m_childrenVersion = 0;
    int m_state = 0;
    bool m_isBeingLoaded = false;
    FileNodeObserver *m_observer = nullptr;
};
