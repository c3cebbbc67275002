/*
 * Runs one storage session for a command. runSession creates a progress display and a local event
 * loop, opens a NorviConnection with this object as its delegate, and blocks in the loop until
 * finish() quits it. Listings are queued in m_requests, and each connectionDidFetchContents answer
 * goes to the oldest pending callback, so the code relies on answers arriving in the order the
 * requests were sent. resolve walks a shown path one folder listing at a time, and startOperation
 * wires an ExplorerOperation into the same listing, progress and finish paths. Once the loop ends,
 * the session is detached, closed and released, and the operation's failures are kept for the
 * subclass to read.
 */
#include "StorageCommand.h"

#include "Console.h"
#include "ProgressDisplay.h"
#include "storage/RemotePaths.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QEventLoop>

namespace {

// The name an entry is shown by, which resolveStep compares with each path component; the stored
// file name used to build paths is read through cxFilenameKey instead.
const QString NameKey = QStringLiteral("name");
// The version number of a stored file entry, compared with the version asked for by --version.
const QString VersionKey = QStringLiteral("version");

} // namespace

StorageCommand::~StorageCommand() = default;

bool StorageCommand::hasAccount()
{
    // The hint is printed here, so a caller only has to return its failure status.
    if (PreferencesManager::sharedManager().account().isEmpty()) {
        console().error(localized("No account is set; 'norvi account set' sets it."));
        return false;
    }
    return true;
}

// An empty value gives no version with *ok true. "3" gives 3. "0", "-3" and "abc" set *ok false
// but still return a number, so callers must test *ok before using the result.
std::optional<int> StorageCommand::versionOption(const QString &value, bool *ok)
{
    *ok = true;
    if (value.isEmpty()) {
        return std::nullopt;
    }
    const int version = value.toInt(ok);
    *ok = *ok && version > 0;
    return version;
}

QString StorageCommand::runSession(TransferQuestions *questions, bool checkConnection)
{
    // The display and the loop live on this stack frame; m_display and m_loop point at them only
    // until runSession returns.
    ProgressDisplay display(console());
    QEventLoop loop;
    m_display = &display;
    m_loop = &loop;
    display.show(localized("Connecting..."), 0);
    // m_display and m_loop are set before the session exists, because the delegate callbacks, and
    // started() through connectionDidConnect, use them.
    m_session = NorviConnection::withDelegate(this, checkConnection);
    m_session->setQuestions(questions);
    // Returns only when finish() calls quit. Every callback and started() runs inside this call.
    loop.exec();
    display.finish();

    // Let the session close in order before the program leaves.
    m_session->setDelegate(nullptr);
    m_session->closeConnection();
    // The operation holds the session: it goes first, what failed stays.
    if (m_operation) {
        // Copied out before the operation is destroyed, because operationFailures() and
        // operationOmissions() are read after runSession returns.
        m_operationFailures = m_operation->failures();
        m_operationOmissions = m_operation->omitted();
        m_operation.reset();
    }
    // A raw pointer is kept so that waitUntilGone can watch the object after this shared owner
    // lets go. The wait is bounded by SessionClosingMilliseconds.
    QObject *session = m_session.get();
    m_session.reset();
    waitUntilGone(session, SessionClosingMilliseconds);
    // Cleared because both pointed at locals of this frame that are about to be destroyed.
    m_display = nullptr;
    m_loop = nullptr;
    // Empty when finish() was called without failure text.
    return m_failure;
}

void StorageCommand::finish(const QString &failure)
{
    // Only the first call counts. A later one, such as a disconnect after a failed listing,
    // neither replaces the failure text nor quits the loop again.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_failure = failure;
    // Makes loop.exec() in runSession return.
    m_loop->quit();
}

void StorageCommand::list(const QString &directory, bool recursively, std::function<void(const QVariantList &)> done)
{
    // The request is queued before the fetch is sent, so the reply always finds its callback
    // waiting.
    m_requests.enqueue({directory, std::move(done)});
    m_session->fetchContents(directory, recursively, false);
}

void StorageCommand::resolve(const QString &shownPath, std::optional<int> version,
                             std::function<void(const std::optional<Found> &)> done)
{
    // Empty parts are skipped: "/Docs/home/" gives ["Docs", "home"], and "/" gives no parts, which
    // answers with no item.
    QStringList components = shownPath.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const QString first = components.takeFirst();
    // The first part names a task's folder under MacRemoteDirectory, unless it equals the
    // localized public folder name, which maps to ShareRemoteDirectory.
    const QString top = first == localized("PublicFolder") ? ShareRemoteDirectory
                                                           : StringAdditions::stringByAppendingPathComponent(
                                                                 MacRemoteDirectory, first);
    if (components.isEmpty()) {
        // A task's folder or the public folder: found when the top lists it.
        list(top == ShareRemoteDirectory ? ShareRemoteDirectory : MacRemoteDirectory,
             false, [this, top, first, done](const QVariantList &entries) {
                 // The public folder always counts as existing. A task folder must appear among
                 // the folder entries of the top listing, matched on its cxFilenameKey name.
                 const bool exists =
                     top == ShareRemoteDirectory || std::any_of(entries.cbegin(), entries.cend(), [&](const QVariant &e) {
                         return StoredNames::isFolder(e.toMap()) && e.toMap().value(cxFilenameKey).toString() == first;
                     });
                 if (!exists) {
                     finish(localized("Nothing is stored at /%1.").arg(first));
                     return;
                 }
                 // A folder is given with size 0 and no versions.
                 done(Found{{top, true, 0}, {}});
             });
        return;
    }
    resolveStep(top, components, version, std::move(done));
}

