#include "engine/BackupRun.h"

#include "archives/FileManagerAdditions.h"
#include "engine/ArchivePrefetcher.h"
#include "engine/LocalVolumes.h"
#include "engine/TaskRemotePaths.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/StringAdditionsSizes.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "storage/DeletionBounds.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"
#include "transfer/CKConnection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// The name the file gets on the storage now.
QString storedNameOfFile(const QString &path)
{
    return StringAdditions::remoteFilenameWithDate(StringAdditions::lastPathComponent(path),
                                                   FileManagerAdditions::modificationDateOfItemAtPath(path),
                                                   QStringLiteral("zip"));
}

bool listingHoldsName(const QVariantList &listing, const QString &storedName)
{
    return std::any_of(listing.cbegin(), listing.cend(), [&storedName](const QVariant &entry) {
        return entry.toMap().value(cxFilenameKey).toString() == storedName;
    });
}

// A seam for tests of other processes: NORVI_HOLD_RUN_AFTER_FILES=N holds
// every run before it checks file N + 1, until it is stopped, so that a stop
// surely finds it among its files whatever the machine's speed.
bool isHeldAt(int filesAnalysed)
{
    bool set = false;
    static const int hold = qEnvironmentVariableIntValue("NORVI_HOLD_RUN_AFTER_FILES", &set);
    static const bool holding = set;
    return holding && filesAnalysed >= hold;
}

} // namespace

BackupRun::BackupRun(Task &task, QObject *parent) : QObject(parent), m_task(task) {}

BackupRun::~BackupRun()
{
    LogAdditions::finishRecord(m_log);
    // A run still going on: its session may outlive the run.
    if (m_connection) {
        m_connection->setDelegate(nullptr);
    }
}

void BackupRun::startBackup()
{
    // One run at a time: the service waits for taskDidEnd before it starts another.
    if (m_connection) {
        return;
    }
    if (!m_reconnectionTimer) {
        m_reconnectionTimer = new QTimer(this);
        m_reconnectionTimer->setSingleShot(true);
        connect(m_reconnectionTimer, &QTimer::timeout, this, &BackupRun::reconnect);
    }
    m_finalized = false;
    m_missingFolders.clear();
    m_foldersAsked = 0;
    m_askedFrontFolder.clear();
    // The packer of an earlier run is done with by now, or nearly so.
    delete m_prefetcher;
    m_prefetcher = new ArchivePrefetcher(PreferencesManager::sharedManager().encryptionKey(),
                                         PreferencesManager::sharedManager().compressionLevel(), this);
    m_task.setStartDate(Clock::now());
    m_task.setLastExecution(m_task.startDate());
    m_filesToUpload.clear();
    m_firstFileCounted = false;
    m_filesToDelete.clear();
    m_task.setTotalFiles(0);
    m_task.setTotalFilesSize(0);
    m_task.setFilesAnalysed(0);
    m_task.setFilesAnalysedSize(0);
    m_task.setFilesToBackup(0);
    m_task.setFilesToBackupSize(0);
    m_task.setFilesBackedUp(0);
    m_task.setFilesBackedUpSize(0);
    m_task.setFilesMissing(0);
    m_task.setFilesError(0);
    m_task.setFilesErrorSize(0);
    m_task.setTotalFilesToDelete(0);
    m_task.setFilesDeleted(0);
    m_missingPaths.clear();
    m_lossyPathsSeen.clear();
    LogAdditions::finishRecord(m_log);
    m_log = Log::currentLog()->createBackupWithName(m_task.name());
    // A name that would put the task's folder elsewhere on the storage: the
    // run would store and synchronise in the wrong place.
    if (const QString refusal = m_task.runRefusal(); !refusal.isEmpty()) {
        LogAdditions::addDetailLine(m_log, refusal);
        setConnectionState(2);
        finalizeBackup();
        m_task.setError(refusal);
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT taskDidEnd(&m_task); }, Qt::QueuedConnection);
        return;
    }
    setAction(localized("Connecting..."));
    setProgress(0);
    setConnectionState(1);
    // The walk does not need the storage: it goes on while the session
    // connects, which takes a few round trips to two servers.
    startWalk();
    setConnection(NorviConnection::withDelegate(this, true));
    setRetryCount(0);
}

void BackupRun::stopBackup()
{
    if (!m_connection) {
        return;
    }
    // A stop while the logs go up finds the run's records already closed:
    // they stay as the complete run left them.
    if (!m_finalized) {
        finalizeBackup();
    }
    // The session may not be connected yet (still looking up its server) or
    // may be an old one waiting for a reconnection: neither would ever report
    // a disconnection, so the run ends here rather than on that callback.
    endRun(true);
}

