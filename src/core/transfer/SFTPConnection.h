#pragma once

#include "CKAuthenticationChallenge.h"
#include "CKAuthenticationChallengeSender.h"
#include "CKConnection.h"
#include "SFTPWorker.h"
#include "WorkerThread.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// An SFTP connection on libssh. The blocking libssh calls run on a worker thread of its own
// (SFTPWorker); their results come back queued to the thread that made the connection and
// reach the delegate there, one event at a time, even if a delegate runs a nested event loop.
class SFTPConnection final : public CKConnection, private CKAuthenticationChallengeSender
{
public:
    SFTPConnection(const QString &host, int port, const QString &knownHostsFile);
    ~SFTPConnection() override;

    QString host() const override { return m_host; }
    int port() const override { return m_port; }

    void connect() override;
    void disconnect() override;
    void forceDisconnect() override;
    bool isConnected() const override { return m_connected; }

    int numberOfTransfers() const override { return int(m_transfers.size()); }
    void cancelTransfer() override;

    void uploadFile(const QString &localPath, const QString &remotePath, bool checkRemoteExistence) override;
    bool uploadFileAndRename(const QString &localPath, const QString &remotePath, const QString &finalPath,
                             const QString &nextRemotePath = QString()) override;
    void downloadFile(const QString &remotePath, const QString &localDirectory, bool overwrite) override;
    void contentsOfDirectory(const QString &directory) override;
    void contentsOfDirectories(const QStringList &directories) override;
    void createDirectory(const QString &directory) override;
    void rename(const QString &fromPath, const QString &toPath) override;
    void deleteFile(const QString &path) override;
    void deleteDirectory(const QString &path) override;

private:
    using Operation = std::function<void(SFTPWorker &, quint64 sequence)>;
    using Event = std::function<void(CKConnectionDelegate &)>;

    void useCredential(const CKCredential &credential, const CKAuthenticationChallenge &challenge) override;
    void cancelAuthenticationChallenge(const CKAuthenticationChallenge &challenge) override;

    // Every operation but an upload that may use it first closes and removes the file the worker
    // opened ahead for an upload that did not come.
    void post(Operation operation, bool usesOpenedAhead = false);
    std::shared_ptr<SFTPWorker::Ticket> addTransfer();
    void removeTransfer(quint64 transfer);
    void cancelPendingChallenge();
    // Runs `bookkeeping` and then the delegate's callback in turn with the other events.
    void deliver(std::function<void()> bookkeeping, Event event);
    void deliverPending();
    void listenToWorker();

    const QString m_host;
    const int m_port;
    const std::shared_ptr<SFTPWorker::Control> m_control;
    // Receives the worker's signals on this thread; the events queued to it die with it.
    QObject m_receiver;
    std::unique_ptr<SFTPWorker> m_worker;
    WorkerThread m_thread; // stopped before the worker is deleted
    quint64 m_nextSequence = 0;
    quint64 m_nextTransfer = 0;
    std::deque<std::shared_ptr<SFTPWorker::Ticket>> m_transfers;
    std::deque<std::function<void()>> m_events;
    bool m_delivering = false;
    std::optional<CKAuthenticationChallenge> m_challenge;
    quint64 m_nextChallenge = 0;
    bool m_connected = false;
};
