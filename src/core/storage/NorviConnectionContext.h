#pragma once

#include <QString>

// The keys of a session's operation context (NorviConnection::currentContext())
// and the names of its actions.
namespace NorviConnectionContext {

inline const QString Action = QStringLiteral("action");
inline const QString File = QStringLiteral("file");
inline const QString TempFile = QStringLiteral("tempFile");
inline const QString RemoteFile = QStringLiteral("remoteFile");
inline const QString RemoteTempFile = QStringLiteral("remoteTempFile");
inline const QString RemoteDirectory = QStringLiteral("remoteDirectory");
inline const QString Size = QStringLiteral("size");
inline const QString StartDate = QStringLiteral("startDate");
inline const QString UploadedSize = QStringLiteral("uploadedSize");
inline const QString DownloadedSize = QStringLiteral("downloadedSize");
inline const QString Password = QStringLiteral("password");
inline const QString Recursively = QStringLiteral("recursively");
inline const QString UsingCache = QStringLiteral("usingCache");
// Of a recursive listing, the folders still to list; of a prefetch, how many.
inline const QString RemainingDirectories = QStringLiteral("remainingDirectories");
// The folder a restore was asked into: nothing is written outside it.
inline const QString RestoreFolder = QStringLiteral("restoreFolder");
// Kept across the PIN code retries of one restore: the user agreed to replace the file.
inline const QString OverwriteConfirmed = QStringLiteral("overwriteConfirmed");
// Folders an upload created on its way, and whether it replaced its target:
// both bound the retries when the storage misbehaves.
inline const QString CreatedDirectories = QStringLiteral("createdDirectories");
inline const QString ReplacedTarget = QStringLiteral("replacedTarget");
// Of an upload: the connection renames the file once uploaded without being asked again.
inline const QString RenameFollows = QStringLiteral("renameFollows");
// Of an upload: where the caller will most probably store its next file.
inline const QString NextRemoteFile = QStringLiteral("nextRemoteFile");

inline const QString Upload = QStringLiteral("upload");
inline const QString ZipAndUpload = QStringLiteral("zipAndUpload");
inline const QString Download = QStringLiteral("download");
inline const QString DownloadAndUnzip = QStringLiteral("downloadAndUnzip");
inline const QString Delete = QStringLiteral("delete");
inline const QString Fetch = QStringLiteral("fetch");
inline const QString Prefetch = QStringLiteral("prefetch");

} // namespace NorviConnectionContext