void BackupRun::connectionDidConnect(NorviConnection *connection)
{
    if (connection != m_connection.get()) {
        return;
    }
    if (connectionState() == 1 && retryCount() < 1) {
        if (PreferencesManager::sharedManager().saveKeyOnServer()) {
            saveKey();
        } else {
            analyseInBackground();
        }
    } else if (connectionState() == 5) {
        // A fresh session after an upload error: the same file again, and
        // the listings ahead asked for again on it.
        m_foldersAsked = 0;
        uploadNextFile();
    }
}

void BackupRun::connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error)
{
    if (connection != m_connection.get()) {
        return;
    }
    LogAdditions::addDetailLine(m_log, error);
    setConnectionState(2);
    finalizeBackup();
    m_task.setError(error);
    endRun(false);
}

void BackupRun::connectionDidDisconnect(NorviConnection *connection)
{
    if (connection != m_connection.get()) {
        return;
    }
    const int state = connectionState();
    // A connection lost in the middle of the upload phase is a failed upload
    // of the current file: it is tried again on a new connection, within the
    // same bound. Only when the retries are spent does the loss end the run.
    if (state == 5 && !m_filesToUpload.isEmpty() && retryCount() < MaximumReconnections) {
        retryFirstFileLater();
        return;
    }
    if (state == 3 || state == 5) {
        LogAdditions::addDetailLine(m_log,
                                    localized("Connection error. Please check if you have enough free space left."));
    }
    if (state < 7) {
        finalizeBackup();
    }
    endRun(false);
}

void BackupRun::reconnect()
{
    setConnection(NorviConnection::withDelegate(this, true));
}

void BackupRun::upload()
{
    LogAdditions::addDetailLine(m_log, localized("Saved files"));
    setConnectionState(5);
    uploadNextFile();
}

void BackupRun::prefetchFolderListings()
{
    const QString &path = m_filesToUpload.constFirst().path;
    const QString frontFolder = path.left(path.lastIndexOf(u'/') + 1);
    if (frontFolder != m_askedFrontFolder) {
        // The first file is one run further on.
        if (!m_askedFrontFolder.isNull() && m_foldersAsked > 0) {
            --m_foldersAsked;
        }
        m_askedFrontFolder = frontFolder;
    }
    if (m_foldersAsked >= ListingWindow / 2) {
        return;
    }
    qsizetype runs = 0;
    const QStringList folders = foldersToList(m_foldersAsked, ListingWindow, runs);
    // Once the end of the list is in the window, nothing is left to ask for.
    m_foldersAsked = runs < ListingWindow ? std::numeric_limits<qsizetype>::max() : m_foldersAsked + runs;
    if (!folders.isEmpty()) {
        m_connection->prefetchContents(folders);
    }
}

QStringList BackupRun::foldersToList(qsizetype skipped, qsizetype wanted, qsizetype &runs) const
{
    const QString taskFolder = TaskRemotePaths::remoteDirectoryForPath(m_task, QString());
    QStringList folders;
    QSet<QString> seen;
    QString previous;
    qsizetype index = 0;
    runs = 0;
    m_filesToUpload.forEachFolder([&](const QString &localFolder) {
        if (index++ < skipped) {
            return true;
        }
        if (runs == wanted) {
            return false;
        }
        ++runs;
        QString folder = TaskRemotePaths::remoteDirectoryForFolder(m_task, localFolder);
        if (folder == previous) {
            return true; // the files of a folder come together
        }
        previous = folder;
        while (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
            if (folder == taskFolder || !StringAdditions::isDescendantOfPath(folder, taskFolder)) {
                break;
            }
            folder = StringAdditions::stringByDeletingLastPathComponent(folder);
        }
        return true;
    });
    return folders;
}

void BackupRun::uploadNextFile()
{
    if (connectionState() != 5) {
        return;
    }
    updateProgress();
    if (!m_filesToUpload.isEmpty()) {
        const QString path = m_filesToUpload.constFirst().path;
        setAction(localized("Checking", path));
        if (isHeldAt(m_task.filesAnalysed())) {
            return;
        }
        prefetchFolderListings();
        m_connection->fetchContents(TaskRemotePaths::remoteDirectoryForPath(m_task, path), false, true);
        return;
    }
    if (m_task.filesBackedUp() == 0 && m_task.filesError() == 0) {
        LogAdditions::addDetailLine(m_log, localized("No modified files"));
    }
    setAction(localized("Checking deleted files"));
    setConnectionState(6);
    startCleaning();
}

