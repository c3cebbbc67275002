#pragma once

#include "CKCredential.h"
#include "LibsshHandles.h"
#include "SocketInterrupter.h"
#include "platform/FailureKind.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFile;

// The libssh side of an SFTP connection. Lives on the connection's worker thread, where every
// blocking libssh call runs, one operation at a time in the order asked; reports through its
// signals, which the connection receives queued on the main thread.
class SFTPWorker : public QObject
{
    Q_OBJECT

public:
    // Shared with the main thread.
    struct Control {
        // Operations asked before this number were aborted by a forced disconnection.
        std::atomic<quint64> abortBefore{0};
        SocketInterrupter interrupter;
        // Listings told to the main thread and not taken there yet: a listing
        // of many folders waits while too many are, rather than run ahead of
        // the main thread with the entries of a whole tree.
        std::atomic<int> listingsUntaken{0};
        std::mutex listingsMutex;
        std::condition_variable listingsTaken;
        // On the main thread: one listing told was taken.
        void takeListing();
        // Aborts the operations asked before the number, and wakes the worker.
        void abortOperationsBefore(quint64 sequence);
    };
    struct Ticket {
        explicit Ticket(quint64 identifier) : id(identifier) {}
        const quint64 id;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };

    // Tests only: called on the worker thread each time the server has taken
    // more bytes of an upload, with the bytes taken so far, once the progress
    // up to there has been reported; it may hold the upload there.
    using UploadSeam = std::function<void(const QString &remotePath, quint64 sent)>;
    static void setUploadSeam(UploadSeam seam);

    SFTPWorker(const QString &host, int port, const QString &knownHostsFile, std::shared_ptr<Control> control);
    ~SFTPWorker() override;

    // Each operation carries the number it was asked under (see Control::abortBefore).
    void connectToHost(quint64 sequence);
    void authenticate(quint64 sequence, const CKCredential &credential);
    void cancelAuthentication(quint64 sequence);
    void closeConnection(quint64 sequence);
    // Closes without a word and ends the thread; for the connection's destruction.
    void shutDown();

    void upload(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &localPath,
                const QString &remotePath, bool checkRemoteExistence);
    // Renames the file once uploaded, as rename() would, without a turn through the main thread.
    // With the rename it opens nextRemotePath, if given, for the upload expected next (see
    // dropOpenedAhead).
    void uploadAndRename(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &localPath,
                         const QString &remotePath, const QString &finalPath,
                         const QString &nextRemotePath = QString());
    // Closes and removes the file opened ahead, if any: called before every operation but an
    // upload of that very file.
    void dropOpenedAhead(quint64 sequence);
    void download(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &remotePath,
                  const QString &localDirectory, bool overwrite);
    void listDirectory(quint64 sequence, const QString &directory);
    // Reports each folder as listDirectory does, in the order their listings end.
    void listDirectories(quint64 sequence, const QStringList &directories);
    void createDirectory(quint64 sequence, const QString &directory);
    void rename(quint64 sequence, const QString &fromPath, const QString &toPath);
    void deleteFile(quint64 sequence, const QString &path);
    void deleteDirectory(quint64 sequence, const QString &path);

    // Every signal with an error text carries the failure's kind beside it.
signals:
    void connected(const QString &error, FailureKind kind);
    void authenticationNeeded();
    void disconnected();
    void connectionLost(const QString &error);
    void uploadProgressed(quint64 transfer, const QString &remotePath, quint64 length);
    void downloadProgressed(quint64 transfer, const QString &remotePath, quint64 length);
    void uploadFinished(quint64 transfer, const QString &remotePath, const QString &error, FailureKind kind);
    void downloadFinished(quint64 transfer, const QString &remotePath, const QString &error, FailureKind kind);
    void transferDropped(quint64 transfer);
    void contentsReceived(const QList<QVariantMap> &contents, const QString &directory, const QString &error,
                          FailureKind kind);
    void directoryNotEntered(const QString &directory, const QString &error, FailureKind kind);
    void directoryCreated(const QString &directory, const QString &error, FailureKind kind);
    void renamed(const QString &fromPath, const QString &toPath, const QString &error, FailureKind kind);
    void fileDeleted(const QString &path, const QString &error, FailureKind kind);
    void directoryDeleted(const QString &path, const QString &error, FailureKind kind);

private:
    using Progress = std::function<void(quint64)>;

