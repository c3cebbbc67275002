// Listings of several folders by SFTPWorker with their requests in flight together: one folder
// after the other costs four round trips each (open, read, read to the end, close), which the
// link spends waiting.

#include "SFTPErrors.h"
#include "SFTPListing.h"
#include "SFTPPacketChannel.h"
#include "SFTPWorker.h"
#include "platform/Localization.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <utility>

#include <vector>

namespace {

// Folders being listed at once: enough to fill the link, few enough for the
// handles a server lets a session keep open.
constexpr int FoldersInFlight = 16;
// Listings told and not yet taken by the main thread before a listing of
// many folders waits: enough to keep the requests flowing, not the tree.
constexpr int ListingsUntakenAtMost = 2 * FoldersInFlight;

struct Folder {
    enum class Step { Opening, Reading, Closing };
    QString path;
    Step step = Step::Opening;
    QByteArray handle;
    QList<QVariantMap> contents;
    // Set when the folder could not be opened (entered stays false) or read.
    QString error;
    FailureKind kind = FailureKind::None;
    bool entered = false;
};

} // namespace

void SFTPWorker::listDirectories(quint64 sequence, const QStringList &directories)
{
    if (isAborted(sequence)) {
        return;
    }
    if (!m_sftp) {
        for (const QString &directory : directories) {
            const QString error = localized("Cannot open the folder %1: %2").arg(directory, failureReason(sequence));
            emit directoryNotEntered(directory, error, takeFailureKind(error));
        }
        return;
    }
    SFTPPacketChannel channel(m_sftp.get());
    std::vector<Folder> folders(size_t(directories.size()));
    QHash<quint32, size_t> requests; // request id -> folder
    qsizetype next = 0;
    int open = 0;
    bool lost = false;
    const auto send = [&](size_t index, quint8 type, const QByteArray &string) {
        const quint32 id = channel.nextRequestId();
        requests.insert(id, index);
        lost = lost || !channel.sendRequest(type, id, string);
    };
    const auto report = [&](Folder &folder) {
        --open;
        // Handed on, not kept: the folders of a whole tree may be asked for
        // together, and their listings would all stay until the last one.
        const QList<QVariantMap> contents = std::exchange(folder.contents, {});
        if (!folder.entered) {
            emit directoryNotEntered(folder.path, folder.error, folder.kind);
        } else {
            tellContents(folder.error.isEmpty() ? contents : QList<QVariantMap>(), folder.path, folder.error,
                         folder.kind);
        }
    };
    const auto fail = [&](Folder &folder, const char *text, quint32 status, bool known) {
        folder.kind = known ? SFTPErrors::kind(int(status)) : FailureKind::Other;
        const QString reason = known ? SFTPErrors::description(int(status))
                                     : localized("The server sent an unexpected reply");
        folder.error = localized(text).arg(folder.path, reason);
    };
    while (!lost) {
        while (!lost && next < directories.size() && open < FoldersInFlight && !isAborted(sequence) &&
               m_control->listingsUntaken < ListingsUntakenAtMost) {
            folders[size_t(next)].path = directories.at(next);
            send(size_t(next), SSH_FXP_OPENDIR, directories.at(next).toUtf8());
            ++next;
            ++open;
        }
        if (requests.isEmpty()) {
            if (next < directories.size() && waitForListingsTaken(sequence)) {
                continue;
            }
            break;
        }
        const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
        if (!reply) {
            lost = true;
            break;
        }
        const auto request = requests.constFind(reply->id);
        if (request == requests.cend()) {
            continue; // a late answer to an earlier, abandoned request
        }
        const size_t index = *request;
        requests.erase(request);
        Folder &folder = folders[index];
        const std::optional<quint32> status = SFTPPacketChannel::status(*reply);
        switch (folder.step) {
        case Folder::Step::Opening:
            if (reply->type == SSH_FXP_HANDLE) {
                const quint32 length =
                    reply->payload.size() >= 4 ? qFromBigEndian<quint32>(reply->payload.constData()) : 0;
                folder.handle = reply->payload.mid(4, length);
                folder.entered = true;
                folder.step = Folder::Step::Reading;
                send(index, SSH_FXP_READDIR, folder.handle);
            } else {
                fail(folder, "Cannot open the folder %1: %2", status.value_or(0), status.has_value());
                report(folder);
            }
            break;
        case Folder::Step::Reading:
            if (reply->type == SSH_FXP_NAME) {
                const std::optional<QList<QVariantMap>> entries = SFTPListing::entriesOfNameReply(reply->payload);
                if (entries) {
                    folder.contents += *entries;
                    send(index, SSH_FXP_READDIR, folder.handle);
                    break;
                }
                fail(folder, "Cannot list the folder %1: %2", 0, false);
            } else if (status != SSH_FX_EOF) {
                fail(folder, "Cannot list the folder %1: %2", status.value_or(0), status.has_value());
            }
            folder.step = Folder::Step::Closing;
            send(index, SSH_FXP_CLOSE, folder.handle);
            break;
        case Folder::Step::Closing:
            // As with libssh's own listing, a failed closing spoils nothing.
            report(folder);
            break;
        }
    }
    if (!lost) {
        return;
    }
    // The connection is gone: every folder not told yet fails with its reason.
    const QString reason = failureReason(sequence);
    for (qsizetype index = 0; index < directories.size(); ++index) {
        const bool untold = index >= next || std::any_of(requests.cbegin(), requests.cend(), [index](size_t each) {
                                return each == size_t(index);
                            });
        if (!untold) {
            continue;
        }
        const QString error = localized("Cannot open the folder %1: %2").arg(directories.at(index), reason);
        emit directoryNotEntered(directories.at(index), error, m_failureKind);
    }
    takeFailureKind(reason);
    checkConnection(sequence);
}

void SFTPWorker::tellContents(const QList<QVariantMap> &contents, const QString &directory, const QString &error,
                              FailureKind kind)
{
    ++m_control->listingsUntaken;
    emit contentsReceived(contents, directory, error, kind);
}

bool SFTPWorker::waitForListingsTaken(quint64 sequence)
{
    std::unique_lock lock(m_control->listingsMutex);
    m_control->listingsTaken.wait(
        lock, [&] { return m_control->listingsUntaken < ListingsUntakenAtMost || isAborted(sequence); });
    return !isAborted(sequence);
}