void BackupRun::connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents,
                                           const QString &directory, const QString &error)
{
    // A failed listing counts as an empty one.
    if (connection != m_connection.get()) {
        return;
    }
    if (connectionState() == 5 && !m_filesToUpload.isEmpty()) {
        if (!error.isEmpty() && !m_missingFolders.contains(directory)) {
            // The packer looks a few files ahead: a few folders are enough.
            if (m_missingFolders.size() == 16) {
                m_missingFolders.removeFirst();
            }
            m_missingFolders.append(directory);
        }
        checkFirstFile(contents);
    } else if (connectionState() == 6 && !m_cleaningFolders.empty() &&
               m_cleaningFolders.back().directory == directory) {
        if (!error.isEmpty()) {
            m_cleaningFolders.back().keepsEntries = true;
            LogAdditions::addDetailLine(m_log, localized("Kept on the storage, its folder could not be listed: %1")
                                                   .arg(error));
        }
        cleanFolders();
    }
}

void BackupRun::checkFirstFile(const QVariantList &contents)
{
    const FileEntry entry = m_filesToUpload.constFirst();
    // A file checked again on a new session after a lost connection is
    // counted once.
    const bool counted = m_firstFileCounted;
    m_firstFileCounted = true;
    if (!counted) {
        m_task.setFilesAnalysed(m_task.filesAnalysed() + 1);
        m_task.setFilesAnalysedSize(m_task.filesAnalysedSize() + entry.size);
    }

    const QString remotePath = remotePathOfFile(entry.path);
    if (listingHoldsName(contents, StringAdditions::lastPathComponent(remotePath))) {
        // Stored before with this very date: unchanged.
        m_prefetcher->discard(entry.path);
        dropFirstFile();
        uploadNextFile();
        return;
    }

    if (!counted) {
        m_task.setFilesToBackup(m_task.filesToBackup() + 1);
        m_task.setFilesToBackupSize(m_task.filesToBackupSize() + entry.size);
    }
    if (!FileManagerAdditions::fileExistsAtPath(entry.path)) {
        m_prefetcher->discard(entry.path);
        LogAdditions::addDetailLine(m_log,
                                    localized("The file doesn't exist any more and will not be saved", entry.path));
        countFirstFileInError();
        return;
    }
    setAction(localized("Uploading", entry.path));
    prefetchFollowingFiles();
    const QString key = PreferencesManager::sharedManager().encryptionKey();
    const QString next = nextRemotePath();
    if (!m_prefetcher->contains(entry.path)) {
        m_connection->zipAndUploadFile(entry.path, remotePath, key, next);
        return;
    }
    const quint64 ticket = m_uploadTicket;
    m_prefetcher->takeArchive(entry.path, [this, ticket, entry, remotePath, key, next](const QString &archive,
                                                                                        quint64 size) {
        if (ticket != m_uploadTicket) {
            QFile::remove(archive); // the run moved on while it was packed
        } else if (archive.isEmpty()) {
            m_connection->zipAndUploadFile(entry.path, remotePath, key, next);
        } else {
            m_uploadedArchive = archive;
            m_connection->uploadFile(archive, size, remotePath, next);
        }
    });
}

QString BackupRun::remotePathOfFile(const QString &path) const
{
    return TaskRemotePaths::remoteDirectoryForPath(m_task, path) + QLatin1Char('/') + storedNameOfFile(path);
}

QString BackupRun::nextRemotePath() const
{
    if (m_filesToUpload.size() < 2) {
        return QString();
    }
    const QString path = m_filesToUpload.at(1).path;
    return willBeUploaded(path) ? remotePathOfFile(path) : QString();
}

void BackupRun::prefetchFollowingFiles()
{
    // Enough to keep every worker of the packer busy while the current file
    // goes up, not so many that a long run of unchanged files is packed for
    // nothing, nor that the scratch folder holds more than a few archives.
    const int ahead = m_prefetcher->workerCount() + 1;
    constexpr qsizetype Window = 16;
    int queued = 0;
    for (qsizetype i = 1; i < m_filesToUpload.size() && i <= Window && queued < ahead; ++i) {
        const QString path = m_filesToUpload.at(i).path;
        if (m_prefetcher->contains(path)) {
            ++queued;
        } else if (willBeUploaded(path)) {
            m_prefetcher->prefetch(path);
            ++queued;
        }
    }
}

