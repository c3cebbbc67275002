#pragma once

#include "logs/LogElement.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class NorviConnection;

// One command of the explorer on the stored files, for the window and for
// the command line alike: restore a file or a folder into a local folder,
// delete a file or a folder with all it holds, or upload a local file into a
// folder of the public folder. Restores and deletions are recorded in the
// current month's log, which is uploaded when they end. The owner is the
// session's delegate and hands on the callbacks of the operation's own
// requests; one request runs at a time, each started by the previous one's end.
class ExplorerOperation
{
public:
    struct Item {
        QString path;
        bool isDirectory = false;
        quint64 size = 0;
    };
    struct Callbacks {
        // The status text: what is being done now.
        std::function<void(const QString &action)> actionChanged;
        // Asks the session for the recursive listing of a folder on the
        // operation's behalf; its result comes back through didFetchContents.
        std::function<void(const QString &directory)> listRecursively;
        // A stored path is gone.
        std::function<void(const QString &path)> pathDeleted;
        // Every file of a restore was tried; failed tells whether one failed.
        std::function<void(bool failed)> restoreDidEnd;
        // The operation is over (its log uploaded).
        std::function<void()> finished;
    };
    enum class Phase { Idle, Restoring, Deleting, Uploading, UploadingLog };

    ExplorerOperation(std::shared_ptr<NorviConnection> session, Callbacks callbacks);
    ~ExplorerOperation();
    ExplorerOperation(const ExplorerOperation &) = delete;
    ExplorerOperation &operator=(const ExplorerOperation &) = delete;

    Phase phase() const { return m_phase; }
    bool isRunning() const { return m_phase != Phase::Idle; }
    // The restore's or deletion's record in the log.
    const LogElement &log() const { return m_log; }
    // What failed so far: restored local paths, deleted stored paths, or the
    // uploaded file, each with the reason.
    const QStringList &failures() const { return m_failures; }
    // What a folder's restore could not even try: stored entries its listing
    // had to leave out, each with the reason (failures() holds files tried).
    const QStringList &omitted() const { return m_omitted; }

    // Where each stored file of a restore goes.
    using RestorePath = std::function<QString(const QString &remotePath)>;
    // A file is restored exactly as given; a folder gets the newest version of
    // each of its files, in its stored structure, inside the folder (or where
    // restorePath says).
    void restore(const Item &item, const QString &restoreDirectory, RestorePath restorePath = {});
    // Everything inside a folder goes before the folder, the item itself last.
    // Only the public folder's and the tasks' stored files can be deleted.
    void remove(const Item &item);
    // The local file as it is, under the stored name that uploadPath() gives.
    void upload(const QString &localFile, const QString &remotePath);

    void didFetchContents(const QVariantList &contents, const QString &directory);
    void didDownloadFile(const QString &file, const QString &error);
    void didDeletePath(const QString &path, const QString &error);
    void didUploadFile(const QString &file, const QString &error);

    // Where a stored file of a restore that started at startPath goes: the
    // started item itself inside the folder, with its stored sub-folders, and
    // each file under its plain name.
    static QString restorePathForRemotePath(const QString &remotePath, const QString &startPath,
                                            const QString &restoreDirectory);
    // The newest version of every file of a listing tree, depth first.
    static QList<Item> newestFiles(const QVariantList &entries);
    // What a deletion of the folder removes, every file and folder before the
    // folder that holds it; the folder itself not included.
    static QList<Item> contentsToDelete(const QVariantList &entries, const QString &directory);
    // The stored path of an upload of the local file into the folder: its
    // name with \ / : ? * < > " | made "_", dated by its modification time,
    // with the extension "fic".
    static QString uploadPath(const QString &localFile, const QString &folderPath);
    // Whether people may delete the stored path: the public folder's contents
    // and the tasks' stored folders with theirs, nothing else of the account.
    static bool isDeletable(const QString &remotePath);

private:
    void restoreNextFile();
    void deleteNextFile();
    void uploadLog();
    void setAction(const QString &action);

    std::shared_ptr<NorviConnection> m_session;
    Callbacks m_callbacks;
    Phase m_phase = Phase::Idle;
    LogElement m_log;
    Item m_item;
    QString m_restoreDirectory;
    RestorePath m_restorePath;
    bool m_restoreError = false;
    bool m_awaitsListing = false;
    QList<Item> m_queue;
    QStringList m_failures;
    QStringList m_omitted;
};
