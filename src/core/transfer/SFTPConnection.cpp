/*
 * Hands each request to an SFTPWorker that lives on its own QThread, posted as a queued lambda
 * stamped with a rising sequence number. The worker's signals come back queued to m_receiver on
 * the owning thread. Each signal becomes a bookkeeping step plus a delegate callback, queued in
 * m_events and run one at a time by deliverPending. State such as m_connected, the failure kind
 * and the transfer list is therefore updated just before the delegate hears of it. An
 * authentication challenge is kept in m_challenge under a rising identifier, so only the current
 * one can be answered or cancelled. Transfers hold shared Tickets that both threads see.
 */
#include "SFTPConnection.h"

#include "CKAuthenticationChallenge.h"
#include "CKConnectionDelegate.h"

#include <QPointer>

#include <limits>

// m_control is the same object the worker gets, so abort requests made here are visible to the
// worker thread.
SFTPConnection::SFTPConnection(const QString &host, int port, const QString &knownHostsFile)
    : m_host(host), m_port(port), m_control(std::make_shared<SFTPWorker::Control>()),
      m_worker(std::make_unique<SFTPWorker>(host, port, knownHostsFile, m_control)), m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("SFTP %1").arg(host));
    // The worker is moved and its signals connected before the thread starts, so its queued calls
    // run on the new thread and no signal goes unheard.
    m_worker->moveToThread(m_thread.get());
    listenToWorker();
    m_thread->start();
}

SFTPConnection::~SFTPConnection()
{
    // Break off whatever runs, so that going away never waits for the network.
    m_control->abortOperationsBefore(std::numeric_limits<quint64>::max());
    // Being queued, shutDown runs only after everything posted earlier, and those calls are
    // already marked aborted.
    QMetaObject::invokeMethod(
        m_worker.get(), [worker = m_worker.get()] { worker->shutDown(); }, Qt::QueuedConnection);
    // Blocks until the worker thread has ended, so the worker is not destroyed while its thread
    // still runs it.
    m_thread->wait();
}

void SFTPConnection::post(Operation operation, bool usesOpenedAhead)
{
    // Numbers rise per call on the owning thread. forceDisconnect relies on this: after posts 0, 1
    // and 2, m_nextSequence is 3. abortOperationsBefore(3) then covers all three, while the close
    // posted next gets 3 and is spared.
    const quint64 sequence = m_nextSequence++;
    QMetaObject::invokeMethod(
        m_worker.get(),
        [worker = m_worker.get(), sequence, operation = std::move(operation), usesOpenedAhead] {
            // Runs on the worker thread immediately before the operation, so a file opened ahead
            // for an upload is dropped as soon as anything else is processed.
            if (!usesOpenedAhead) {
                worker->dropOpenedAhead(sequence);
            }
            operation(*worker, sequence);
        },
        Qt::QueuedConnection);
}

void SFTPConnection::deliver(std::function<void()> bookkeeping, Event event)
{
    // Bookkeeping runs even when no delegate is set. The delegate's callback runs only if one is
    // set at the moment the event is reached, not when it was queued.
    m_events.push_back([this, bookkeeping = std::move(bookkeeping), event = std::move(event)] {
        if (bookkeeping) {
            bookkeeping();
        }
        if (event && delegate()) {
            event(*delegate());
        }
    });
    deliverPending();
}

void SFTPConnection::deliverPending()
{
    // A delegate running a nested event loop can trigger deliver again. The new event waits in
    // m_events, and the outer loop picks it up once the current callback returns.
    if (m_delivering) {
        return; // a delegate's nested event loop: the event waits for the one being delivered
    }
    m_delivering = true;
    // m_receiver is a member of this connection. If a callback deletes the connection, this
    // pointer becomes null and the loop stops before touching freed members.
    const QPointer<QObject> alive(&m_receiver);
    while (!m_events.empty()) {
        const std::function<void()> next = std::move(m_events.front());
        m_events.pop_front();
        next();
        if (!alive) {
            return; // the delegate deleted this connection
        }
    }
    // Reached only when the queue is empty and the connection still exists.
    m_delivering = false;
}