bool BackupRun::willBeUploaded(const QString &path) const
{
    const QString directory = TaskRemotePaths::remoteDirectoryForPath(m_task, path);
    if (m_connection->cache().contains(directory)) {
        // The very listing its check will use.
        return !m_connection->cache().holdsStoredName(directory, storedNameOfFile(path));
    }
    if (m_missingFolders.contains(directory)) {
        return true;
    }
    // A folder not checked yet: a guess, made only while every file so far
    // had to be sent (a first run).
    return m_task.filesToBackup() == m_task.filesAnalysed();
}

void BackupRun::forgetUploadedArchive()
{
    ++m_uploadTicket;
    if (!m_uploadedArchive.isEmpty()) {
        QFile::remove(m_uploadedArchive);
        m_uploadedArchive.clear();
    }
}

void BackupRun::countFirstFileInError()
{
    m_task.setFilesError(m_task.filesError() + 1);
    m_task.setFilesErrorSize(m_task.filesErrorSize() + m_filesToUpload.constFirst().size);
    dropFirstFile();
    uploadNextFile();
}

void BackupRun::connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error)
{
    Q_UNUSED(file);
    if (connection != m_connection.get()) {
        return;
    }
    switch (connectionState()) {
    case 3:
        keyDidUpload();
        break;
    case 5:
        forgetUploadedArchive();
        if (!m_filesToUpload.isEmpty()) {
            firstFileDidUpload(error);
        }
        break;
    case 7:
        monthlyLogDidUpload();
        break;
    case 8:
        latestRunsLogDidUpload();
        break;
    default:
        break;
    }
}

void BackupRun::firstFileDidUpload(const QString &error)
{
    const FileEntry entry = m_filesToUpload.constFirst();
    if (error.isEmpty()) {
        setRetryCount(0);
        QString line =
            localized("Successfully saved").arg(entry.path, StringAdditions::byteSizeWithULongLong(entry.size));
        // The session's listing of the folder holds the version just stored
        // too: another one of the same name was there before.
        const QString name = StringAdditions::lastPathComponent(entry.path);
        if (m_connection->cache().countOfName(TaskRemotePaths::remoteDirectoryForPath(m_task, entry.path), name) > 1) {
            line += QStringLiteral(" (%1)").arg(localized("update"));
        }
        LogAdditions::addDetailLine(m_log, line);
        m_task.setFilesBackedUp(m_task.filesBackedUp() + 1);
        m_task.setFilesBackedUpSize(m_task.filesBackedUpSize() + entry.size);
        dropFirstFile();
        uploadNextFile();
        return;
    }
    // Only a lost connection may come back; a refusal, a full disk or a name
    // the storage does not take stays the same however often it is tried.
    const FailureKind kind = m_connection->failureKind();
    if (isWorthRetrying(kind) && retryCount() < MaximumReconnections) {
        retryFirstFileLater();
        return;
    }
    setRetryCount(0);
    LogAdditions::addDetailLine(m_log, localized("Error during upload", entry.path));
    if (kind == FailureKind::ConnectionLost || kind == FailureKind::NoSpace) {
        LogAdditions::addDetailLine(m_log,
                                    localized("Connection error. Please check if you have enough free space left."));
    }
    LogAdditions::addDetailLine(m_log, error);
    countFirstFileInError();
}

void BackupRun::dropFirstFile()
{
    m_filesToUpload.removeFirst();
    m_firstFileCounted = false;
}

void BackupRun::retryFirstFileLater()
{
    qInfo().noquote()
        << QStringLiteral("Error uploading %1 ! Trying to reconnect\u2026").arg(m_filesToUpload.constFirst().path);
    setRetryCount(retryCount() + 1);
    const int delay = Timers::interval(Timers::ReconnectionDelay);
    setAction(localized("Connection lost; reconnecting in %1 s, attempt %2 of %3")
                  .arg((delay + 999) / 1000)
                  .arg(retryCount())
                  .arg(MaximumReconnections));
    forgetUploadedArchive();
    // The old session goes its way; nothing of it reaches the run any more.
    m_connection->setDelegate(nullptr);
    m_connection->closeConnection();
    m_reconnectionTimer->start(delay);
    publishProgress();
}

void BackupRun::startCleaning()
{
    m_filesToDelete.clear();
    m_deletionsEnded = 0;
    m_unmountedPoints = LocalVolumes::unmountedMountPoints();
    m_cleaningFolders.clear();
    m_cleaningFolders.push_back({TaskRemotePaths::remoteDirectoryForPath(m_task, QString())});
    cleanFolders();
}

