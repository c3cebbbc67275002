#pragma once

#include <QString>
#include <QVariantList>

class NorviConnection;

// What a storage session tells its client, always on the main thread. Every
// method is optional. Errors are texts; an empty text means success.
class NorviConnectionDelegate
{
public:
    virtual ~NorviConnectionDelegate() = default;

    // Ready for operations (in check mode: once the account figures are in).
    virtual void connectionDidConnect(NorviConnection * /*connection*/) {}
    // The server lookup or the login failed; the session is of no further use.
    virtual void connectionDidFailToConnectWithError(NorviConnection * /*connection*/, const QString & /*error*/) {}
    // The connection to the storage ended, for whatever reason.
    virtual void connectionDidDisconnect(NorviConnection * /*connection*/) {}
    // The connection itself failed outside an operation's own result.
    virtual void connectionDidReceiveError(NorviConnection * /*connection*/, const QString & /*error*/) {}

    // A download-and-unpack (or a plain download) ended; file is the local path.
    virtual void connectionDidDownloadFile(NorviConnection * /*connection*/, const QString & /*file*/,
                                           const QString & /*error*/)
    {
    }
    // An upload or pack-and-upload ended; file is the local source path.
    virtual void connectionDidUploadFile(NorviConnection * /*connection*/, const QString & /*file*/,
                                         const QString & /*error*/)
    {
    }
    // A listing ended: the entries (QVariantMap each) of the remote directory.
    virtual void connectionDidFetchContents(NorviConnection * /*connection*/, const QVariantList & /*contents*/,
                                            const QString & /*directory*/, const QString & /*error*/)
    {
    }
    // A file or folder deletion ended; path is the remote path.
    virtual void connectionDidDeletePath(NorviConnection * /*connection*/, const QString & /*path*/,
                                         const QString & /*error*/)
    {
    }
};