void StorageCommand::resolveStep(QString directory, QStringList remaining, std::optional<int> version,
                                 std::function<void(const std::optional<Found> &)> done)
{
    // Resolves one component per listing. For "/Docs/home/ann", it lists MacRemoteDirectory/Docs
    // and matches "home", then lists that folder and matches "ann".
    list(directory, false, [this, directory, remaining, version, done](const QVariantList &entries) mutable {
        // remaining is never empty here: resolve only calls this with parts left, and the
        // recursion only continues when parts remain.
        const QString wanted = remaining.takeFirst();
        QVariantList matches;
        for (const QVariant &value : entries) {
            const QVariantMap entry = value.toMap();
            // Folders are compared by their display name and files by their stored name. Every
            // match is kept, because all the stored versions of a file share one shown name.
            const QString shown = StoredNames::isFolder(entry) ? StoredNames::displayName(entry.value(NameKey).toString())
                                                  : entry.value(NameKey).toString();
            if (shown == wanted) {
                matches.append(entry);
            }
        }
        const QString shownPath = StoredNames::displayPath(directory) + u'/' + wanted;
        if (matches.isEmpty()) {
            finish(localized("Nothing is stored at %1.").arg(shownPath));
            return;
        }
        const QVariantMap first = matches.first().toMap();
        const QString path = StringAdditions::stringByAppendingPathComponent(directory, first.value(cxFilenameKey).toString());
        // The first match decides between folder and file. For a folder, later matches are
        // ignored.
        if (StoredNames::isFolder(first)) {
            if (remaining.isEmpty()) {
                done(Found{{path, true, 0}, {}});
            } else {
                resolveStep(path, remaining, version, done);
            }
            return;
        }
        if (!remaining.isEmpty()) {
            finish(localized("%1 is a file, not a folder.").arg(shownPath));
            return;
        }
        // Versions come oldest first: the newest is the last.
        QVariantMap chosen = matches.last().toMap();
        if (version) {
            // With --version 2, the entry whose version field is 2 is chosen. Without the option,
            // the newest entry is kept.
            const auto found = std::find_if(matches.cbegin(), matches.cend(), [&](const QVariant &entry) {
                return entry.toMap().value(VersionKey).toInt() == *version;
            });
            if (found == matches.cend()) {
                finish(localized("%1 has no version %2.").arg(shownPath).arg(*version));
                return;
            }
            chosen = found->toMap();
        }
        // The item's path uses the chosen entry's stored name and its size comes from NSFileSize.
        // versions keeps every match, oldest first.
        done(Found{{StringAdditions::stringByAppendingPathComponent(directory, chosen.value(cxFilenameKey).toString()),
                    false, chosen.value(NSFileSize).toULongLong()},
                   matches});
    });
}

ExplorerOperation &StorageCommand::startOperation()
{
    // An empty action text leaves the last progress line shown. Recursive listings go through
    // list() so that their replies reach didFetchContents. The end of the operation ends the
    // session with no failure text. m_session must already exist, so this is called once the
    // session is open.
    ExplorerOperation::Callbacks callbacks;
    callbacks.actionChanged = [this](const QString &action) {
        if (!action.isEmpty()) {
            m_display->show(action, 0);
        }
    };
    callbacks.listRecursively = [this](const QString &directory) {
        list(directory, true, [this, directory](const QVariantList &entries) {
            m_operation->didFetchContents(entries, directory);
        });
    };
    callbacks.finished = [this] { finish(); };
    m_operation = std::make_unique<ExplorerOperation>(m_session, std::move(callbacks));
    return *m_operation;
}

void StorageCommand::connectionDidConnect(NorviConnection *)
{
    // The subclass's own work begins here, inside the loop of runSession.
    started();
}

void StorageCommand::connectionDidFailToConnectWithError(NorviConnection *, const QString &error)
{
    finish(localized("Could not connect to the storage: %1").arg(error));
}

void StorageCommand::connectionDidDisconnect(NorviConnection *)
{
    // After finish() has already run, this has no effect thanks to the m_finished guard.
    finish(localized("The connection to the storage ended before the command was done."));
}

void StorageCommand::connectionDidFetchContents(NorviConnection *, const QVariantList &contents, const QString &directory,
                                                const QString &error)
{
    // A reply with no pending request is dropped.
    if (m_requests.isEmpty()) {
        return;
    }
    const Request request = m_requests.dequeue();
    // A folder of the account that does not exist lists with an error; its
    // parent's listing already told whether it should.
    if (!error.isEmpty() && directory != ShareRemoteDirectory) {
        finish(localized("Could not list %1: %2").arg(StoredNames::displayPath(directory), error));
        return;
    }
    request.done(contents);
}

void StorageCommand::connectionDidDownloadFile(NorviConnection *, const QString &file, const QString &error)
{
    // Transfer results are forwarded only while an operation exists; otherwise they are dropped.
    if (m_operation) {
        m_operation->didDownloadFile(file, error);
    }
}

void StorageCommand::connectionDidUploadFile(NorviConnection *, const QString &file, const QString &error)
{
    if (m_operation) {
        m_operation->didUploadFile(file, error);
    }
}

void StorageCommand::connectionDidDeletePath(NorviConnection *, const QString &path, const QString &error)
{
    if (m_operation) {
        m_operation->didDeletePath(path, error);
    }
}
