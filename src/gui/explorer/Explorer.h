#pragma once

#include "engine/ExplorerOperation.h"
#include "files/FileNode.h"
#include "storage/NorviConnectionDelegate.h"

#include <QMainWindow>
#include <QQueue>

#include <memory>

class FileTreeModel;
class FilesOutlineView;
class NorviConnection;
class QAction;
class QLabel;
class QProgressBar;
class QUrl;

// The window in which people browse the files stored on the account, restore
// files and folders into a local folder, delete them, and upload files into
// the public folder. It opens its own storage session when shown and closes
// it when closed; one window per process.
//
// States: 0 ready, 1 opening, 2 restoring, 3 deleting, 4 uploading a file,
// 5 uploading the log, 6 closing. Commands are offered only in state 0;
// folders can be opened in any state, their listings wait their turn.
class Explorer : public QMainWindow, public NorviConnectionDelegate
{
    Q_OBJECT
    Q_PROPERTY(int connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(QString action READ action NOTIFY actionChanged)

public:
    static Explorer &sharedExplorer();
    ~Explorer() override;

    int connectionState() const { return m_connectionState; }
    const QString &action() const { return m_action; }
    NorviConnection *connection() const { return m_connection.get(); }
    const FileNodeList &rootNodes() const;
    FileNode *nodeForPath(const QString &path) const;
    FilesOutlineView *filesView() const { return m_filesView; }
    FileTreeModel *filesModel() const { return m_filesModel; }
    // True when exactly one node is selected and it is a folder of the public folder.
    bool canUpload() const;

    QAction *restoreAction() const { return m_restoreAction; }
    QAction *deleteAction() const { return m_deleteAction; }
    QAction *uploadAction() const { return m_uploadAction; }
    QAction *reloadAction() const { return m_reloadAction; }

    // Shows the window; a hidden window first opens a new session.
    void showWindow();
    void restore();
    void remove();
    void upload();
    void reload();
    void loadChildrenOfNode(FileNode *node);
    // Opens the folders along a shown path ("/Docs/home/ann/report.doc", as
    // 'norvi ls' prints it) as their listings arrive, and selects its last
    // item (of a file, the newest version).
    void revealPath(const QString &shownPath);
    // Uploads the local file into the folder, asking first when the folder
    // already holds that same version of it.
    void uploadFile(const QString &file, FileNode *folder);

    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void connectionDidDisconnect(NorviConnection *connection) override;
    void connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents, const QString &directory,
                                    const QString &error) override;
    void connectionDidDownloadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidDeletePath(NorviConnection *connection, const QString &path, const QString &error) override;

Q_SIGNALS:
    void connectionStateChanged();
    void actionChanged();
    // The window closed (the session is being closed).
    void windowWillClose();
    // The closed window's session has ended: nothing of it runs any more.
    void sessionDidEnd();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Who asked for a listing: the tree, or the operation in progress.
    enum class Listing { Tree, Operation };
    struct Request {
        QString directory;
        Listing purpose;
    };

    Explorer();
    void buildWindow();
    void setConnectionState(int state);
    void setAction(const QString &action);
    void updateCommands();
    void fetch(const QString &directory, bool recursively, Listing purpose);
    FileNodeList createNodes(const QVariantList &entries, const QString &directory) const;
    void setRootNodes(const FileNodeList &nodes);
    void removeNode(const QString &path);
    ExplorerOperation::Item itemOf(const FileNode *node) const;
    void startOperation();
    bool acceptsDrop(FileNode *folder, const QList<QUrl> &files, int row) const;
    void bindProgress();
    void syncStateWithOperation();
    void continueReveal();

    std::shared_ptr<NorviConnection> m_connection;
    std::unique_ptr<ExplorerOperation> m_operation;
    QQueue<Request> m_requests;
    int m_connectionState = 0;
    QString m_action;
    QStringList m_reveal;

    FileTreeModel *m_filesModel = nullptr;
    FilesOutlineView *m_filesView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QAction *m_restoreAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_uploadAction = nullptr;
    QAction *m_reloadAction = nullptr;
};
