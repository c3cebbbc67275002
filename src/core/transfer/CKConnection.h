#pragma once

#include "platform/FailureKind.h"

#include <QString>
#include <QStringList>

class CKConnectionDelegate;

// Keys of a listing entry; each value equals its name.
inline const QString cxFilenameKey = QStringLiteral("cxFilenameKey");
inline const QString NSFileType = QStringLiteral("NSFileType");
inline const QString NSFileSize = QStringLiteral("NSFileSize");
inline const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate");
inline const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");
// Only on an entry whose name the server sent in bytes that are no UTF-8: its
// cxFilenameKey holds replacement characters, so it cannot be asked for by name.
inline const QString cxUndecodableNameKey = QStringLiteral("cxUndecodableNameKey");
// Values of NSFileType.
inline const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
inline const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
inline const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
inline const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");

// One connection to a file server. Every operation returns at once and is carried out in the
// order asked; its outcome reaches the delegate (see CKConnectionDelegate) on the main thread.
// Operations asked before the connection is ready fail. Call from the main thread only.
class CKConnection
{
public:
    virtual ~CKConnection() = default;

    virtual QString host() const = 0;
    virtual int port() const = 0;

    // Not owned: a delegate that goes away first must set none.
    void setDelegate(CKConnectionDelegate *delegate) { m_delegate = delegate; }
    CKConnectionDelegate *delegate() const { return m_delegate; }

    // Asked by the delegate while it hears of a failure (an event with an
    // error text): what kind of failure it is.
    FailureKind failureKind() const { return m_failureKind; }

    virtual void connect() = 0;
    // After the operations already asked for.
    virtual void disconnect() = 0;
    // At once: the running operation fails, those still queued are dropped without an event.
    virtual void forceDisconnect() = 0;
    virtual bool isConnected() const = 0;

    // Uploads and downloads queued or running.
    virtual int numberOfTransfers() const = 0;
    // Cancels the running transfer (or the next one, when none runs yet): it ends with an error.
    virtual void cancelTransfer() = 0;

    // Fails before sending anything when the remote folder is missing (or, with
    // checkRemoteExistence, when the remote file exists).
    virtual void uploadFile(const QString &localPath, const QString &remotePath, bool checkRemoteExistence) = 0;
    // Uploads as uploadFile() does and, only when that succeeded, renames the file to finalPath as
    // rename() does, without waiting for the delegate in between: the delegate hears of the upload,
    // then of the rename. False, with nothing asked, from a connection that cannot; the caller then
    // asks for each itself. nextRemotePath, when known, is where the next upload will probably
    // write: a connection may open it along with the rename, sparing that upload a round trip.
    virtual bool uploadFileAndRename(const QString &, const QString &, const QString &,
                                     const QString & /*nextRemotePath*/ = QString())
    {
        return false;
    }
    // Saves the file in the folder under its remote name; the old file stays until the new one
    // is complete.
    virtual void downloadFile(const QString &remotePath, const QString &localDirectory, bool overwrite) = 0;
    // Entries never hold "." or "..".
    virtual void contentsOfDirectory(const QString &directory) = 0;
    // One listing event per folder, as contentsOfDirectory gives it, in any order; a
    // connection that can keep the requests of several folders in flight together does.
    virtual void contentsOfDirectories(const QStringList &directories)
    {
        for (const QString &directory : directories) {
            contentsOfDirectory(directory);
        }
    }
    // Fails when the parent folder is missing.
    virtual void createDirectory(const QString &directory) = 0;
    // Fails when the target exists.
    virtual void rename(const QString &fromPath, const QString &toPath) = 0;
    virtual void deleteFile(const QString &path) = 0;
    // Of an empty folder.
    virtual void deleteDirectory(const QString &path) = 0;

protected:
    void setFailureKind(FailureKind kind) { m_failureKind = kind; }

private:
    CKConnectionDelegate *m_delegate = nullptr;
    FailureKind m_failureKind = FailureKind::None;
};
