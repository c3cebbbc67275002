/*
 * Runs uploads, downloads and deletions on the storage connection, reports each to the delegate
 * and closes it with operationDidFinish. An upload, plain or packed first on a worker thread, is
 * sent under the target name plus UploadSuffix and then renamed; a failed send may create the
 * missing folders and start again, and a rename refused because the target exists deletes that
 * target once and renames again. A download to unpack lands in the scratch folder and is restored
 * on a worker thread, which may ask whether to overwrite, and a wrong PIN code may be retried. All
 * steps share m_currentContext, whose Action tells the callbacks which operation a reply belongs
 * to, and where transferDidProgress keeps its byte counters.
 */
#include "NorviConnection.h"

#include "NorviConnectionContext.h"
#include "NorviConnectionDelegate.h"
#include "TransferQuestions.h"
#include "archives/FileManagerAdditions.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/PendingWork.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/StringAdditionsSizes.h"
#include "preferences/PreferencesManager.h"
#include "storage/RestoredItem.h"
#include "storage/RemotePaths.h"
#include "transfer/CKConnection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace NorviConnectionContext;

namespace {

QString orNull(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(null)") : text;
}

bool isUpload(const QVariantMap &context)
{
    const QString action = context.value(Action).toString();
    return action == Upload || action == ZipAndUpload;
}

// Packs the source with the archiver, and with the zip tool when the archiver fails.
std::optional<quint64> packFile(const QString &file, const QString &archive, const QString &password,
                                FailureKind *failure)
{
    // Runs on the worker thread of zipAndUploadFile; both tools use the compression level from the
    // preferences.
    const int level = PreferencesManager::sharedManager().compressionLevel();
    if (FileManagerAdditions::stuffFileAtPath(file, password, level, archive, failure)) {
        return FileManagerAdditions::sizeOfItemAtPath(archive);
    }
    qInfo().noquote() << QStringLiteral("Error stuffing file %1").arg(file);
    // The tool adds to an existing archive: what the archiver left must go.
    QFile::remove(archive);
    if (FileManagerAdditions::zipFileAtPath(file, password, level, archive)) {
        *failure = FailureKind::None;
        return FileManagerAdditions::sizeOfItemAtPath(archive);
    }
    qInfo().noquote() << QStringLiteral("Error zipping file %1").arg(file);
    return std::nullopt;
}

} // namespace

void NorviConnection::uploadFile(const QString &file, quint64 size, const QString &toFile, const QString &nextToFile)
{
    if (deferOperation([this, file, size, toFile, nextToFile] { uploadFile(file, size, toFile, nextToFile); })) {
        return;
    }
    // A size of 0 means unknown, and the progress then stays indeterminate.
    setProgressIsIndeterminate(size == 0);
    setProgress(0);
    // A plain upload sends the file itself, so TempFile and File are the same path; the remote
    // temporary name is the target plus UploadSuffix.
    m_currentContext = {{Action, Upload},
                        {File, file},
                        {TempFile, file},
                        {RemoteFile, toFile},
                        {RemoteTempFile, QString(toFile + StringAdditions::UploadSuffix)},
                        {NextRemoteFile, nextToFile},
                        {Size, size},
                        {StartDate, Clock::now()}};
    startUpload();
}

void NorviConnection::zipAndUploadFile(const QString &file, const QString &toFile, const QString &password,
                                       const QString &nextToFile)
{
    if (deferOperation(
            [this, file, toFile, password, nextToFile] { zipAndUploadFile(file, toFile, password, nextToFile); })) {
        return;
    }
    // For a system path no status is shown while packing.
    if (!isSystemPath(toFile)) {
        setStatus(localized("Zipping..."));
        setProgressIsIndeterminate(true);
    }
    m_currentContext = {{Action, ZipAndUpload},
                        {File, file},
                        {TempFile, QString(m_tempDirectory + QStringLiteral("/temp.zip"))},
                        {RemoteFile, toFile},
                        {RemoteTempFile, QString(toFile + StringAdditions::UploadSuffix)},
                        {NextRemoteFile, nextToFile}};
    if (!password.isEmpty()) {
        m_currentContext.insert(Password, password);
    }
    const QString archive = m_currentContext.value(TempFile).toString();
    // The worker holds the session through shared_from_this. BlockingQueuedConnection runs the
    // lambda on the session's thread and makes the worker wait, which keeps the by-reference
    // captures of failure and size valid until packingDidFinish has returned.
    PendingWork::startThread([session = shared_from_this(), file, archive, password] {
        FailureKind failure = FailureKind::None;
        const std::optional<quint64> size = packFile(file, archive, password, &failure);
        QMetaObject::invokeMethod(
            session.get(),
            [&] {
                session->m_packingFailure = failure;
                session->packingDidFinish(size);
            },
            Qt::BlockingQueuedConnection);
    });
}

