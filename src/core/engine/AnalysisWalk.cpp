#include "AnalysisWalk.h"

#include "archives/FileManagerAdditions.h"
#include "engine/LocalVolumes.h"
#include "platform/StringAdditionsFileSystem.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"

#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entry names as the file system gives them, "." and ".." left out; none
// when the folder cannot be listed.
std::optional<QStringList> directoryContentsAtPath(const QString &path)
{
    DIR *directory = opendir(StringAdditions::fileSystemRepresentation(path).constData());
    if (!directory) {
        return std::nullopt;
    }
    QStringList names;
    while (const dirent *entry = readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(StringAdditions::stringWithFileSystemRepresentation(name));
        }
    }
    closedir(directory);
    return names;
}

} // namespace

AnalysisWalk::AnalysisWalk(Settings settings, Report report)
    : m_settings(std::move(settings)), m_report(std::move(report))
{
}

void AnalysisWalk::analyse(const std::stop_token &stop)
{
    for (const QString &path : std::as_const(m_settings.paths)) {
        // The empty folder of a disk that is not mounted holds none of its files.
        if (LocalVolumes::isOnMissingVolume(path)) {
            m_report({path, Outcome::Missing});
            continue;
        }
        analysePath(path, stop);
    }
}

bool AnalysisWalk::isFileValid(const QString &path, bool excludeFileExtensions,
                               const QStringList &fileExtensionsExcluded)
{
    if (!excludeFileExtensions) {
        return true;
    }
    // A leading dot starts a hidden name, not an extension.
    const QString name = StringAdditions::lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot <= 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension.isEmpty()) {
        return !fileExtensionsExcluded.contains(QStringLiteral("-"));
    }
    return !fileExtensionsExcluded.contains(extension) &&
           !fileExtensionsExcluded.contains(QLatin1Char('.') + extension);
}

void AnalysisWalk::analysePath(const QString &path, const std::stop_token &stop)
{
    if (stop.stop_requested()) {
        return;
    }
    const QByteArray localPath = StringAdditions::fileSystemRepresentation(path);
    struct stat status {
    };
    // stat follows symbolic links: a dangling one does not exist.
    if (stat(localPath.constData(), &status) != 0) {
        m_report({path, Outcome::Missing});
        return;
    }
    if (!FileManagerAdditions::isDirectoryAtPath(path)) {
        // Sockets, pipes and devices have no content to keep, and reading a
        // pipe would block the run.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            m_report({path, Outcome::Examined});
        } else if (!isFileValid(path, m_settings.excludeFileExtensions, m_settings.fileExtensionsExcluded)) {
            m_report({path, Outcome::Examined});
        } else if (access(localPath.constData(), R_OK) != 0) {
            m_report({path, Outcome::Unreadable});
        } else if (!StringAdditions::fitsStorageNameLimitWhenStored(StringAdditions::lastPathComponent(path),
                                                                    QStringLiteral("zip"))) {
            m_report({path, Outcome::NameTooLong, FileManagerAdditions::sizeOfItemAtPath(path)});
        } else {
            m_report({path, Outcome::Listed, FileManagerAdditions::sizeOfItemAtPath(path)});
        }
        return;
    }
    const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
    if (m_walkPath.contains(identity)) {
        m_report({path, Outcome::Examined});
        return;
    }
    const std::optional<QStringList> names = directoryContentsAtPath(path);
    // A folder that cannot be listed hides every file in it: as much a loss
    // as a file that cannot be read.
    m_report({path, names ? Outcome::Examined : Outcome::Unreadable});
    if (!names) {
        return;
    }
    m_walkPath.append(identity);
    analyseFolder(path, *names, stop);
    m_walkPath.removeLast();
}

void AnalysisWalk::analyseFolder(const QString &path, const QStringList &names, const std::stop_token &stop)
{
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        const QString child = StringAdditions::stringByAppendingPathComponent(path, name);
        struct stat status {
        };
        if (stat(StringAdditions::fileSystemRepresentation(child).constData(), &status) != 0 ||
            LocalVolumes::isSkippedInsideWalk(child, m_settings.homeDirectory)) {
            continue;
        }
        analysePath(child, stop);
    }
}