void BackupRun::cleanFolders()
{
    const ListingCache &cache = m_connection->cache();
    while (!m_cleaningFolders.empty()) {
        CleaningFolder &folder = m_cleaningFolders.back();
        if (!folder.asked && !cache.contains(folder.directory)) {
            folder.asked = true;
            m_connection->fetchContents(folder.directory, false, true);
            return;
        }
        if (folder.next < cache.count(folder.directory)) {
            const QVariantMap entry = cache.entryAt(folder.directory, folder.next);
            if (isUnderMissingPath(entry)) {
                // Nothing of a path that is not there now can be judged: all stays.
                folder.keepsEntries = true;
            } else if (entry.value(NSFileType).toString() == NSFileTypeDirectory) {
                m_cleaningFolders.push_back({entry.value(ListingPathKey).toString()});
                continue;
            } else if (isToBeDeleted(entry)) {
                chooseForDeletion(entry);
            } else {
                folder.keepsEntries = true;
            }
            ++folder.next;
            continue;
        }
        const bool emptied = !folder.keepsEntries;
        m_cleaningFolders.pop_back();
        if (m_cleaningFolders.empty()) {
            break; // the task's own folder stays
        }
        CleaningFolder &parent = m_cleaningFolders.back();
        if (emptied) {
            chooseForDeletion(cache.entryAt(parent.directory, parent.next));
        } else {
            parent.keepsEntries = true;
        }
        ++parent.next;
    }
    if (deletionsHook()) {
        QVariantList deletions;
        for (; !m_filesToDelete.isEmpty(); m_filesToDelete.removeFirst()) {
            const DeletionQueue::Deletion deletion = m_filesToDelete.first();
            QVariantMap entry{{ListingPathKey, deletion.path}};
            if (deletion.folder) {
                entry.insert(NSFileType, NSFileTypeDirectory);
            }
            deletions.append(entry);
        }
        deletionsHook()(deletions);
        for (const QVariant &deletion : std::as_const(deletions)) {
            m_filesToDelete.append(deletionOf(deletion.toMap()));
        }
    }
    // What the upload and the cleaning let go of goes back before the logs
    // go up, which would make the run's peak on top of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ApplicationAdditions::returnFreedMemoryToSystem();
            deleteNextFile();
        },
        Qt::QueuedConnection);
}

void BackupRun::chooseForDeletion(const QVariantMap &entry)
{
    m_task.setTotalFilesToDelete(m_task.totalFilesToDelete() + 1);
    m_filesToDelete.append(deletionOf(entry));
}

DeletionQueue::Deletion BackupRun::deletionOf(const QVariantMap &entry)
{
    return {entry.value(ListingPathKey).toString(), entry.value(NSFileType).toString() == NSFileTypeDirectory};
}

bool BackupRun::isToBeDeleted(const QVariantMap &entry)
{
    const int version = entry.value(QStringLiteral("version")).toInt();
    const int versions = entry.value(QStringLiteral("numberOfVersions")).toInt();
    const bool oldVersion =
        m_task.activateVersioning() ? version < versions + 1 - m_task.numberOfVersions() : version < versions;
    if (oldVersion) {
        return true;
    }
    if (!m_task.syncTaskAfterBackup()) {
        return false;
    }
    const QString localPath =
        TaskRemotePaths::pathForRemotePath(m_task, entry.value(QStringLiteral("path")).toString());
    // A stored name without a date has no age: it is never taken for old.
    const QDateTime date = entry.value(QStringLiteral("date")).toDateTime();
    // A file whose path the storage could not hold as it is (a name that is
    // no UTF-8, characters outside Latin-1) is stored under an altered path
    // that exists nowhere here: it was seen by this run's walk all the same.
    if (!date.isValid() || FileManagerAdditions::fileExistsAtPath(localPath) || m_lossyPathsSeen.contains(localPath) ||
        LocalVolumes::isOnMissingVolume(localPath, m_unmountedPoints) ||
        date.secsTo(Clock::now()) <= qint64(m_task.numberOfDays()) * 86400) {
        return false;
    }
    LogAdditions::addDetailLine(m_log, localized("File deleted when syncing", localPath));
    return true;
}

std::function<void(QVariantList &)> &BackupRun::deletionsHook()
{
    static std::function<void(QVariantList &)> hook;
    return hook;
}

void BackupRun::setDeletionsHook(std::function<void(QVariantList &)> hook)
{
    deletionsHook() = std::move(hook);
}