void NorviConnection::packingDidFinish(std::optional<quint64> archiveSize)
{
    const QString remoteFile = m_currentContext.value(RemoteFile).toString();
    setStatus(QString());
    // For a system path progress stays indeterminate, and Size is left unset below, so
    // transferDidProgress shows no percentage.
    setProgressIsIndeterminate(isSystemPath(remoteFile));
    setProgress(0);
    if (!archiveSize) {
        // Example: LocalDiskFull gives the zipping message followed by the text about the scratch
        // folder's full disk; kinds without a text give the message alone, and the packing failure
        // kind is the one recorded.
        const QString reason = m_packingFailure == FailureKind::LocalDiskFull
                                   ? localized("the disk of the scratch folder %1 is full").arg(m_tempDirectory)
                               : m_packingFailure == FailureKind::LocalPermissionDenied
                                   ? localized("the file cannot be read")
                                   : QString();
        const QString message = localized("Error while zipping", m_currentContext.value(File).toString());
        finishUpload(reason.isEmpty() ? message : message + QStringLiteral(": ") + reason, m_packingFailure);
        return;
    }
    if (!isSystemPath(remoteFile)) {
        m_currentContext.insert(Size, *archiveSize);
    }
    // The clock restarts after packing, so the speed counts only the time spent sending.
    m_currentContext.insert(StartDate, Clock::now());
    startUpload();
}

void NorviConnection::startUpload()
{
    const QString file = m_currentContext.value(TempFile).toString();
    const QString remoteTempFile = m_currentContext.value(RemoteTempFile).toString();
    // The rename going with the upload spares the file a round through this thread.
    const QString next = m_currentContext.value(NextRemoteFile).toString();
    // uploadFileAndRename returns whether the connection will rename on its own; it gets the next
    // target's temporary name when the caller gave one. Otherwise a plain upload goes to the
    // temporary name and uploadDidFinish asks for the rename. startUpload runs again after each
    // folder created.
    const bool renameFollows =
        m_connection->uploadFileAndRename(file, remoteTempFile, m_currentContext.value(RemoteFile).toString(),
                                          next.isEmpty() ? QString() : next + StringAdditions::UploadSuffix);
    m_currentContext.insert(RenameFollows, renameFollows);
    if (!renameFollows) {
        m_connection->uploadFile(file, remoteTempFile, false);
    }
}

void NorviConnection::endTransfer()
{
    // A session being closed drops the connection once the transfer ends.
    if (m_closingConnection) {
        m_connection->disconnect();
    }
    // A known size ends at 100 percent with the status cleared; an unknown size only ends the
    // indeterminate progress.
    if (m_currentContext.value(Size).toULongLong() != 0) {
        setStatus(QString());
        setProgress(100);
    } else {
        setProgressIsIndeterminate(false);
    }
}

void NorviConnection::uploadDidFinish(const QString &remotePath, const QString &error)
{
    qInfo().noquote() << QStringLiteral("uploadDidFinish %1 %2").arg(remotePath, orNull(error));
    endTransfer();
    // Success keeps progress indeterminate until the rename is done; didRename then finishes the
    // upload.
    if (error.isEmpty()) {
        setProgressIsIndeterminate(true);
        if (!m_currentContext.value(RenameFollows).toBool()) {
            m_connection->rename(m_currentContext.value(RemoteTempFile).toString(),
                                 m_currentContext.value(RemoteFile).toString());
        }
        return;
    }
    // Nothing sent: the remote folder is taken to be missing. Each folder
    // created must bring the upload one step closer, so a storage that keeps
    // refusing it after as many creations as the path has folders is given up;
    // and a closing session does not go looking at all.
    const QString folder = StringAdditions::stringByDeletingLastPathComponent(remotePath);
    // UploadedSize is kept by transferDidProgress.
    const bool nothingSent = m_currentContext.value(UploadedSize).toULongLong() == 0;
    // A refusal, a full storage or a lost connection is no missing folder.
    const FailureKind kind = m_connection->failureKind();
    const bool folderMayBeMissing =
        kind == FailureKind::NoSuchFile || kind == FailureKind::Other || kind == FailureKind::None;
    if (nothingSent && folderMayBeMissing && !m_closingConnection &&
        m_currentContext.value(CreatedDirectories).toInt() < folder.count(u'/')) {
        m_connection->createDirectory(folder);
        return;
    }
    finishUpload(error);
}

