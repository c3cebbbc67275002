#pragma once

#include "platform/FailureKind.h"
#include "platform/PendingWork.h"
#include "storage/ListingCache.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class CKConnection;
class NorviConnectionDelegate;
class QTimer;
class TransferQuestions;
class URLConnection;

// One working session with the account's storage: it asks the service which
// server holds the account, logs in there over SFTP and then carries out one
// operation at a time for its delegate (transfers, deletions, listings). Every
// outcome reaches the delegate on the main thread; the session lives on the
// main thread and is used from there only.
//
// Sessions are shared: the client keeps the pointer it is given, and from a
// successful login until the disconnection the session also keeps itself, so
// the client may let go while the connection is still open. The last owner
// letting go never destroys the session inside one of its own callbacks: the
// deletion happens on a later turn of the event loop, and nothing reaches the
// delegate after it.
class NorviConnection : public QObject, public std::enable_shared_from_this<NorviConnection>
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(float progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool progressIsIndeterminate READ progressIsIndeterminate WRITE setProgressIsIndeterminate NOTIFY
                   progressIsIndeterminateChanged)

public:
    // Opens a session at once (the lookup starts now). In check mode the
    // account figures are refreshed into the preferences before the session
    // reports that it is connected. The delegate is not owned.
    static std::shared_ptr<NorviConnection> withDelegate(NorviConnectionDelegate *delegate, bool checkConnection);
    ~NorviConnection() override;

    // Where the SFTP connection goes: the storage server the last lookup named,
    // and the file of the host keys recorded for it.
    static QString storageHost();
    static QString knownHostsFile();

    // True for the account information files, whose transfers stay silent.
    static bool isSystemPath(const QString &remotePath);

    NorviConnectionDelegate *delegate() const { return m_delegate; }
    // Asked by a delegate while it hears of a failure (a connection, upload or
    // download with an error text): what kind of failure it is.
    FailureKind failureKind() const { return m_failureKind; }
    // A client going away while the session lives on sets none here first.
    void setDelegate(NorviConnectionDelegate *delegate) { m_delegate = delegate; }
    // Who answers the questions of a restore; not owned. Without one, an
    // existing file is kept and a download that cannot be unpacked is given up.
    TransferQuestions *questions() const { return m_questions; }
    void setQuestions(TransferQuestions *questions) { m_questions = questions; }

    // The session's private scratch folder; empty until the SFTP connection is made.
    const QString &tempDirectory() const { return m_tempDirectory; }
    bool checkConnection() const { return m_checkConnection; }
    bool closingConnection() const { return m_closingConnection; }
    // The SFTP connection; none before the lookup succeeded.
    CKConnection *connection() const { return m_connection.get(); }
    // The state of the operation in progress, keyed as the operations say
    // ("action", "file", "tempFile", "remoteFile", "remoteTempFile", "size", ...).
    const QVariantMap &currentContext() const { return m_currentContext; }
    // Every listing received without error, by remote directory path. Read only.
    const ListingCache &cache() const { return m_cache; }
    // What the last listing asked of the storage had to leave out: an entry
    // whose name cannot stand for a local file, a folder of a tree that could
    // not be listed. A stored path with the reason each.
    struct Omission {
        QString path;
        QString reason;
    };
    const QList<Omission> &omissions() const { return m_omissions; }

    // One line about the operation in progress; empty when there is nothing to show.
    const QString &status() const { return m_status; }
    void setStatus(const QString &status);
    // 0 to 100.
    float progress() const { return m_progress; }
    void setProgress(float progress);
    bool progressIsIndeterminate() const { return m_progressIsIndeterminate; }
    // A change also sets the progress to 0.
    void setProgressIsIndeterminate(bool progressIsIndeterminate);
    // The bytes of the transfer in progress that the storage has taken (or
    // sent), and the size of what goes; 0 when nothing moves or the size is
    // not known yet (an archive still being packed).
    quint64 bytesMoved() const;
    quint64 bytesToMove() const;

    // Orderly end: cancels the running transfer or disconnects, and forces the
    // disconnection when it has not happened a moment later. Once only.
    void closeConnection();
    // Ends the connection at once.
    void killConnection();

    // The operations. Each returns at once and ends in one delegate callback.
    // One runs at a time: a request made while another runs, or before the
    // session is connected, waits and is served in the order asked once the
    // delegate heard of everything before it. Requests not yet started when
    // the session is closed, or when it never connects, are given up.
    //
    // Sends a local file as it is; size may be 0 when not known. nextToFile,
    // when known, is where the caller will most probably store its next file:
    // the session may prepare that upload along with this one.
    void uploadFile(const QString &file, quint64 size, const QString &toFile, const QString &nextToFile = QString());
    // Packs a file or folder into an archive with the password (none: an
    // empty one) on a worker thread and sends the archive.
    void zipAndUploadFile(const QString &file, const QString &toFile, const QString &password,
                          const QString &nextToFile = QString());
    // Fetches a remote file into a local folder, under its remote name.
    void downloadFile(const QString &file, quint64 size, const QString &toDirectory);
    // Fetches a stored file and restores it at the local path: "bkp" files are
    // decrypted, "fic" files taken as they are, anything else unpacked as an
    // archive with the PIN code.
    // Given the folder the restore was asked into, nothing is written outside
    // it: no symbolic link below it is followed. Without one, the folder of
    // toFile is that bound.
    void downloadAndUnzipFile(const QString &file, quint64 size, const QString &toFile,
                              const QString &insideFolder = QString());
    void deleteFile(const QString &path);
    // Of an empty folder.
    void deleteDirectory(const QString &path);

    // Lists a remote directory, or its whole tree (each folder entry then has
    // "children"). With the cache, a directory listed before is answered from
    // there without asking the storage; in a tree, only the folders the
    // session has not listed yet are asked for. The cache follows what the
    // session itself stores, creates and deletes, so it stays as fresh as the
    // storage for a client that is the only one writing there meanwhile.
    void fetchContents(const QString &directory, bool recursively, bool usingCache);
    // Lists into the cache those of the directories it does not hold yet, with
    // the requests of several folders in flight together rather than one
    // folder after the other; a directory that cannot be listed stays out of
    // the cache. The one operation that ends without a delegate callback: the
    // fetches that follow it find the cache filled.
    void prefetchContents(const QStringList &directories);
    // Delivers the cached listing of the directory as if it had just arrived.
    void sendCache(const QString &directory);

