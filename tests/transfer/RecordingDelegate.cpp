/*
 * Every connection callback passes through record, which appends a named Event with its arguments,
 * byte length and listing contents. record also notes whether any callback ran off the main thread
 * or inside another callback, then calls the optional onEvent hook. Tests step through events in
 * order with waitFor and read the event it found with last. They total events with count and
 * bytes.
 */
#include "RecordingDelegate.h"

#include "transfer/CKAuthenticationChallenge.h"
#include "transfer/CKAuthenticationChallengeSender.h"
#include "transfer/CKCredential.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

void RecordingDelegate::record(const QString &name, const QStringList &arguments, quint64 length,
                               const QList<QVariantMap> &contents)
{
    // Both flags are sticky: once any event sets one, it stays true for the life of the delegate.
    offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    // A depth above zero means this call started while another callback, or its onEvent hook, was
    // still on the stack.
    overlapping = overlapping || m_depth > 0;
    ++m_depth;
    // The event is appended before the hook runs, so onEvent can refer to it as events.last().
    events.append({name, arguments, length, contents});
    if (onEvent) {
        onEvent(events.last());
    }
    --m_depth;
}

bool RecordingDelegate::waitFor(const QString &name, int timeoutMilliseconds)
{
    const auto find = [&] {
        // The search starts after the last event taken, so waiting twice for the same name returns
        // two successive events. An event earlier than the last one taken is never found.
        for (int i = m_taken; i < events.size(); ++i) {
            if (events.at(i).name == name) {
                m_lastFound = i;
                m_taken = i + 1;
                return true;
            }
        }
        return false;
    };
    // qWaitFor keeps processing events between checks, so callbacks delivered through the event
    // loop keep arriving while this waits.
    return QTest::qWaitFor(find, timeoutMilliseconds);
}

int RecordingDelegate::count(const QString &name) const
{
    return int(std::count_if(events.begin(), events.end(), [&](const Event &event) { return event.name == name; }));
}

quint64 RecordingDelegate::bytes(const QString &progressName) const
{
    quint64 total = 0;
    for (const Event &event : events) {
        // Only events with the given name add their length; for example, upload progress of 100
        // and 50 bytes gives 150.
        total += event.name == progressName ? event.length : 0;
    }
    return total;
}

void RecordingDelegate::connectionDidConnectToHost(CKConnection *, const QString &host, const QString &error)
{
    record(QStringLiteral("connect"), {host, error});
}

void RecordingDelegate::connectionDidDisconnectFromHost(CKConnection *, const QString &host)
{
    record(QStringLiteral("disconnect"), {host});
}

void RecordingDelegate::connectionDidReceiveError(CKConnection *, const QString &error)
{
    record(QStringLiteral("error"), {error});
}

void RecordingDelegate::connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                                    const CKAuthenticationChallenge &challenge)
{
    record(QStringLiteral("challenge"), {challenge.host()});
    // After the challenge is recorded, it is answered at once with the stored user and password.
    challenge.sender()->useCredential(CKCredential(m_user, m_password), challenge);
}

void RecordingDelegate::connectionDidCancelAuthenticationChallenge(CKConnection *, const CKAuthenticationChallenge &)
{
    record(QStringLiteral("challengeCancelled"), {});
}

void RecordingDelegate::connectionUploadSentDataOfLength(CKConnection *, const QString &remotePath, quint64 length)
{
    record(QStringLiteral("uploadProgress"), {remotePath}, length);
}

void RecordingDelegate::connectionDownloadReceivedDataOfLength(CKConnection *, const QString &remotePath,
                                                               quint64 length)
{
    record(QStringLiteral("downloadProgress"), {remotePath}, length);
}

void RecordingDelegate::connectionUploadDidFinish(CKConnection *, const QString &remotePath, const QString &error)
{
    record(QStringLiteral("upload"), {remotePath, error});
}

void RecordingDelegate::connectionDownloadDidFinish(CKConnection *, const QString &remotePath, const QString &error)
{
    record(QStringLiteral("download"), {remotePath, error});
}

void RecordingDelegate::connectionDidReceiveContents(CKConnection *, const QList<QVariantMap> &contents,
                                                     const QString &directory, const QString &error)
{
    // A listing keeps its entries in the contents field and has a length of 0.
    record(QStringLiteral("contents"), {directory, error}, 0, contents);
}

void RecordingDelegate::connectionDidChangeToDirectory(CKConnection *, const QString &directory, const QString &error)
{
    record(QStringLiteral("changeDirectory"), {directory, error});
}

void RecordingDelegate::connectionDidCreateDirectory(CKConnection *, const QString &directory, const QString &error)
{
    record(QStringLiteral("createDirectory"), {directory, error});
}

void RecordingDelegate::connectionDidRename(CKConnection *, const QString &fromPath, const QString &toPath,
                                            const QString &error)
{
    record(QStringLiteral("rename"), {fromPath, toPath, error});
}

void RecordingDelegate::connectionDidDeleteFile(CKConnection *, const QString &path, const QString &error)
{
    record(QStringLiteral("deleteFile"), {path, error});
}

void RecordingDelegate::connectionDidDeleteDirectory(CKConnection *, const QString &path, const QString &error)
{
    record(QStringLiteral("deleteDirectory"), {path, error});
}