    bool isAborted(quint64 sequence) const;
    // Tells a folder's listing (counted until the main thread takes it).
    void tellContents(const QList<QVariantMap> &contents, const QString &directory, const QString &error,
                      FailureKind kind);
    // Waits until the main thread has taken enough of the listings told;
    // false when the operation is aborted meanwhile.
    bool waitForListingsTaken(quint64 sequence);
    bool isConnectionAlive() const;
    // Why the last libssh call failed: the connection's reason, or the SFTP
    // status. Both note the failure's kind (see failed()).
    QString sessionError(quint64 sequence);
    QString failureReason(quint64 sequence);
    // Notes the kind of the failure whose text this is and gives the text
    // back; the signal that reports the failure takes the kind with it.
    QString failed(FailureKind kind, const QString &text);
    FailureKind takeFailureKind(const QString &error);
    // After a failed operation: notices and reports a connection that is gone.
    void checkConnection(quint64 sequence);
    void finishConnecting(const QString &error);
    void closeSession();
    void reportDisconnection();

    int openSocket(quint64 sequence, QString *error);
    QString startSession(quint64 sequence, int socket);
    QString verifyHostKey();
    QString logIn(const CKCredential &credential);
    void readServerLimits();

    // The common part of a simple request on a path: reports through `report`.
    void runRequest(quint64 sequence, const char *failure, const QString &path,
                    const std::function<int(sftp_session, const char *)> &request,
                    void (SFTPWorker::*report)(const QString &, const QString &, FailureKind));
    QString renameFile(quint64 sequence, const QString &fromPath, const QString &toPath);
    // Given whether the target exists.
    QString renameChecked(quint64 sequence, const QString &fromPath, const QString &toPath, bool targetExists);
    void reportRename(quint64 sequence, const QString &fromPath, const QString &toPath, const QString &error);
    // Renames as renameChecked() does for a target known to be absent, and opens the next
    // upload's file in the same round trip.
    QString renameOpeningAhead(quint64 sequence, const QString &fromPath, const QString &toPath,
                               const QString &nextRemotePath);
    // The common part of uploads and downloads: progress, the result, a lost connection.
    // True when the transfer succeeded.
    bool runTransfer(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &remotePath, bool isUpload,
                     const std::function<QString(const Progress &)> &transfer);
    // The rename's look at its target, sent with the closing of the uploaded file.
    struct TargetCheck {
        QByteArray path;
        bool exists = false;
    };
    QString uploadFile(quint64 sequence, const Ticket &ticket, const QString &localPath, const QString &remotePath,
                       bool checkRemoteExistence, const Progress &progress, TargetCheck *targetCheck = nullptr);
    // Sends the contents and the closing of the handle; *closed tells whether the closing went.
    QString sendContents(quint64 sequence, const Ticket &ticket, QFile &source, const QByteArray &handle,
                         const Progress &progress, TargetCheck *targetCheck, bool *closed);
    // Closes a handle of the session and waits for the answer.
    bool closeHandle(const QByteArray &handle);
    QString downloadFile(quint64 sequence, const Ticket &ticket, const QString &remotePath,
                         const QString &localDirectory, bool overwrite, const Progress &progress);
    // Writes the file at `target` and tells how long it turned out to be.
    QString receiveContents(quint64 sequence, const Ticket &ticket, sftp_file file, quint64 size, int target,
                            const Progress &progress, quint64 *received);
    bool isStopped(quint64 sequence, const Ticket &ticket) const;

    const QString m_host;
    const int m_port;
    const QString m_knownHostsFile;
    const std::shared_ptr<Control> m_control;
    LibsshHandles::Session m_session;
    LibsshHandles::SFTPSession m_sftp; // freed before the session it runs on
    bool m_connecting = false;
    bool m_awaitingCredentials = false;
    bool m_disconnectReported = false;
    quint32 m_readLength;
    quint32 m_writeLength;
    FailureKind m_failureKind = FailureKind::None;
    // The file of the next upload, opened with the rename of the one before.
    struct OpenedAhead {
        QByteArray path;
        QByteArray handle;
    };
    std::optional<OpenedAhead> m_openedAhead;
};