void SFTPConnection::listenToWorker()
{
    SFTPWorker *worker = m_worker.get();
    QObject *receiver = &m_receiver;
    const auto queued = Qt::QueuedConnection;
    // Using m_receiver as the context runs each handler on the owning thread. It also drops the
    // connections when m_receiver is destroyed.
    QObject::connect(
        worker, &SFTPWorker::connected, receiver,
        [this](const QString &error, FailureKind kind) {
            deliver(
                [this, error, kind] {
                    // An empty error means the connection succeeded.
                    m_connected = error.isEmpty();
                    setFailureKind(kind);
                },
                [this, error](CKConnectionDelegate &delegate) {
                    delegate.connectionDidConnectToHost(this, m_host, error);
                });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::authenticationNeeded, receiver,
        [this] {
            deliver(
                [this] {
                    // Each challenge gets a new identifier, so an answer to an earlier challenge
                    // no longer matches.
                    m_challenge.emplace(static_cast<CKAuthenticationChallengeSender *>(this), ++m_nextChallenge, m_host,
                                        m_port);
                    // With no delegate, nobody could answer, so the challenge is cancelled at once
                    // and the worker is not left waiting. The callback is then skipped, since it
                    // runs only with a delegate.
                    if (!delegate()) {
                        cancelAuthenticationChallenge(*m_challenge);
                    }
                },
                [this](CKConnectionDelegate &delegate) {
                    // Copied first because the delegate may answer inside this call, and that
                    // resets m_challenge.
                    const CKAuthenticationChallenge challenge = *m_challenge;
                    delegate.connectionDidReceiveAuthenticationChallenge(this, challenge);
                });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::disconnected, receiver,
        [this] {
            deliver([this] { m_connected = false; },
                    [this](CKConnectionDelegate &delegate) { delegate.connectionDidDisconnectFromHost(this, m_host); });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::connectionLost, receiver,
        [this](const QString &error) {
            deliver([this] { setFailureKind(FailureKind::ConnectionLost); },
                    [this, error](CKConnectionDelegate &delegate) { delegate.connectionDidReceiveError(this, error); });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::uploadProgressed, receiver,
        [this](quint64, const QString &remotePath, quint64 length) {
            deliver({}, [this, remotePath, length](CKConnectionDelegate &delegate) {
                delegate.connectionUploadSentDataOfLength(this, remotePath, length);
            });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::downloadProgressed, receiver,
        [this](quint64, const QString &remotePath, quint64 length) {
            deliver({}, [this, remotePath, length](CKConnectionDelegate &delegate) {
                delegate.connectionDownloadReceivedDataOfLength(this, remotePath, length);
            });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::uploadFinished, receiver,
        [this](quint64 transfer, const QString &remotePath, const QString &error, FailureKind kind) {
            deliver(
                [this, transfer, kind] {
                    removeTransfer(transfer);
                    setFailureKind(kind);
                },
                [this, remotePath, error](CKConnectionDelegate &delegate) {
                    delegate.connectionUploadDidFinish(this, remotePath, error);
                });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::downloadFinished, receiver,
        [this](quint64 transfer, const QString &remotePath, const QString &error, FailureKind kind) {
            deliver(
                [this, transfer, kind] {
                    removeTransfer(transfer);
                    setFailureKind(kind);
                },
                [this, remotePath, error](CKConnectionDelegate &delegate) {
                    delegate.connectionDownloadDidFinish(this, remotePath, error);
                });
        },
        queued);
    // A dropped transfer only leaves the list; the delegate is not told.
    QObject::connect(
        worker, &SFTPWorker::transferDropped, receiver,
        [this](quint64 transfer) { deliver([this, transfer] { removeTransfer(transfer); }, {}); }, queued);
    QObject::connect(
        worker, &SFTPWorker::contentsReceived, receiver,
        [this](const QList<QVariantMap> &contents, const QString &directory, const QString &error, FailureKind kind) {
            deliver(
                [this, kind] {
                    setFailureKind(kind);
                    m_control->takeListing();
                },
                [this, contents, directory, error](CKConnectionDelegate &delegate) {
                    delegate.connectionDidReceiveContents(this, contents, directory, error);
                });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::directoryNotEntered, receiver,
        [this](const QString &directory, const QString &error, FailureKind kind) {
            deliver([this, kind] { setFailureKind(kind); },
                    [this, directory, error](CKConnectionDelegate &delegate) {
                        delegate.connectionDidChangeToDirectory(this, directory, error);
                    });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::directoryCreated, receiver,
        [this](const QString &directory, const QString &error, FailureKind kind) {
            deliver([this, kind] { setFailureKind(kind); },
                    [this, directory, error](CKConnectionDelegate &delegate) {
                        delegate.connectionDidCreateDirectory(this, directory, error);
                    });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::renamed, receiver,
        [this](const QString &fromPath, const QString &toPath, const QString &error, FailureKind kind) {
            deliver([this, kind] { setFailureKind(kind); },
                    [this, fromPath, toPath, error](CKConnectionDelegate &delegate) {
                        delegate.connectionDidRename(this, fromPath, toPath, error);
                    });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::fileDeleted, receiver,
        [this](const QString &path, const QString &error, FailureKind kind) {
            deliver([this, kind] { setFailureKind(kind); },
                    [this, path, error](CKConnectionDelegate &delegate) {
                        delegate.connectionDidDeleteFile(this, path, error);
                    });
        },
        queued);
    QObject::connect(
        worker, &SFTPWorker::directoryDeleted, receiver,
        [this](const QString &path, const QString &error, FailureKind kind) {
            deliver([this, kind] { setFailureKind(kind); },
                    [this, path, error](CKConnectionDelegate &delegate) {
                        delegate.connectionDidDeleteDirectory(this, path, error);
                    });
        },
        queued);
}

void SFTPConnection::connect()
{
    post([](SFTPWorker &worker, quint64 sequence) { worker.connectToHost(sequence); });
}

void SFTPConnection::disconnect()
{
    // The delegate learns the challenge is cancelled before the close is posted.
    cancelPendingChallenge();
    post([](SFTPWorker &worker, quint64 sequence) { worker.closeConnection(sequence); });
}

void SFTPConnection::forceDisconnect()
{
    cancelPendingChallenge();
    // Aborts every operation posted so far, but not the close posted next, which gets
    // m_nextSequence as its sequence.
    m_control->abortOperationsBefore(m_nextSequence);
    post([](SFTPWorker &worker, quint64 sequence) { worker.closeConnection(sequence); });
}

void SFTPConnection::useCredential(const CKCredential &credential, const CKAuthenticationChallenge &challenge)
{
    // Ignores answers to an earlier challenge and second answers to the current one, because the
    // reset below clears m_challenge.
    if (!m_challenge || m_challenge->identifier() != challenge.identifier()) {
        return;
    }
    m_challenge.reset();
    post([credential](SFTPWorker &worker, quint64 sequence) { worker.authenticate(sequence, credential); });
}

void SFTPConnection::cancelAuthenticationChallenge(const CKAuthenticationChallenge &challenge)
{
    if (!m_challenge || m_challenge->identifier() != challenge.identifier()) {
        return;
    }
    m_challenge.reset();
    post([](SFTPWorker &worker, quint64 sequence) { worker.cancelAuthentication(sequence); });
}

void SFTPConnection::cancelPendingChallenge()
{
    if (!m_challenge) {
        return;
    }
    // Clearing m_challenge before the callback means the delegate cannot answer this challenge
    // from inside it. Nothing is posted to the worker here.
    const CKAuthenticationChallenge challenge = *std::exchange(m_challenge, std::nullopt);
    deliver({}, [this, challenge](CKConnectionDelegate &delegate) {
        delegate.connectionDidCancelAuthenticationChallenge(this, challenge);
    });
}

std::shared_ptr<SFTPWorker::Ticket> SFTPConnection::addTransfer()
{
    // Ids rise per transfer. The ticket is shared with the posted operation and stays counted by
    // numberOfTransfers until the worker reports the transfer finished or dropped.
    m_transfers.push_back(std::make_shared<SFTPWorker::Ticket>(m_nextTransfer++));
    return m_transfers.back();
}

void SFTPConnection::removeTransfer(quint64 transfer)
{
    std::erase_if(m_transfers, [transfer](const auto &ticket) { return ticket->id == transfer; });
}

void SFTPConnection::cancelTransfer()
{
    for (const std::shared_ptr<SFTPWorker::Ticket> &ticket : m_transfers) {
        // Marks only the first unfinished ticket, in posting order. If every ticket is finished or
        // the list is empty, nothing happens.
        if (!ticket->finished) {
            ticket->cancelled = true;
            return;
        }
    }
}

void SFTPConnection::uploadFile(const QString &localPath, const QString &remotePath, bool checkRemoteExistence)
{
    post([ticket = addTransfer(), localPath, remotePath, checkRemoteExistence](SFTPWorker &worker, quint64 sequence) {
        worker.upload(sequence, ticket, localPath, remotePath, checkRemoteExistence);
    });
}

bool SFTPConnection::uploadFileAndRename(const QString &localPath, const QString &remotePath, const QString &finalPath,
                                         const QString &nextRemotePath)
{
    post(
        [ticket = addTransfer(), localPath, remotePath, finalPath, nextRemotePath](SFTPWorker &worker,
                                                                                  quint64 sequence) {
            worker.uploadAndRename(sequence, ticket, localPath, remotePath, finalPath, nextRemotePath);
        },
        true);
    // Always reports success, because the outcome arrives later through uploadFinished.
    return true;
}

void SFTPConnection::downloadFile(const QString &remotePath, const QString &localDirectory, bool overwrite)
{
    post([ticket = addTransfer(), remotePath, localDirectory, overwrite](SFTPWorker &worker, quint64 sequence) {
        worker.download(sequence, ticket, remotePath, localDirectory, overwrite);
    });
}

void SFTPConnection::contentsOfDirectory(const QString &directory)
{
    post([directory](SFTPWorker &worker, quint64 sequence) { worker.listDirectory(sequence, directory); });
}

void SFTPConnection::contentsOfDirectories(const QStringList &directories)
{
    // All directories go to the worker as a single operation with one sequence number.
    post([directories](SFTPWorker &worker, quint64 sequence) { worker.listDirectories(sequence, directories); });
}

void SFTPConnection::createDirectory(const QString &directory)
{
    post([directory](SFTPWorker &worker, quint64 sequence) { worker.createDirectory(sequence, directory); });
}

void SFTPConnection::rename(const QString &fromPath, const QString &toPath)
{
    post([fromPath, toPath](SFTPWorker &worker, quint64 sequence) { worker.rename(sequence, fromPath, toPath); });
}

void SFTPConnection::deleteFile(const QString &path)
{
    post([path](SFTPWorker &worker, quint64 sequence) { worker.deleteFile(sequence, path); });
}

void SFTPConnection::deleteDirectory(const QString &path)
{
    post([path](SFTPWorker &worker, quint64 sequence) { worker.deleteDirectory(sequence, path); });
}