bool BackupRun::isUnderMissingPath(const QVariantMap &entry) const
{
    const QString localPath =
        TaskRemotePaths::pathForRemotePath(m_task, entry.value(QStringLiteral("path")).toString());
    return std::any_of(m_missingPaths.cbegin(), m_missingPaths.cend(), [&localPath](const QString &missing) {
        return localPath == missing || StringAdditions::isDescendantOfPath(localPath, missing);
    });
}

void BackupRun::deleteNextFile()
{
    // A lost connection may have ended the run before a step it had posted.
    if (connectionState() != 6 || !m_connection) {
        return;
    }
    updateProgress();
    if (m_filesToDelete.isEmpty()) {
        uploadLogs();
        return;
    }
    const DeletionQueue::Deletion entry = m_filesToDelete.first();
    const QString &path = entry.path;
    // A second wall behind the choice of what to delete: nothing outside the
    // task's own folder, whatever went wrong above.
    const QString taskFolder = TaskRemotePaths::remoteDirectoryForPath(m_task, QString());
    if (!DeletionBounds::isInsideFolder(path, taskFolder)) {
        LogAdditions::addDetailLine(
            m_log, localized("Refused to delete %1: it lies outside the task's folder %2.").arg(path, taskFolder));
        m_filesToDelete.removeFirst();
        ++m_deletionsEnded;
        deleteNextFile();
        return;
    }
    setAction(localized("Deleting", StringAdditions::extractFilename(StringAdditions::lastPathComponent(path))));
    if (entry.folder) {
        m_connection->deleteDirectory(path);
    } else {
        m_connection->deleteFile(path);
    }
}

void BackupRun::connectionDidDeletePath(NorviConnection *connection, const QString &path, const QString &error)
{
    if (connection != m_connection.get() || connectionState() != 6 || m_filesToDelete.isEmpty()) {
        return;
    }
    // Only what is gone counts as deleted; a refusal is said with its reason.
    if (error.isEmpty()) {
        m_task.setFilesDeleted(m_task.filesDeleted() + 1);
    } else {
        LogAdditions::addDetailLine(m_log, localized("Delete failed", path));
        LogAdditions::addDetailLine(m_log, error);
    }
    m_filesToDelete.removeFirst();
    ++m_deletionsEnded;
    deleteNextFile();
}

void BackupRun::updateProgress()
{
    if (connectionState() == 5) {
        const quint64 total = m_task.totalFilesSize();
        setProgress(total == 0 ? 80.0f : float(double(m_task.filesAnalysedSize()) / double(total) * 80.0));
    } else if (connectionState() == 6) {
        const int total = m_task.totalFilesToDelete();
        setProgress(total <= 0 ? 100.0f : float(80.0 + double(m_deletionsEnded) / double(total) * 20.0));
    }
}

void BackupRun::setConnection(std::shared_ptr<NorviConnection> connection)
{
    if (m_connection == connection) {
        return;
    }
    if (m_connection) {
        // A session let go of may still finish a transfer: not this run's progress.
        disconnect(m_connection.get(), &NorviConnection::bytesMovedChanged, this, &BackupRun::publishProgress);
    }
    m_connection = std::move(connection);
    if (m_connection) {
        connect(m_connection.get(), &NorviConnection::bytesMovedChanged, this, &BackupRun::publishProgress);
    }
    Q_EMIT connectionChanged();
}

void BackupRun::endRun(bool closeSession)
{
    m_analysisThread.request_stop();
    ++m_walkNumber;
    m_findings.reset();
    forgetUploadedArchive();
    removeKeyFile();
    if (m_prefetcher) {
        m_prefetcher->stop();
    }
    if (m_reconnectionTimer) {
        m_reconnectionTimer->stop();
    }
    if (m_connection) {
        m_connection->setDelegate(nullptr);
        if (closeSession) {
            m_connection->closeConnection();
        }
    }
    setConnection(nullptr);
    emitProgress();
    // Told on the next turn of the event loop: the receiver usually lets go
    // of the run, which must not happen under a call into the run.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT taskDidEnd(&m_task); }, Qt::QueuedConnection);
}

void BackupRun::setAction(const QString &action)
{
    if (m_action == action) {
        return;
    }
    m_action = action;
    Q_EMIT actionChanged();
    publishProgress();
}

void BackupRun::setProgress(float progress)
{
    if (m_progress == progress) {
        return;
    }
    m_progress = progress;
    Q_EMIT progressChanged();
    publishProgress();
}