void NorviConnection::didCreateDirectory(const QString &directory, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didCreateDirectory %1 %2").arg(directory, orNull(error));
    // Only an upload creates folders; a reply while any other action runs is ignored.
    if (!isUpload(m_currentContext)) {
        return;
    }
    // Each creation counts against the bound in uploadDidFinish, and the whole upload starts
    // again.
    if (error.isEmpty()) {
        cacheStoredEntry(directory, NSFileTypeDirectory, 0);
        m_currentContext.insert(CreatedDirectories, m_currentContext.value(CreatedDirectories).toInt() + 1);
        startUpload();
        return;
    }
    // A failed creation tries the parent instead, up to the root, without counting. Example with
    // /a and /a/b missing: /a/b fails, /a succeeds (count 1), the upload fails again and /a/b is
    // created (count 2), then the upload goes through.
    const QString parent = StringAdditions::stringByDeletingLastPathComponent(directory);
    if (!parent.isEmpty() && parent != QStringLiteral("/")) {
        m_connection->createDirectory(parent);
        return;
    }
    setProgressIsIndeterminate(false);
    finishUpload(error);
}

void NorviConnection::didRename(const QString &fromPath, const QString &toPath, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didRename %1 %2 %3").arg(fromPath, toPath, orNull(error));
    if (!isUpload(m_currentContext)) {
        return;
    }
    if (error.isEmpty()) {
        // The stored file enters the cache with Size: the caller's size for a plain upload, the
        // archive's for a packed one.
        cacheStoredEntry(toPath, NSFileTypeRegular, m_currentContext.value(Size).toULongLong());
        setProgressIsIndeterminate(false);
        finishUpload(QString());
        return;
    }
    // A file of that name is there already: it goes once the new one is complete.
    // Any other refusal leaves the stored file alone, since it may be the only
    // copy; should the rename fail again after the deletion, it is not for that reason.
    const bool targetExists = m_connection->failureKind() == FailureKind::AlreadyExists;
    // ReplacedTarget allows one deletion of the target per upload.
    if (!targetExists || m_currentContext.value(ReplacedTarget).toBool()) {
        setProgressIsIndeterminate(false);
        finishUpload(error);
        return;
    }
    m_currentContext.insert(ReplacedTarget, true);
    m_connection->deleteFile(m_currentContext.value(RemoteFile).toString());
}

void NorviConnection::didDeleteFile(const QString &path, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didDeleteFile %1 %2").arg(path, orNull(error));
    // During an upload a deletion is the removal of the target before renaming over it: success
    // renames again, failure ends the upload.
    if (isUpload(m_currentContext)) {
        if (error.isEmpty()) {
            m_connection->rename(m_currentContext.value(RemoteTempFile).toString(),
                                 m_currentContext.value(RemoteFile).toString());
            return;
        }
        setProgressIsIndeterminate(false);
        finishUpload(error);
        return;
    }
    // For a plain deletion only a successful one leaves the cache.
    if (error.isEmpty()) {
        uncacheDeletedPath(path);
    }
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidDeletePath(this, path, error);
    }
    operationDidFinish();
}

void NorviConnection::didDeleteDirectory(const QString &path, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didDeleteDirectory %1 %2").arg(path, orNull(error));
    // Unlike didDeleteFile, no Action is checked here.
    if (error.isEmpty()) {
        uncacheDeletedPath(path);
    }
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidDeletePath(this, path, error);
    }
    operationDidFinish();
}

void NorviConnection::finishUpload(const QString &error)
{
    // The failure kind comes from the connection, or is Other when there is none.
    finishUpload(error, m_connection ? m_connection->failureKind() : FailureKind::Other);
}

void NorviConnection::finishUpload(const QString &error, FailureKind failure)
{
    // m_failureKind is None after any success, whatever kind is passed.
    m_failureKind = error.isEmpty() ? FailureKind::None : failure;
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidUploadFile(this, m_currentContext.value(File).toString(), error);
    }
    operationDidFinish();
}

void NorviConnection::downloadFile(const QString &file, quint64 size, const QString &toDirectory)
{
    // The same deferral as the other operations, with the test reversed.
    if (!deferOperation([this, file, size, toDirectory] { downloadFile(file, size, toDirectory); })) {
        startDownload(file, size, toDirectory);
    }
}

