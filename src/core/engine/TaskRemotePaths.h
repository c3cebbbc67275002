#pragma once

#include <QString>

class Task;

// Where a task's files lie on the storage: below the backups folder, in a
// folder named after the task that mirrors the local folders.
namespace TaskRemotePaths {

// The remote folder of a local file; the task's own folder for a null path.
QString remoteDirectoryForPath(const Task &task, const QString &path);
// The remote folder of the files of a local folder (with or without its last
// "/"); the task's own folder for an empty one.
QString remoteDirectoryForFolder(const Task &task, const QString &folder);
// The local path that a stored file of the task stands for.
QString pathForRemotePath(const Task &task, const QString &remotePath);
// The local path a stored path of the backups folder stands for, with the
// task's name as its first component.
QString localPath(const QString &storedPath);

} // namespace TaskRemotePaths
