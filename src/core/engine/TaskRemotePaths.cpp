#include "tasks/Task.h"

#include "RemotePaths.h"
#include "StringAdditionsNaming.h"
#include "StringAdditionsPaths.h"

#include <QDebug>

using namespace StringAdditions;

namespace {

// The task's folder as the storage holds it, in Latin-1.
QString storedTaskDirectory(const QString &taskName)
{
    return lossyLatin1(stringByAppendingPathComponent(MacRemoteDirectory, taskName));
}

} // namespace

QString Task::remoteDirectoryForPath(const QString &path) const
{
    const QString directory = stringByAppendingPathComponent(stringByAppendingPathComponent(MacRemoteDirectory, name()),
                                                             stringByDeletingLastPathComponent(path));
    if (isLatin1(directory)) {
        return directory;
    }
    qInfo().noquote() << QStringLiteral("INFO : Converting unsupported ISO Latin 1 characters in %1").arg(directory);
    return lossyLatin1(directory);
}

QString Task::pathForRemotePath(const QString &remotePath) const
{
    // The folder is compared as it was stored, and only as whole components:
    // the task "Docs" does not own the files of the task "Docs 2".
    const QString taskDirectory = storedTaskDirectory(name());
    QString path = remotePath;
    if (path == taskDirectory || path.startsWith(taskDirectory + u'/')) {
        path.remove(0, taskDirectory.size());
    }
    return replacingLastComponentByFilename(path);
}