void NorviConnection::startDownload(const QString &file, quint64 size, const QString &toDirectory)
{
    setProgressIsIndeterminate(size == 0);
    setProgress(0);
    // File is the local result: the remote file's last component inside toDirectory.
    m_currentContext = {{Action, Download},
                        {File, QString(toDirectory + u'/' + StringAdditions::lastPathComponent(file))},
                        {RemoteFile, file},
                        {Size, size},
                        {StartDate, Clock::now()}};
    m_connection->downloadFile(file, toDirectory, true);
}

void NorviConnection::downloadAndUnzipFile(const QString &file, quint64 size, const QString &toFile,
                                           const QString &insideFolder)
{
    if (deferOperation([this, file, size, toFile, insideFolder] { downloadAndUnzipFile(file, size, toFile, insideFolder); })) {
        return;
    }
    setProgressIsIndeterminate(size == 0);
    setProgress(0);
    // The archive lands in the scratch folder under its remote name; File is where the restored
    // file goes, and the password starts as the encryption key from the preferences, replaced by
    // any PIN code the user gives later.
    m_currentContext = {{Action, DownloadAndUnzip},
                        {File, toFile},
                        {RestoreFolder, insideFolder},
                        {TempFile, QString(m_tempDirectory + u'/' + StringAdditions::lastPathComponent(file))},
                        {RemoteFile, file},
                        {Password, PreferencesManager::sharedManager().encryptionKey()},
                        {Size, size},
                        {StartDate, Clock::now()}};
    m_connection->downloadFile(file, m_tempDirectory, true);
}

void NorviConnection::downloadDidFinish(const QString &remotePath, const QString &error)
{
    qInfo().noquote() << QStringLiteral("downloadDidFinish %1 %2").arg(remotePath, orNull(error));
    endTransfer();
    const QString action = m_currentContext.value(Action).toString();
    if (action == Download) {
        // While the account figures are refreshed, a system-path download belongs to that refresh
        // and goes to accountInformationFileDidDownload instead of the delegate.
        if (m_refreshingAccountInformation && isSystemPath(remotePath)) {
            accountInformationFileDidDownload(remotePath);
        } else {
            finishDownload(error);
        }
        return;
    }
    if (action != DownloadAndUnzip) {
        return;
    }
    if (!error.isEmpty()) {
        // A failed download leaves no partial archive in the scratch folder.
        QFile::remove(m_currentContext.value(TempFile).toString());
        finishDownload(error);
        return;
    }
    setStatus(localized("Unzipping..."));
    setProgressIsIndeterminate(true);
    startUnpacking();
}

void NorviConnection::startUnpacking()
{
    const QString file = m_currentContext.value(File).toString();
    const QString tempFile = m_currentContext.value(TempFile).toString();
    const QString root = m_currentContext.value(RestoreFolder).toString();
    const QString password = m_currentContext.value(Password).toString();
    const bool confirmed = m_currentContext.value(OverwriteConfirmed).toBool();
    PendingWork::startThread([session = shared_from_this(), file, tempFile, root, password, confirmed] {
        FailureKind failure = FailureKind::None;
        // The restore is confined to RestoreFolder, or to the target's own folder when none was
        // given; an invalid handle means the target's parent cannot be reached inside it, reported
        // as PermissionDenied.
        const FolderHandle parent =
            RestoredItem::containedParent(root.isEmpty() ? QFileInfo(file).absolutePath() : root, file);
        const QByteArray name = QFile::encodeName(QFileInfo(file).fileName());
        // No question is asked when the user agreed earlier or the name is not yet in the parent.
        bool overwrite = parent.isValid() && (confirmed || !parent.holds(name));
        if (!parent.isValid()) {
            failure = FailureKind::PermissionDenied;
        } else if (!overwrite) {
            // The question is asked on the session's thread while the worker waits. A refusal
            // leaves failure at None, so the download ends without error and nothing is written.
            QMetaObject::invokeMethod(
                session.get(), [&] { overwrite = session->askOverwrite(file); }, Qt::BlockingQueuedConnection);
        }
        if (overwrite) {
            failure = RestoredItem::restoreInto(parent, name, tempFile, password);
        }
        QMetaObject::invokeMethod(
            session.get(), [&] { session->unpackingDidFinish(failure); }, Qt::BlockingQueuedConnection);
    });
}

bool NorviConnection::askOverwrite(const QString &file)
{
    // No question can be asked once the session is released or has no questions object, and that
    // counts as a refusal.
    const bool overwrite = !m_released && m_questions && m_questions->askOverwrite(file);
    if (overwrite) {
        m_currentContext.insert(OverwriteConfirmed, true);
    }
    return overwrite;
}

