// Uploads and downloads of SFTPWorker, with many requests in flight: waiting for the answer of
// each request before sending the next would leave the link idle most of the time.

#include "SFTPErrors.h"
#include "SFTPPacketChannel.h"
#include "SFTPWorker.h"
#include "platform/Localization.h"
#include "platform/Seam.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes asked for but not yet answered, per transfer; well above the link's bandwidth-delay
// product and above OpenSSH's 2 MiB channel window.
constexpr quint64 BytesInFlight = 4 * 1024 * 1024;
// A fast transfer thus makes at most ten progress signals a second, plus the one from the final
// flush.
constexpr qint64 ProgressIntervalMilliseconds = 100;

// Shared by every worker and set through setUploadSeam; runTransfer fetches it only for uploads
// and, when set, calls it after each acknowledged write with the remote path and the bytes written
// so far.
Seam<void(const QString &, quint64)> uploadSeam;

// Sizes the pipeline by bytes, not by count: with 32768-byte requests, 4 MiB / 32768 gives 128
// requests; with 2 MiB requests it gives 2, raised to the floor of 4. requestLength must not be
// zero.
int requestsInFlight(quint32 requestLength)
{
    return int(qMax<quint64>(4, BytesInFlight / requestLength));
}

// Sums the bytes moved and reports them at most every ProgressIntervalMilliseconds, and once
// more at the end, so that progress costs the main thread little whatever the speed.
class ProgressReport
{
public:
    // The timer starts here, so the first report waits a full interval unless flush is called
    // sooner.
    explicit ProgressReport(std::function<void(quint64)> report) : m_report(std::move(report)) { m_timer.start(); }

    // Lengths only accumulate; a report goes out when at least the interval has passed since
    // construction or the last flush.
    void add(quint64 length)
    {
        m_pending += length;
        if (m_timer.elapsed() >= ProgressIntervalMilliseconds) {
            flush();
        }
    }
    // The timer restarts even when nothing was pending, so the next interval always counts from
    // this call.
    void flush()
    {
        if (m_pending > 0) {
            m_report(m_pending);
            m_pending = 0;
        }
        m_timer.restart();
    }

private:
    std::function<void(quint64)> m_report;
    // Bytes added since the last report; each report carries this delta, not a running total.
    quint64 m_pending = 0;
    QElapsedTimer m_timer;
};

// The downloaded data goes to a hidden file beside the target, which replaces the target only
// once complete; a failed download leaves the old file untouched.
class PartFile
{
public:
    // Tries names like "/d/.a.txt.part-" followed by 8 hex digits of a random 32-bit value. O_EXCL
    // keeps an existing file from being opened; only a name clash (EEXIST) leads to another
    // attempt, up to 100. Any other error ends the loop with the descriptor at -1 and errno kept
    // in m_error, as it also is after 100 clashes.
    PartFile(const QString &directory, const QString &name)
    {
        for (int attempt = 0; attempt < 100 && m_descriptor < 0; ++attempt) {
            m_path = QStringLiteral("%1/.%2.part-%3")
                         .arg(directory, name)
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            m_descriptor = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            m_error = m_descriptor < 0 ? errno : 0;
            if (m_error != EEXIST) {
                break;
            }
        }
    }
    // Runs only while commit has not taken the descriptor, so every early return of a download
    // closes and removes its part file.
    ~PartFile()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            ::unlink(QFile::encodeName(m_path).constData());
        }
    }
    // Not copyable: two copies would close and unlink the same file.
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    int descriptor() const { return m_descriptor; }
    QString errorString() const { return QString::fromLocal8Bit(std::strerror(m_error)); }
    int error() const { return m_error; }

    // Call once, on a part file that opened. The descriptor is taken first so the destructor no
    // longer touches it. The steps run in order and stop at the first failure, whose errno is
    // kept. ftruncate cuts the file to size, dropping data written past the length received;
    // rename then replaces any existing target in one step.
    bool commit(const QString &target, quint64 size)
    {
        const int descriptor = std::exchange(m_descriptor, -1);
        const bool done = ::ftruncate(descriptor, off_t(size)) == 0 && ::close(descriptor) == 0 &&
                          ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) == 0;
        m_error = done ? 0 : errno;
        if (!done) {
            ::unlink(QFile::encodeName(m_path).constData());
        }
        return done;
    }

