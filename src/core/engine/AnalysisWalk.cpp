/*
 * Walks a run's paths depth first and reports each one through the report function as Missing,
 * Examined, Unreadable or Listed with its size. analyse hands every top path to analysePath, which
 * sorts a path by its stat result and, for a folder, goes down into it through analyseFolder.
 * m_walkPath holds the device and inode of the folders on the current branch: each is pushed
 * before its descent and popped after it.
 */
#include "AnalysisWalk.h"

#include "archives/FileManagerAdditions.h"
#include "engine/LocalVolumes.h"
#include "platform/StringAdditionsPaths.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entry names as the file system gives them, "." and ".." left out.
QStringList directoryContentsAtPath(const QString &path)
{
    QStringList names;
    DIR *directory = opendir(QFile::encodeName(path).constData());
    // A folder that cannot be opened yields an empty list, so it is walked as if it were empty.
    if (!directory) {
        return names;
    }
    while (const dirent *entry = readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(QFile::decodeName(name));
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
    // For "Photo.JPG" the dot is at 5 and the extension is "jpg". For ".profile" (dot at 0) or
    // "notes." (nothing after the dot) the extension is empty and falls under "-".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot <= 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension.isEmpty()) {
        return !fileExtensionsExcluded.contains(QStringLiteral("-"));
    }
    // Both spellings work in the list: "jpg" and ".jpg" each exclude "Photo.JPG".
    return !fileExtensionsExcluded.contains(extension) &&
           !fileExtensionsExcluded.contains(QLatin1Char('.') + extension);
}

void AnalysisWalk::analysePath(const QString &path, const std::stop_token &stop)
{
    // Checked on entering every path, so a stop ends the walk before the next file or folder;
    // findings already reported stay.
    if (stop.stop_requested()) {
        return;
    }
    const QByteArray localPath = QFile::encodeName(path);
    struct stat status {
    };
    // stat follows symbolic links: a dangling one does not exist.
    if (stat(localPath.constData(), &status) != 0) {
        m_report({path, Outcome::Missing});
        return;
    }
    // A directory that isDirectoryAtPath does not take for a folder passes the S_ISDIR test below
    // and is listed whole, with the size sizeOfItemAtPath gives.
    if (!FileManagerAdditions::isDirectoryAtPath(path)) {
        // Sockets, pipes and devices have no content to keep, and reading a
        // pipe would block the run.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            m_report({path, Outcome::Examined});
        } else if (!isFileValid(path, m_settings.excludeFileExtensions, m_settings.fileExtensionsExcluded)) {
            m_report({path, Outcome::Examined});
        } else if (access(localPath.constData(), R_OK) != 0) {
            m_report({path, Outcome::Unreadable});
        } else {
            m_report({path, Outcome::Listed, FileManagerAdditions::sizeOfItemAtPath(path)});
        }
        return;
    }
    m_report({path, Outcome::Examined});
    const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
    // Only the current branch is held, so a loop back to an ancestor is cut off, while one folder
    // reached through links on two branches is walked once per branch.
    if (m_walkPath.contains(identity)) {
        return;
    }
    m_walkPath.append(identity);
    analyseFolder(path, stop);
    m_walkPath.removeLast();
}

void AnalysisWalk::analyseFolder(const QString &path, const std::stop_token &stop)
{
    const QStringList names = directoryContentsAtPath(path);
    for (const QString &name : names) {
        // Dot names are left out only inside folders; a top path of the settings is walked
        // whatever its name.
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        const QString child = StringAdditions::stringByAppendingPathComponent(path, name);
        struct stat status {
        };
        // Unlike a top path, a child that cannot be stat'd, such as a dangling link, is passed
        // over without any finding.
        if (stat(QFile::encodeName(child).constData(), &status) != 0 ||
            LocalVolumes::isSkippedInsideWalk(child, m_settings.homeDirectory)) {
            continue;
        }
        analysePath(child, stop);
    }
}