void NorviConnection::unpackingDidFinish(FailureKind failure)
{
    const QString file = m_currentContext.value(File).toString();
    const QString tempFile = m_currentContext.value(TempFile).toString();
    // Another PIN code can only help an archive that refused this one.
    if (failure == FailureKind::WrongPassword) {
        const std::optional<QString> pinCode =
            !m_released && m_questions ? m_questions->askPinCode(file) : std::optional<QString>();
        // A new PIN code restarts the unpacking on the same downloaded archive, which is why it is
        // removed only below.
        if (pinCode) {
            m_currentContext.insert(Password, *pinCode);
            startUnpacking();
            return;
        }
    }
    QFile::remove(tempFile);
    setStatus(QString());
    setProgressIsIndeterminate(false);
    if (failure == FailureKind::None) {
        finishDownload(QString());
        return;
    }
    // Example: PermissionDenied adds the text about a symbolic link or file in place of a folder
    // to the unzipping message; kinds without a text give the message alone.
    const QString reason = failure == FailureKind::WrongPassword
                               ? localized("the file was packed with another PIN code")
                           : failure == FailureKind::PermissionDenied
                               ? localized("a symbolic link or a file stands where one of its folders should be")
                           : failure == FailureKind::LocalDiskFull ? localized("the disk is full")
                                                                   : QString();
    finishDownload(reason.isEmpty() ? localized("Error while unzipping", file)
                                    : localized("Error while unzipping", file) + QStringLiteral(": ") + reason,
                   failure);
}

void NorviConnection::finishDownload(const QString &error, FailureKind failure)
{
    m_failureKind = error.isEmpty() ? FailureKind::None : failure;
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidDownloadFile(this, m_currentContext.value(File).toString(), error);
    }
    operationDidFinish();
}

void NorviConnection::deleteFile(const QString &path)
{
    if (deferOperation([this, path] { deleteFile(path); })) {
        return;
    }
    setProgressIsIndeterminate(true);
    // The Delete action lets didDeleteFile tell this deletion from an upload's removal of its
    // target.
    m_currentContext = {{Action, Delete}, {RemoteFile, path}};
    m_connection->deleteFile(path);
}

void NorviConnection::deleteDirectory(const QString &path)
{
    if (deferOperation([this, path] { deleteDirectory(path); })) {
        return;
    }
    setProgressIsIndeterminate(true);
    m_currentContext = {{Action, Delete}, {RemoteDirectory, path}};
    m_connection->deleteDirectory(path);
}

quint64 NorviConnection::bytesMoved() const
{
    // The counter follows the action: UploadedSize for either kind of upload, DownloadedSize
    // otherwise.
    return m_currentContext.value(isUpload(m_currentContext) ? UploadedSize : DownloadedSize).toULongLong();
}

quint64 NorviConnection::bytesToMove() const
{
    // 0 when the size is unknown.
    return m_currentContext.value(Size).toULongLong();
}

void NorviConnection::transferDidProgress(const QString &movedKey, quint64 length)
{
    // Counted even without a known size: it tells a failure after some bytes
    // from one before anything was sent.
    const quint64 size = m_currentContext.value(Size).toULongLong();
    // The count is clamped to a known size, so the progress never passes 100.
    quint64 moved = m_currentContext.value(movedKey).toULongLong() + length;
    if (size != 0 && moved > size) {
        moved = size;
    }
    m_currentContext.insert(movedKey, moved);
    Q_EMIT bytesMovedChanged();
    if (size == 0) {
        return;
    }
    // Example: size 1000 and 900 moved after 3 s give 300 B/s, 0 s left once the 100 remaining
    // bytes are divided and truncated, and progress 90. With no time elapsed, speed and remaining
    // time are both 0.
    const double elapsed = m_currentContext.value(StartDate).toDateTime().msecsTo(Clock::now()) / 1000.0;
    const quint64 speed = elapsed > 0 ? quint64(double(moved) / elapsed) : 0;
    const quint64 remaining = speed != 0 ? quint64(double(size - moved) / double(speed)) : 0;
    setProgress(float(double(moved) / double(size) * 100.0));
    setStatus(QStringLiteral("%1 / %2 - %3 - %4 %5")
                  .arg(StringAdditions::byteSizeWithULongLong(moved, localized("B")),
                       StringAdditions::byteSizeWithULongLong(size, localized("B")),
                       StringAdditions::byteSizeWithULongLong(speed, localized("B/s")),
                       StringAdditions::timeWithULongLong(remaining), localized("remaining")));
}
