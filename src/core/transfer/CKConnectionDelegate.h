#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class CKAuthenticationChallenge;
class CKConnection;

// Everything a connection tells its delegate, always on the main thread and one event at a
// time. Errors are readable texts; an empty text means success. Every method is optional.
class CKConnectionDelegate
{
public:
    virtual ~CKConnectionDelegate() = default;

    // Once per connect().
    virtual void connectionDidConnectToHost(CKConnection *, const QString & /*host*/, const QString & /*error*/) {}
    // Once when an open connection ends for whatever reason, or when asked to disconnect.
    virtual void connectionDidDisconnectFromHost(CKConnection *, const QString & /*host*/) {}
    // The connection itself failed (it was lost without being asked to close).
    virtual void connectionDidReceiveError(CKConnection *, const QString & /*error*/) {}

    // A delegate that does not answer challenges lets the connection fail.
    virtual void connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                             const CKAuthenticationChallenge &challenge);
    virtual void connectionDidCancelAuthenticationChallenge(CKConnection *, const CKAuthenticationChallenge &) {}

    // Progress: the bytes moved since the previous event of the same transfer.
    virtual void connectionUploadSentDataOfLength(CKConnection *, const QString & /*remotePath*/, quint64 /*length*/) {}
    virtual void connectionDownloadReceivedDataOfLength(CKConnection *, const QString & /*remotePath*/,
                                                        quint64 /*length*/)
    {
    }
    virtual void connectionUploadDidFinish(CKConnection *, const QString & /*remotePath*/, const QString & /*error*/) {}
    virtual void connectionDownloadDidFinish(CKConnection *, const QString & /*remotePath*/, const QString & /*error*/)
    {
    }

    virtual void connectionDidReceiveContents(CKConnection *, const QList<QVariantMap> & /*contents*/,
                                              const QString & /*directory*/, const QString & /*error*/)
    {
    }
    virtual void connectionDidChangeToDirectory(CKConnection *, const QString & /*directory*/,
                                                const QString & /*error*/)
    {
    }
    virtual void connectionDidCreateDirectory(CKConnection *, const QString & /*directory*/, const QString & /*error*/)
    {
    }
    virtual void connectionDidRename(CKConnection *, const QString & /*fromPath*/, const QString & /*toPath*/,
                                     const QString & /*error*/)
    {
    }
    virtual void connectionDidDeleteFile(CKConnection *, const QString & /*path*/, const QString & /*error*/) {}
    virtual void connectionDidDeleteDirectory(CKConnection *, const QString & /*path*/, const QString & /*error*/) {}
};