private:
    QString m_path;
    int m_descriptor = -1;
    int m_error = 0;
};

} // namespace

// Replaces the seam for every worker, since it lives in a single namespace-level object.
void SFTPWorker::setUploadSeam(UploadSeam seam)
{
    uploadSeam.set(std::move(seam));
}

// Either the ticket's own cancellation or an abort of the whole sequence stops a transfer.
bool SFTPWorker::isStopped(quint64 sequence, const Ticket &ticket) const
{
    return ticket.cancelled.load() || isAborted(sequence);
}

// A sequence already aborted drops the ticket with transferDropped and no finished signal.
// Otherwise transfer runs with a progress callback, and exactly one uploadFinished or
// downloadFinished follows, carrying the formatted error or an empty one. Returns true only when
// transfer returned an empty error.
bool SFTPWorker::runTransfer(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &remotePath,
                             bool isUpload, const std::function<QString(const Progress &)> &transfer)
{
    if (isAborted(sequence)) {
        ticket->finished = true;
        emit transferDropped(ticket->id);
        return false;
    }
    // The signal is picked through a member pointer, so one ProgressReport serves both directions.
    ProgressReport progress([&](quint64 length) {
        emit(this->*(isUpload ? &SFTPWorker::uploadProgressed : &SFTPWorker::downloadProgressed))(ticket->id,
                                                                                                  remotePath, length);
    });
    const UploadSeam seam = isUpload ? uploadSeam.get() : UploadSeam();
    quint64 moved = 0;
    // moved is the running total. With a seam set, each chunk flushes progress at once, so after
    // three acknowledged 32768-byte writes the progress signals have told all bytes and the seam
    // is given 98304.
    const QString error = transfer([&](quint64 length) {
        progress.add(length);
        moved += length;
        if (seam) {
            progress.flush();
            seam(remotePath, moved);
        }
    });
    // Reports the bytes still pending, so progress is complete before the finished signal.
    progress.flush();
    // Marked finished before the signal goes out.
    ticket->finished = true;
    const QString failure = isUpload ? localized("Cannot upload %1: %2") : localized("Cannot download %1: %2");
    emit(this->*(isUpload ? &SFTPWorker::uploadFinished : &SFTPWorker::downloadFinished))(
        ticket->id, remotePath, error.isEmpty() ? QString() : failure.arg(remotePath, error), takeFailureKind(error));
    // Only a failure leads to a check of the connection.
    if (!error.isEmpty()) {
        checkConnection(sequence);
    }
    return error.isEmpty();
}

void SFTPWorker::upload(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &localPath,
                        const QString &remotePath, bool checkRemoteExistence)
{
    runTransfer(sequence, ticket, remotePath, true, [&](const Progress &progress) {
        return uploadFile(sequence, *ticket, localPath, remotePath, checkRemoteExistence, progress);
    });
}

// Uploads to remotePath and then renames it to finalPath. The TargetCheck carries finalPath so
// that sendContents can ask, in the same round trip as the close, whether finalPath already
// exists.
void SFTPWorker::uploadAndRename(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &localPath,
                                 const QString &remotePath, const QString &finalPath, const QString &nextRemotePath)
{
    TargetCheck targetCheck{finalPath.toUtf8()};
    const bool uploaded = runTransfer(sequence, ticket, remotePath, true, [&](const Progress &progress) {
        return uploadFile(sequence, *ticket, localPath, remotePath, false, progress, &targetCheck);
    });
    // The failed upload was already reported by runTransfer; no rename is tried.
    if (!uploaded) {
        return;
    }
    // A stop asked while the last bytes went keeps the file under its temporary name, as a
    // rename asked after the stop would.
    const bool opensAhead = !nextRemotePath.isEmpty() && !targetCheck.exists && m_sftp && m_sftp->version == 3;
    // The next upload's file is opened in the same round trip only when there is a next path,
    // finalPath did not exist and the session speaks version 3; otherwise renameChecked is given
    // what the lstat found.
    const QString error = isAborted(sequence) || ticket->cancelled.load()
                              ? failed(FailureKind::Other, localized("The transfer was cancelled"))
                          : opensAhead ? renameOpeningAhead(sequence, remotePath, finalPath, nextRemotePath)
                                       : renameChecked(sequence, remotePath, finalPath, targetCheck.exists);
    // Gets an empty error when the rename succeeded.
    reportRename(sequence, remotePath, finalPath, error);
}

