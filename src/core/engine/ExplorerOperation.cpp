/*
 * Drives one explorer command as a chain of asynchronous requests. Each restore, deletion or
 * upload is sent to the session, and its answer arrives through a did... method, which records it,
 * drops the head of m_queue and sends the next request. A folder is first listed through
 * listRecursively, and only the listing m_awaitsListing waits for is turned into the queue. When
 * the queue empties, the record is saved and uploaded zipped. didUploadFile then ends every
 * command by resetting to Idle and calling finished. m_phase guards each did... method against
 * answers that belong to no running step.
 */
#include "ExplorerOperation.h"

#include "storage/RemotePaths.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "storage/DeletionBounds.h"
#include "storage/NorviConnection.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QFileInfo>

namespace {

const QString PathKey = QStringLiteral("path");
const QString VersionKey = QStringLiteral("version");
const QString NumberOfVersionsKey = QStringLiteral("numberOfVersions");
const QString ChildrenKey = QStringLiteral("children");

// The item's path is the entry's stored file name appended to the listed folder, not the entry's
// own path key.
ExplorerOperation::Item itemOf(const QVariantMap &entry, const QString &directory)
{
    return {StringAdditions::stringByAppendingPathComponent(directory, entry.value(cxFilenameKey).toString()),
            StoredNames::isFolder(entry), entry.value(NSFileSize).toULongLong()};
}

} // namespace

ExplorerOperation::ExplorerOperation(std::shared_ptr<NorviConnection> session, Callbacks callbacks)
    : m_session(std::move(session)), m_callbacks(std::move(callbacks))
{
}

ExplorerOperation::~ExplorerOperation()
{
    // Closes a record still open, as restore and remove do before starting a new one.
    LogAdditions::finishRecord(m_log);
}

void ExplorerOperation::setAction(const QString &action)
{
    if (m_callbacks.actionChanged) {
        m_callbacks.actionChanged(action);
    }
}

void ExplorerOperation::restore(const Item &item, const QString &restoreDirectory, RestorePath restorePath)
{
    m_restorePath = std::move(restorePath);
    m_phase = Phase::Restoring;
    m_restoreError = false;
    // Omissions and the error flag start afresh for each restore; failures() is not cleared here.
    m_omitted.clear();
    m_item = item;
    m_restoreDirectory = restoreDirectory;
    LogAdditions::finishRecord(m_log);
    m_log = Log::currentLog()->createRestore();
    setAction(localized("Analysing", StoredNames::displayPath(item.path)));
    m_queue.clear();
    // A single file is queued as given and downloaded at once. A folder waits for its listing,
    // which then supplies every file queued.
    if (!item.isDirectory) {
        m_queue.append(item);
        restoreNextFile();
        return;
    }
    m_awaitsListing = true;
    m_callbacks.listRecursively(item.path);
}

void ExplorerOperation::remove(const Item &item)
{
    m_phase = Phase::Deleting;
    m_item = item;
    LogAdditions::finishRecord(m_log);
    m_log = Log::currentLog()->createDelete();
    setAction(localized("Analysing", StoredNames::displayPath(item.path)));
    // The item is queued first. For a folder, didFetchContents puts the contents in front of it,
    // so the folder goes last.
    m_queue = {item};
    if (!item.isDirectory) {
        deleteNextFile();
        return;
    }
    m_awaitsListing = true;
    m_callbacks.listRecursively(item.path);
}

void ExplorerOperation::upload(const QString &localFile, const QString &remotePath)
{
    m_phase = Phase::Uploading;
    setAction(localized("Uploading", QFileInfo(localFile).fileName()));
    // Its answer comes through didUploadFile, which ends the command with no log upload.
    m_session->uploadFile(localFile, quint64(QFileInfo(localFile).size()), remotePath);
}

