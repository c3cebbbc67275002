#include "TaskRemotePaths.h"

#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "storage/RemotePaths.h"
#include "tasks/Task.h"

#include <QDebug>

using namespace StringAdditions;

namespace {

// The task's folder as the storage holds it, in Latin-1.
QString storedTaskDirectory(const QString &taskName)
{
    return lossyLatin1(stringByAppendingPathComponent(MacRemoteDirectory, taskName));
}

} // namespace

namespace TaskRemotePaths {

QString remoteDirectoryForPath(const Task &task, const QString &path)
{
    return remoteDirectoryForFolder(task, stringByDeletingLastPathComponent(path));
}

QString remoteDirectoryForFolder(const Task &task, const QString &folder)
{
    const QString directory =
        stringByAppendingPathComponent(stringByAppendingPathComponent(MacRemoteDirectory, task.name()), folder);
    if (isLatin1(directory)) {
        return directory;
    }
    qInfo().noquote() << QStringLiteral("INFO : Converting unsupported ISO Latin 1 characters in %1").arg(directory);
    return lossyLatin1(directory);
}

QString pathForRemotePath(const Task &task, const QString &remotePath)
{
    // The folder is compared as it was stored, and only as whole components:
    // the task "Docs" does not own the files of the task "Docs 2".
    const QString taskDirectory = storedTaskDirectory(task.name());
    QString path = remotePath;
    if (path == taskDirectory || path.startsWith(taskDirectory + u'/')) {
        path.remove(0, taskDirectory.size());
    }
    return replacingLastComponentByFilename(path);
}

QString localPath(const QString &storedPath)
{
    const QString path = replacingLastComponentByFilename(storedPath);
    const QString backupsPrefix = MacRemoteDirectory + u'/';
    return path.startsWith(backupsPrefix) ? path.mid(backupsPrefix.size()) : path;
}

} // namespace TaskRemotePaths