// Sends the rename and the opening of the next upload's file together and waits for both answers.
// Only the rename's outcome is returned; a handle from the opening is left in m_openedAhead for
// uploadFile to pick up.
QString SFTPWorker::renameOpeningAhead(quint64 sequence, const QString &fromPath, const QString &toPath,
                                       const QString &nextRemotePath)
{
    if (!isConnectionAlive()) {
        return failureReason(sequence);
    }
    // The server handles the requests in the order sent: the rename is done before the file
    // is opened, whatever its answer.
    SFTPPacketChannel channel(m_sftp.get());
    const QByteArray next = nextRemotePath.toUtf8();
    const quint32 renaming = channel.nextRequestId();
    const quint32 opening = channel.nextRequestId();
    if (!channel.sendRename(renaming, fromPath.toUtf8(), toPath.toUtf8()) ||
        !channel.sendOpenForWriting(opening, next, 0644)) {
        return failureReason(sequence);
    }
    // Empty until the rename is answered; an empty string then means success.
    std::optional<QString> error;
    bool openAnswered = false;
    // Replies to other ids are read and skipped until both answers have come.
    while (!error || !openAnswered) {
        const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
        if (!reply) {
            // A rename already answered stands; the lost connection shows at the next request.
            return error ? *error : failureReason(sequence);
        }
        // Only SSH_FX_OK counts as success; any other status, or a reply without a status, becomes
        // the error.
        if (reply->id == renaming) {
            const std::optional<quint32> status = SFTPPacketChannel::status(*reply);
            error = status == SSH_FX_OK ? QString()
                    : status ? failed(SFTPErrors::kind(int(*status)), SFTPErrors::description(int(*status)))
                             : failed(FailureKind::Other, localized("The server sent an unexpected reply"));
        } else if (reply->id == opening) {
            openAnswered = true;
            // An opening that failed (a folder not made yet) is the upload's to meet and report.
            if (const std::optional<QByteArray> handle = SFTPPacketChannel::handle(*reply)) {
                // Kept with its path, so it is used only by an upload to the same remote path.
                m_openedAhead = OpenedAhead{next, *handle};
            }
        }
    }
    return *error;
}

// m_openedAhead is cleared first, so the handle is never used again, even when this returns early
// without closing it.
void SFTPWorker::dropOpenedAhead(quint64 sequence)
{
    const std::optional<OpenedAhead> opened = std::exchange(m_openedAhead, std::nullopt);
    if (!opened || isAborted(sequence) || !isConnectionAlive()) {
        return;
    }
    // The upload it was opened for did not come: its empty file goes.
    SFTPPacketChannel channel(m_sftp.get());
    // Close and remove are both sent before any answer is read; the removal is not waited on for
    // the close's result.
    const quint32 closing = channel.nextRequestId();
    const quint32 removing = channel.nextRequestId();
    if (!channel.sendRequest(SSH_FXP_CLOSE, closing, opened->handle) ||
        !channel.sendRequest(SSH_FXP_REMOVE, removing, opened->path)) {
        return;
    }
    // Counts answers to either id and skips others; a lost connection ends the wait.
    for (int answered = 0; answered < 2;) {
        const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
        if (!reply) {
            return;
        }
        answered += reply->id == closing || reply->id == removing ? 1 : 0;
    }
}

// Returns true only when the close itself is answered with SSH_FX_OK; replies to other ids are
// skipped.
bool SFTPWorker::closeHandle(const QByteArray &handle)
{
    if (!isConnectionAlive()) {
        return false;
    }
    SFTPPacketChannel channel(m_sftp.get());
    const quint32 closing = channel.nextRequestId();
    if (!channel.sendRequest(SSH_FXP_CLOSE, closing, handle)) {
        return false;
    }
    for (;;) {
        const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
        if (!reply) {
            return false;
        }
        if (reply->id == closing) {
            return SFTPPacketChannel::status(*reply) == SSH_FX_OK;
        }
    }
}