Q_SIGNALS:
    void statusChanged();
    void progressChanged();
    void progressIsIndeterminateChanged();
    // More bytes of the transfer in progress have moved (bytesMoved()).
    void bytesMovedChanged();

private:
    class Events;

    NorviConnection(NorviConnectionDelegate *delegate, bool checkConnection);
    // The last owner has let go: from now on nothing reaches the delegate.
    void release();
    // The delegate, or none once the session is released.
    NorviConnectionDelegate *activeDelegate() const;

    // Connecting.
    void createServerConnection();
    void serverConnectionDidFinish(bool error);
    void createConnection();
    void didConnectToHost(const QString &host, const QString &error);
    void didDisconnectFromHost(const QString &host);
    void didReceiveError(const QString &error);
    void failToConnect(const char *message, const QString &reason, FailureKind kind = FailureKind::Other);
    void refreshAccountInformation();
    void accountInformationFileDidDownload(const QString &remotePath);

    // The queue of operations: true when the request has to wait (it is kept
    // and made again later); else the operation starts now.
    bool deferOperation(std::function<void()> request);
    // The delegate heard of the running operation's end: the next one starts.
    void operationDidFinish();

    // Transfers.
    void startDownload(const QString &file, quint64 size, const QString &toDirectory);
    void startUpload();
    void packingDidFinish(std::optional<quint64> archiveSize);
    void uploadDidFinish(const QString &remotePath, const QString &error);
    void didCreateDirectory(const QString &directory, const QString &error);
    void didRename(const QString &fromPath, const QString &toPath, const QString &error);
    void didDeleteFile(const QString &path, const QString &error);
    void didDeleteDirectory(const QString &path, const QString &error);
    void downloadDidFinish(const QString &remotePath, const QString &error);
    void startUnpacking();
    // On the main thread, for the unpacking worker.
    bool askOverwrite(const QString &file);
    void unpackingDidFinish(FailureKind failure);
    void transferDidProgress(const QString &movedKey, quint64 length);
    void endTransfer();
    // The kind is the connection's unless given.
    void finishUpload(const QString &error);
    void finishUpload(const QString &error, FailureKind failure);
    void finishDownload(const QString &error, FailureKind failure = FailureKind::Other);

    // Listings.
    void didReceiveContents(const QVariantList &contents, const QString &directory, const QString &error);
    void didChangeToDirectory(const QString &directory, const QString &error);
    void prefetchDidReceiveContents(const QVariantList &contents, const QString &directory, const QString &error);
    void finishFetch(const QVariantList &listing, const QString &directory, const QString &error);
    // The entries named, dated, sorted and numbered; folders to visit next
    // are added to remainingDirectories when it is given.
    // Entries left out are added to omissions when it is given.
    QVariantList listingFromContents(const QVariantList &contents, const QString &directory,
                                     QVariantMap *remainingDirectories, QList<Omission> *omissions = nullptr) const;
    // The tree of the recursive listing in progress, each folder's entries
    // under "children"; every folder listed without error is cached.
    QVariantList treeOfFetchedDirectories(const QString &top);
    // Keeping the cache in step with the session's own changes.
    void cacheStoredEntry(const QString &path, const QString &type, quint64 size);
    void uncacheDeletedPath(const QString &path);

    // A session open when the program ends is waited for (its SFTP thread).
    PendingWork m_pending;
    std::shared_ptr<NorviConnection> m_selfHold;
    std::unique_ptr<Events> m_events;

    QString m_tempDirectory;
    std::unique_ptr<URLConnection> m_serverConnection;
    bool m_checkConnection = false;
    bool m_closingConnection = false;
    std::unique_ptr<CKConnection> m_connection;
    QVariantMap m_currentContext;
    QString m_status;
    bool m_progressIsIndeterminate = false;
    float m_progress = 0;
    ListingCache m_cache;
    NorviConnectionDelegate *m_delegate = nullptr;
    TransferQuestions *m_questions = nullptr;
    FailureKind m_failureKind = FailureKind::None;
    FailureKind m_packingFailure = FailureKind::None;

    QTimer *m_killTimer;
    QTimer *m_cacheTimer;
    QString m_cachedDirectory;
    // The recursive listing in progress: each folder's listing, the order in
    // which they came, and those that could not be listed.
    QHash<QString, QVariantList> m_fetchedDirectories;
    QStringList m_fetchOrder;
    QSet<QString> m_failedDirectories;
    QList<Omission> m_omissions;
    bool m_refreshingAccountInformation = false;
    // Opening the session counts as the first operation.
    bool m_operationRunning = true;
    std::deque<std::function<void()>> m_pendingOperations;
    bool m_released = false;
};