void ExplorerOperation::didFetchContents(const QVariantList &contents, const QString &directory)
{
    // A listing nobody asked for, or a second copy of one, is ignored.
    if (!m_awaitsListing) {
        return;
    }
    m_awaitsListing = false;
    if (m_phase == Phase::Restoring) {
        // The listing's newest files replace the queue; the folder item itself is never
        // downloaded.
        m_queue = newestFiles(contents);
        // What the listing could not use is no file restored either: named
        // with its reason, never left out without a word.
        for (const NorviConnection::Omission &omission : m_session->omissions()) {
            const QString shown = StoredNames::displayPath(omission.path);
            m_omitted.append(QStringLiteral("%1 (%2)").arg(shown, omission.reason));
            LogAdditions::addDetailLine(m_log, localized("Restore failed", shown));
            m_restoreError = true;
        }
        restoreNextFile();
    } else if (m_phase == Phase::Deleting) {
        // For /_mac/a holding file f, the queue [/_mac/a] becomes [/_mac/a/f, /_mac/a].
        m_queue = contentsToDelete(contents, directory) + m_queue;
        deleteNextFile();
    }
}

void ExplorerOperation::restoreNextFile()
{
    // An empty queue, a folder without files included, ends the restore: restoreDidEnd first, then
    // the log upload.
    if (m_queue.isEmpty()) {
        if (m_callbacks.restoreDidEnd) {
            m_callbacks.restoreDidEnd(m_restoreError);
        }
        uploadLog();
        return;
    }
    const Item &head = m_queue.first();
    // A restorePath given by the caller replaces the default mapping entirely.
    const QString file = m_restorePath ? m_restorePath(head.path)
                                       : restorePathForRemotePath(head.path, m_item.path, m_restoreDirectory);
    setAction(localized("Restoring", file));
    // Nothing of a restore lands outside the folder it was asked into.
    m_session->downloadAndUnzipFile(head.path, head.size, file, m_restoreDirectory);
}

void ExplorerOperation::didDownloadFile(const QString &file, const QString &error)
{
    // An answer outside a restore, or one arriving after the queue ran out, is dropped.
    if (m_phase != Phase::Restoring || m_queue.isEmpty()) {
        return;
    }
    m_restoreError = m_restoreError || !error.isEmpty();
    if (!error.isEmpty()) {
        m_failures.append(QStringLiteral("%1 (%2)").arg(file, error));
    }
    LogAdditions::addDetailLine(m_log,
                                localized(error.isEmpty() ? "Restore succeeded" : "Restore failed", file));
    // The head leaves the queue only when its answer arrives, so one download runs at a time.
    m_queue.removeFirst();
    restoreNextFile();
}

void ExplorerOperation::deleteNextFile()
{
    if (m_queue.isEmpty()) {
        uploadLog();
        return;
    }
    const Item &head = m_queue.first();
    setAction(localized("Deleting", StoredNames::displayPath(head.path)));
    // A refused path is answered locally through didDeletePath, which records the failure and
    // moves on to the next item.
    if (!isDeletable(head.path)) {
        // Never asked of the storage: answered here as the storage would.
        didDeletePath(head.path, localized("Not allowed"));
    } else if (head.isDirectory) {
        m_session->deleteDirectory(head.path);
    } else {
        m_session->deleteFile(head.path);
    }
}

void ExplorerOperation::didDeletePath(const QString &path, const QString &error)
{
    if (m_phase != Phase::Deleting || m_queue.isEmpty()) {
        return;
    }
    // A success reports the stored path to pathDeleted. A failure keeps the displayed path with
    // its reason.
    if (error.isEmpty()) {
        if (m_callbacks.pathDeleted) {
            m_callbacks.pathDeleted(path);
        }
        LogAdditions::addDetailLine(m_log, localized("Delete succeeded", path));
    } else {
        LogAdditions::addDetailLine(m_log, localized("Delete failed", path));
        m_failures.append(QStringLiteral("%1 (%2)").arg(StoredNames::displayPath(path), error));
    }
    m_queue.removeFirst();
    deleteNextFile();
}

void ExplorerOperation::uploadLog()
{
    // The record is saved first, so the uploaded file holds every detail line.
    if (const std::shared_ptr<Log> log = m_log.log()) {
        log->save();
    }
    m_phase = Phase::UploadingLog;
    setAction(localized("Uploading logs"));
    // When the record has no log, the current log's file is uploaded instead.
    const QString path = m_log.log() ? m_log.log()->path() : Log::currentLog()->path();
    // The stored name is the log file's name plus ".zip" in the logs folder; "run.log" gives
    // "run.log.zip" there.
    m_session->zipAndUploadFile(path, LogsRemoteDirectory + u'/' + QFileInfo(path).fileName() + QStringLiteral(".zip"),
                                QString());
}

