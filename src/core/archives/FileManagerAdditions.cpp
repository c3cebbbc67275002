#include "FileManagerAdditions.h"

#include "platform/StringAdditionsFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

#include <fts.h>
#include <sys/stat.h>

namespace {

// Runs a tool to its end; the tools' chatter is of no use to anyone here.
bool runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

namespace FileManagerAdditions {

bool zipFileAtPath(const QString &path, const QString &password, int compressionLevel, const QString &toPath)
{
    const QFileInfo source(QDir::cleanPath(path));
    QStringList arguments{QStringLiteral("-%1").arg(compressionLevel), QStringLiteral("-r")};
    // The tool refuses "-P" with an empty password; without one it simply
    // writes plain entries.
    if (!password.isEmpty()) {
        arguments << QStringLiteral("-P") << password;
    }
    arguments << toPath << source.fileName();
    return runTool(QStringLiteral("/usr/bin/zip"), arguments, source.absolutePath());
}

bool unzipFileAtPath(const QString &path, const QString &password, const QString &inDirectory)
{
    return runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-o"), QStringLiteral("-P"), password, path},
                   inDirectory.isEmpty() ? QFileInfo(path).absolutePath() : inDirectory);
}

quint64 sizeOfItemAtPath(const QString &path)
{
    struct stat status;
    if (::stat(StringAdditions::fileSystemRepresentation(path).constData(), &status) != 0) {
        return 0;
    }
    return S_ISDIR(status.st_mode) ? sizeOfDirectoryRef(path) : quint64(status.st_size);
}

quint64 sizeOfDirectoryRef(const QString &directoryPath)
{
    QByteArray root = StringAdditions::fileSystemRepresentation(directoryPath);
    char *roots[] = {root.data(), nullptr};
    // Physical walk: links below the folder are counted, never followed; the
    // folder itself may be reached through a link.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!walk) {
        return 0;
    }
    quint64 total = 0;
    while (const FTSENT *entry = ::fts_read(walk)) {
        if (entry->fts_level == FTS_ROOTLEVEL && entry->fts_info != FTS_D) {
            break; // not a folder, or not readable
        }
        switch (entry->fts_info) {
        case FTS_F:
        case FTS_SL:
        case FTS_SLNONE:
        case FTS_DEFAULT:
            total += quint64(entry->fts_statp->st_size);
            break;
        default:
            // Folders add nothing of their own; unreadable ones are passed over.
            break;
        }
    }
    ::fts_close(walk);
    return total;
}

bool fileExistsAtPath(const QString &path)
{
    struct stat status;
    return ::stat(StringAdditions::fileSystemRepresentation(path).constData(), &status) == 0;
}

QDateTime modificationDateOfItemAtPath(const QString &path)
{
    struct stat status;
    if (::stat(StringAdditions::fileSystemRepresentation(path).constData(), &status) != 0) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

bool isDirectoryAtPath(const QString &path)
{
    const QByteArray localPath = StringAdditions::fileSystemRepresentation(path);
    struct stat status;
    if (::stat(localPath.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    // The package test goes by the name the link leads to.
    QString target = path;
    if (::lstat(localPath.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char *resolved = ::realpath(localPath.constData(), nullptr)) {
            target = StringAdditions::stringWithFileSystemRepresentation(resolved);
            ::free(resolved);
        }
    }
    const QString suffix = QFileInfo(target).suffix();
    // Packages are shown and handled as one file.
    return suffix != QLatin1String("app") && suffix != QLatin1String("bundle") && suffix != QLatin1String("framework");
}

} // namespace FileManagerAdditions
