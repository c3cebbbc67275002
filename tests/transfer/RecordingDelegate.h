#pragma once

#include "transfer/CKConnectionDelegate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Records every event of a connection, checks that each arrives on the main thread and alone,
// and answers login challenges with the given credentials.
class RecordingDelegate : public CKConnectionDelegate
{
public:
    struct Event {
        QString name;
        QStringList arguments;
        quint64 length = 0;
        QList<QVariantMap> contents;
    };

    RecordingDelegate(const QString &user, const QString &password) : m_user(user), m_password(password) {}

    QList<Event> events;
    bool offMainThread = false;
    bool overlapping = false;
    // Runs inside the callback after an event was recorded (for tests that act mid-transfer).
    std::function<void(const Event &)> onEvent;

    // Waits for the next event of that name after those already taken; false on timeout.
    bool waitFor(const QString &name, int timeoutMilliseconds = 60000);
    // The event found by the last successful waitFor().
    const Event &last() const { return events.at(m_lastFound); }
    int count(const QString &name) const;
    quint64 bytes(const QString &progressName) const;

    void connectionDidConnectToHost(CKConnection *, const QString &host, const QString &error) override;
    void connectionDidDisconnectFromHost(CKConnection *, const QString &host) override;
    void connectionDidReceiveError(CKConnection *, const QString &error) override;
    void connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                     const CKAuthenticationChallenge &challenge) override;
    void connectionDidCancelAuthenticationChallenge(CKConnection *, const CKAuthenticationChallenge &) override;
    void connectionUploadSentDataOfLength(CKConnection *, const QString &remotePath, quint64 length) override;
    void connectionDownloadReceivedDataOfLength(CKConnection *, const QString &remotePath, quint64 length) override;
    void connectionUploadDidFinish(CKConnection *, const QString &remotePath, const QString &error) override;
    void connectionDownloadDidFinish(CKConnection *, const QString &remotePath, const QString &error) override;
    void connectionDidReceiveContents(CKConnection *, const QList<QVariantMap> &contents, const QString &directory,
                                      const QString &error) override;
    void connectionDidChangeToDirectory(CKConnection *, const QString &directory, const QString &error) override;
    void connectionDidCreateDirectory(CKConnection *, const QString &directory, const QString &error) override;
    void connectionDidRename(CKConnection *, const QString &fromPath, const QString &toPath,
                             const QString &error) override;
    void connectionDidDeleteFile(CKConnection *, const QString &path, const QString &error) override;
    void connectionDidDeleteDirectory(CKConnection *, const QString &path, const QString &error) override;

private:
    void record(const QString &name, const QStringList &arguments, quint64 length = 0,
                const QList<QVariantMap> &contents = {});

    QString m_user;
    QString m_password;
    int m_taken = 0;
    int m_lastFound = -1;
    int m_depth = 0;
};