void ExplorerOperation::didUploadFile(const QString &file, const QString &error)
{
    // Only the two upload phases end here; other answers are stray.
    if (m_phase != Phase::Uploading && m_phase != Phase::UploadingLog) {
        return;
    }
    // A log that did not reach the storage stays in the local log all the same.
    if (m_phase == Phase::Uploading && !error.isEmpty()) {
        m_failures.append(QStringLiteral("%1 (%2)").arg(file, error));
    }
    // A plain upload and a log upload both end the whole command here.
    m_phase = Phase::Idle;
    m_queue.clear();
    setAction(QString());
    if (m_callbacks.finished) {
        m_callbacks.finished();
    }
}

// Example: startPath "/s/a/b" gives base "/s/a". A remote path "/s/a/b/c/n" then gives relative
// "/b/c/n" and folder "/b/c", so the result is restoreDirectory + "/b/c/" + extractFilename("n").
// A single file "/s/f" gives folder "/" and lands directly in restoreDirectory.
QString ExplorerOperation::restorePathForRemotePath(const QString &remotePath, const QString &startPath,
                                                    const QString &restoreDirectory)
{
    const QString base = StringAdditions::stringByDeletingLastPathComponent(startPath);
    // For a top-level start the base is "/", and the whole remote path is kept as relative.
    const QString relative = remotePath.mid(base == QStringLiteral("/") ? 0 : base.size());
    const QString folder = StringAdditions::stringByDeletingLastPathComponent(relative);
    return restoreDirectory + (folder == QStringLiteral("/") ? QString() : folder) + u'/' +
           StringAdditions::extractFilename(StringAdditions::lastPathComponent(relative));
}

QList<ExplorerOperation::Item> ExplorerOperation::newestFiles(const QVariantList &entries)
{
    QList<Item> files;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        if (StoredNames::isFolder(entry)) {
            // Folders are recursed into where they stand, keeping depth-first order. File paths
            // come from each entry's own path key.
            files += newestFiles(entry.value(ChildrenKey).toList());
        } else if (entry.value(VersionKey).toInt() == entry.value(NumberOfVersionsKey).toInt()) {
            // Versions count from 1 for the oldest: the highest is the newest.
            files.append({entry.value(PathKey).toString(), false, entry.value(NSFileSize).toULongLong()});
        }
    }
    return files;
}

QList<ExplorerOperation::Item> ExplorerOperation::contentsToDelete(const QVariantList &entries,
                                                                  const QString &directory)
{
    QList<Item> items;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const Item item = itemOf(entry, directory);
        if (item.isDirectory) {
            // Children go first, recursively, then the folder. For a holding b holding f, the
            // order is a/b/f, a/b, a.
            items += contentsToDelete(entry.value(ChildrenKey).toList(), item.path);
        }
        items.append(item);
    }
    return items;
}

QString ExplorerOperation::uploadPath(const QString &localFile, const QString &folderPath)
{
    const QFileInfo info(localFile);
    QString name = info.fileName();
    // Each of these characters becomes "_": "a:b?.txt" becomes "a_b_.txt".
    for (const QChar character : {u'\\', u'/', u':', u'?', u'*', u'<', u'>', u'"', u'|'}) {
        name.replace(character, u'_');
    }
    const QString stored =
        StringAdditions::remoteFilenameWithDate(name, info.lastModified().toUTC(), QStringLiteral("fic"));
    return folderPath + u'/' + stored;
}

bool ExplorerOperation::isDeletable(const QString &remotePath)
{
    // Component by component and without a detour: "/_mac/../x" is no task's.
    return DeletionBounds::isInsideFolder(remotePath, ShareRemoteDirectory) ||
           DeletionBounds::isInsideFolder(remotePath, MacRemoteDirectory);
}