QString SFTPWorker::uploadFile(quint64 sequence, const Ticket &ticket, const QString &localPath,
                               const QString &remotePath, bool checkRemoteExistence, const Progress &progress,
                               TargetCheck *targetCheck)
{
    if (!m_sftp) {
        return failureReason(sequence);
    }
    if (isStopped(sequence, ticket)) {
        return failed(FailureKind::Other, localized("The transfer was cancelled"));
    }
    QFile source(localPath);
    if (!source.open(QIODevice::ReadOnly)) {
        const FailureKind kind = SFTPErrors::kindOfLocalError(errno);
        return failed(kind, localized("Cannot read %1: %2").arg(localPath, source.errorString()));
    }
    const QByteArray remote = remotePath.toUtf8();
    if (checkRemoteExistence) {
        // Any attributes mean the target exists. No attributes can mean a missing file or a lost
        // connection, so the connection is checked before going on.
        if (const LibsshHandles::SFTPAttributes existing{sftp_stat(m_sftp.get(), remote.constData())}) {
            return failed(FailureKind::AlreadyExists, SFTPErrors::description(SSH_FX_FILE_ALREADY_EXISTS));
        }
        if (!isConnectionAlive()) {
            return failureReason(sequence);
        }
    }
    // file is set only when the upload opens its own handle; handle holds the raw handle bytes in
    // both cases.
    LibsshHandles::SFTPFile file;
    QByteArray handle;
    // The exchange clears m_openedAhead, so a handle opened ahead serves one upload only. For a
    // different path, any leftover opened-ahead file is closed and removed before the new opening.
    if (m_openedAhead && m_openedAhead->path == remote) {
        handle = std::exchange(m_openedAhead, std::nullopt)->handle;
    } else {
        dropOpenedAhead(sequence);
        // Opening fails, with nothing written, when the remote folder is missing.
        file.reset(sftp_open(m_sftp.get(), remote.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (!file) {
            return failureReason(sequence);
        }
        // The handle's bytes are copied out of libssh's record so that sendContents can send raw
        // requests on it.
        handle = QByteArray(static_cast<const char *>(ssh_string_data(file->handle)),
                            qsizetype(ssh_string_len(file->handle)));
    }
    // Set by sendContents once the close has been sent, so the handle is not closed twice.
    bool closed = false;
    QString error = sendContents(sequence, ticket, source, handle, progress, targetCheck, &closed);
    if (file) {
        // When the contents went, the handle was closed along with them: libssh only frees its record.
        if (closed) {
            ssh_string_free(std::exchange(file->handle, nullptr));
        }
        // A failing close becomes the error only when nothing failed earlier.
        if (sftp_close(file.release()) != SSH_OK && error.isEmpty()) {
            error = failureReason(sequence);
        }
    } else if (!closed && !closeHandle(handle) && error.isEmpty()) {
        error = failureReason(sequence);
    }
    // Any failure, including a cancellation, removes the remote file while the connection lasts.
    if (!error.isEmpty() && isConnectionAlive()) {
        sftp_unlink(m_sftp.get(), remote.constData()); // no partial file stays behind
    }
    return error;
}

// Keeps up to depth writes in flight. Each chunk is read from the file straight into the buffer
// writeData gives, then sent at the running offset with the length actually read. For a 70000-byte
// file and 32768-byte writes: writes at 0, 32768 and 65536 (4464 bytes), then a read of 0 bytes
// ends the file and the close goes out.
QString SFTPWorker::sendContents(quint64 sequence, const Ticket &ticket, QFile &source, const QByteArray &handle,
                                 const Progress &progress, TargetCheck *targetCheck, bool *closed)
{
    // Close and lstat are queued with length 0, so their answers add no progress.
    struct Request {
        quint32 id;
        quint32 length;
    };
    SFTPPacketChannel channel(m_sftp.get());
    const int depth = requestsInFlight(m_writeLength);
    std::deque<Request> inFlight;
    quint64 offset = 0;
    bool endOfFile = false;
    // The close follows the last write without waiting for the answers: the server handles the
    // requests on one handle in the order sent, and every answer is still checked.
    std::optional<quint32> closing;
    std::optional<quint32> lookingUp;
    QString error;
    for (;;) {
        while (error.isEmpty() && !endOfFile && int(inFlight.size()) < depth) {
            if (isStopped(sequence, ticket)) {
                error = failed(FailureKind::Other, localized("The transfer was cancelled"));
                break;
            }
            char *data = channel.writeData(handle, m_writeLength);
            const qint64 length = source.read(data, m_writeLength);
            // 0 is the end of the file; a negative length is a read error, kept and reported with
            // errno.
            if (length <= 0) {
                endOfFile = length == 0;
                error = endOfFile
                            ? QString()
                            : failed(SFTPErrors::kindOfLocalError(errno),
                                     localized("Cannot read %1: %2").arg(source.fileName(), source.errorString()));
                break;
            }
            const quint32 id = channel.nextRequestId();
            if (!channel.sendWrite(id, handle, offset, quint32(length))) {
                return failureReason(sequence);
            }
            inFlight.push_back({id, quint32(length)});
            offset += quint64(length);
        }
        // The close is sent once, and only after the whole file was read without error; after a
        // cancellation or read error the handle stays open and closed stays false, so uploadFile
        // closes it.
        if (endOfFile && error.isEmpty() && !closing) {
            closing = channel.nextRequestId();
            if (!channel.sendRequest(SSH_FXP_CLOSE, *closing, handle)) {
                return failureReason(sequence);
            }
            // The handle is gone on the server: it must not be closed again.
            *closed = true;
            inFlight.push_back({*closing, 0});
            // The lstat follows the close in the same round trip; its answer fills
            // targetCheck->exists.
            if (targetCheck) {
                lookingUp = channel.nextRequestId();
                if (!channel.sendRequest(SSH_FXP_LSTAT, *lookingUp, targetCheck->path)) {
                    return failureReason(sequence);
                }
                inFlight.push_back({*lookingUp, 0});
            }
        }
        // Returns only when every request has its answer, or right after the loop above stops with
        // nothing sent.
        if (inFlight.empty()) {
            return error;
        }
        // Every request is answered even after a failure, so the channel is left clean.
        const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
        if (!reply) {
            return failureReason(sequence);
        }
        // Looked up by id, so answers may come in any order.
        const auto request =
            std::find_if(inFlight.begin(), inFlight.end(), [&](const Request &each) { return each.id == reply->id; });
        if (request == inFlight.end()) {
            continue; // a late answer to an earlier, abandoned request
        }
        const std::optional<quint32> status = SFTPPacketChannel::status(*reply);
        // When no lstat was sent, lookingUp is empty and never equals an id.
        if (request->id == lookingUp) {
            // Whatever else the answer says, as with libssh's lstat, is no existing target.
            targetCheck->exists = reply->type == SSH_FXP_ATTRS;
        } else if (status == SSH_FX_OK) {
            // Progress counts bytes the server acknowledged, not bytes sent.
            if (request->id != closing) {
                progress(request->length);
            }
        } else if (error.isEmpty()) {
            // Only the first failure is kept; later answers are still read.
            error = status ? failed(SFTPErrors::kind(int(*status)), SFTPErrors::description(int(*status)))
                           : failed(FailureKind::Other, localized("The server sent an unexpected reply"));
        }
        inFlight.erase(request);
    }
}

void SFTPWorker::download(quint64 sequence, const std::shared_ptr<Ticket> &ticket, const QString &remotePath,
                          const QString &localDirectory, bool overwrite)
{
    runTransfer(sequence, ticket, remotePath, false, [&](const Progress &progress) {
        return downloadFile(sequence, *ticket, remotePath, localDirectory, overwrite, progress);
    });
}

// The file name is the last segment of remotePath; a path ending in "/" gives an empty name and is
// refused, as are "." and "..". The part file is made before the remote file is opened, and only a
// complete download is committed under the target name.
QString SFTPWorker::downloadFile(quint64 sequence, const Ticket &ticket, const QString &remotePath,
                                 const QString &localDirectory, bool overwrite, const Progress &progress)
{
    if (!m_sftp) {
        return failureReason(sequence);
    }
    if (isStopped(sequence, ticket)) {
        return failed(FailureKind::Other, localized("The transfer was cancelled"));
    }
    const QString name = remotePath.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return failed(FailureKind::Other, localized("%1 does not name a file").arg(remotePath));
    }
    const QString target = localDirectory + QLatin1Char('/') + name;
    if (!overwrite && QFileInfo::exists(target)) {
        return failed(FailureKind::Other, localized("%1 already exists").arg(target));
    }
    // Its destructor removes the part file on every return before commit.
    PartFile part(localDirectory, name);
    if (part.descriptor() < 0) {
        return failed(SFTPErrors::kindOfLocalError(part.error()),
                      localized("Cannot write in %1: %2").arg(localDirectory, part.errorString()));
    }
    const LibsshHandles::SFTPFile file(sftp_open(m_sftp.get(), remotePath.toUtf8().constData(), O_RDONLY, 0));
    if (!file) {
        return failureReason(sequence);
    }
    const LibsshHandles::SFTPAttributes attributes(sftp_fstat(file.get()));
    // An unknown size is taken as 0; receiveContents still reads until the server reports the end.
    const quint64 size = attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? attributes->size : 0;
    quint64 received = 0;
    const QString error = receiveContents(sequence, ticket, file.get(), size, part.descriptor(), progress, &received);
    if (!error.isEmpty()) {
        return error;
    }
    if (!part.commit(target, received)) {
        return failed(SFTPErrors::kindOfLocalError(part.error()),
                      localized("Cannot write %1: %2").arg(target, part.errorString()));
    }
    return QString();
}

// Reads with up to depth requests in flight and takes answers in order, writing each at its own
// offset. For a 100000-byte file and 32768-byte reads: offsets 0, 32768, 65536 and 98304 are
// asked; the last gives 1696 bytes, so the rest is asked at 100000, answers 0 and sets endOfFile
// to 100000.
QString SFTPWorker::receiveContents(quint64 sequence, const Ticket &ticket, sftp_file file, quint64 size, int target,
                                    const Progress &progress, quint64 *received)
{
    struct Request {
        int id;
        quint64 offset;
        quint32 length;
    };
    const int depth = requestsInFlight(m_readLength);
    std::deque<Request> inFlight;
    QByteArray buffer(m_readLength, Qt::Uninitialized);
    // next is the next offset to ask for; end is the size, which grows as data is written.
    quint64 next = 0;
    quint64 end = size; // grows when the file turns out longer than its size said
    // The lowest offset answered with no data; the maximum means the end is not found yet.
    quint64 endOfFile = std::numeric_limits<quint64>::max();
    QString error;
    const auto ask = [&](quint64 offset, quint32 length) {
        if (sftp_seek64(file, offset) != 0) {
            return false;
        }
        const int id = sftp_async_read_begin(file, length);
        inFlight.push_back({id, offset, length});
        return id >= 0;
    };
    for (;;) {
        // Past the announced size only one request at a time: it usually meets the end.
        while (error.isEmpty() && endOfFile == std::numeric_limits<quint64>::max() && int(inFlight.size()) < depth &&
               (next < end || inFlight.empty())) {
            if (isStopped(sequence, ticket)) {
                error = failed(FailureKind::Other, localized("The transfer was cancelled"));
                break;
            }
            if (!ask(next, m_readLength)) {
                return failureReason(sequence);
            }
            next += m_readLength;
        }
        if (inFlight.empty()) {
            break;
        }
        const Request request = inFlight.front();
        inFlight.pop_front();
        // Answers come in the order asked; after the end of the file libssh answers the rest itself.
        const int length = sftp_async_read(file, buffer.data(), request.length, uint32_t(request.id));
        // Once an error is kept, nothing more is written, but the requests in flight are still
        // taken and their answers read.
        if (length < 0) {
            if (!isConnectionAlive()) {
                return failureReason(sequence);
            }
            error = error.isEmpty() ? failureReason(sequence) : error;
            continue;
        }
        if (length == 0) {
            endOfFile = qMin(endOfFile, request.offset);
            continue;
        }
        if (error.isEmpty()) {
            // pwrite places data at its offset, so a short read's remainder, answered later, lands
            // in place.
            if (::pwrite(target, buffer.constData(), size_t(length), off_t(request.offset)) != length) {
                const int writeError = errno;
                error = failed(SFTPErrors::kindOfLocalError(writeError),
                               localized("Cannot write the downloaded data: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(writeError))));
                // After a write error the remainder of a short read is not asked for.
                continue;
            }
            progress(quint64(length));
            *received = qMax(*received, request.offset + quint64(length));
            end = qMax(end, request.offset + quint64(length));
        }
        // A short answer before the end is known has the rest asked for as a new request at the
        // back of the queue.
        if (quint32(length) < request.length && endOfFile == std::numeric_limits<quint64>::max() &&
            !ask(request.offset + quint64(length), request.length - quint32(length))) {
            return failureReason(sequence);
        }
    }
    *received = qMin(*received, endOfFile);
    return error;
}
