/*
 * Decides whether a local path lies on a volume that is not there now. Mount points come from
 * fstab-style files and systemd mount units. Each is tested against /proc/self/mountinfo or,
 * without it, device numbers; a listed point not mounted marks everything under it missing. Paths
 * under the usual removable-media places are also missing when their volume root is absent or not
 * a mount point. The table files read are shared, mutex-guarded state that setMountTableFiles can
 * replace.
 */
#include "LocalVolumes.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Falls back to $USER when the password database has no entry for the user ID.
QString userName()
{
    if (const passwd *entry = getpwuid(getuid())) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return qEnvironmentVariable("USER");
}

// "/a/b/c" gives {"a", "b", "c"}; repeated separators count once.
QStringList componentsOfPath(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Mount points are written with octal escapes for blanks and backslashes.
QString unescapedMountPoint(const QByteArray &field)
{
    // Each backslash followed by three octal digits becomes that byte, so "\040" becomes a space.
    // A backslash without a valid code is kept as it is.
    QByteArray text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                text.append(char(code));
                i += 3;
                continue;
            }
        }
        text.append(field[i]);
    }
    return QString::fromLocal8Bit(text);
}

// The files listedMountPoints reads, shared by every caller, hence the mutex.
struct MountTableFiles {
    QMutex mutex;
    QStringList fstabFiles{QStringLiteral("/etc/fstab")};
    QStringList unitFolders{QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
                            QStringLiteral("/usr/lib/systemd/system"), QStringLiteral("/lib/systemd/system")};
};

MountTableFiles &mountTableFiles()
{
    static MountTableFiles files;
    return files;
}

QString cleanAbsolutePath(const QString &path)
{
    // "//a//b/" gives "/a/b", and an empty path gives "/".
    return QLatin1Char('/') + componentsOfPath(path).join(QLatin1Char('/'));
}

} // namespace

namespace LocalVolumes {

void setMountTableFiles(const QStringList &fstabFiles, const QStringList &mountUnitFolders)
{
    MountTableFiles &files = mountTableFiles();
    const QMutexLocker locker(&files.mutex);
    // A fresh default instance supplies the fallbacks, so an empty list restores the default
    // paths.
    const MountTableFiles defaults;
    files.fstabFiles = fstabFiles.isEmpty() ? defaults.fstabFiles : fstabFiles;
    files.unitFolders = mountUnitFolders.isEmpty() ? defaults.unitFolders : mountUnitFolders;
}

QStringList listedMountPoints()
{
    QStringList fstabFiles;
    QStringList unitFolders;
    {
        MountTableFiles &files = mountTableFiles();
        // Copied under the lock, so that the files are then read without holding it.
        const QMutexLocker locker(&files.mutex);
        fstabFiles = files.fstabFiles;
        unitFolders = files.unitFolders;
    }
    QStringList points;
    const auto add = [&points](const QString &point) {
        const QString clean = cleanAbsolutePath(point);
        // Relative points, the root itself and duplicates are skipped. The test uses the raw
        // point, while the list stores the cleaned one.
        if (point.startsWith(QLatin1Char('/')) && clean != QStringLiteral("/") && !points.contains(clean)) {
            points.append(clean);
        }
    };
    for (const QString &path : std::as_const(fstabFiles)) {
        QFile fstab(path);
        if (!fstab.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray &line : fstab.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // simplified() turns tabs and runs of blanks into single spaces, giving device, mount
            // point and type. Comment lines and swap entries are skipped.
            if (fields.size() >= 3 && !fields[0].startsWith('#') && fields[2] != "swap") {
                add(unescapedMountPoint(fields[1]));
            }
        }
    }
    for (const QString &folder : std::as_const(unitFolders)) {
        // Each *.mount unit's "Where=" line gives its mount point; unreadable units are skipped.
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.mount")}, QDir::Files)) {
            QFile unit(folder + QLatin1Char('/') + name);
            if (!unit.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray &line : unit.readAll().split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.startsWith("Where=")) {
                    add(QString::fromLocal8Bit(trimmed.mid(6).trimmed()));
                }
            }
        }
    }
    return points;
}

bool isSkippedInsideWalk(const QString &path, const QString &homeDirectory)
{
    static const QStringList skipped{QStringLiteral("/Volumes"), QStringLiteral("/media"), QStringLiteral("/run/media"),
                                     QStringLiteral("/mnt"),     QStringLiteral("/proc"),  QStringLiteral("/sys"),
                                     QStringLiteral("/dev"),     QStringLiteral("/run")};
    // Only exact matches count; paths below these folders are not matched.
    return path == homeDirectory || skipped.contains(path);
}

QString volumeRootOfPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    const QStringList components = componentsOfPath(path);
    const QString user = userName();
    // The most specific place first: /media/<user>/<disk> before /media/<disk>.
    const QList<QStringList> places{{QStringLiteral("Volumes")},
                                    {QStringLiteral("run"), QStringLiteral("media"), user},
                                    {QStringLiteral("media"), user},
                                    {QStringLiteral("media")},
                                    {QStringLiteral("mnt")}};
    for (const QStringList &place : places) {
        // The path needs one component more than the place, so "/media/u" alone is no root. With
        // user u, "/media/u/disk/f" gives "/media/u/disk", before the plain "/media" place would
        // give "/media/u".
        if (components.size() > place.size() && components.mid(0, place.size()) == place) {
            return QLatin1Char('/') + components.mid(0, place.size() + 1).join(QLatin1Char('/'));
        }
    }
    return QString();
}

bool isMountPoint(const QString &path)
{
    const QString cleanPath = QLatin1Char('/') + componentsOfPath(path).join(QLatin1Char('/'));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly)) {
        // Fields: id, parent id, major:minor, root, mount point, ... (read
        // whole: the file reports no size).
        const QList<QByteArray> lines = mounts.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            // The fifth field is the mount point, escaped like fstab entries.
            if (fields.size() > 4 && unescapedMountPoint(fields[4]) == cleanPath) {
                return true;
            }
        }
        // A readable table is final: a point not listed there is not mounted.
        return false;
    }
    // Without the mount table: another device than the parent's.
    struct stat folder {
    };
    struct stat parent {
    };
    const QByteArray local = cleanPath.toLocal8Bit();
    const QByteArray above = local + "/..";
    if (stat(local.constData(), &folder) != 0 || stat(above.constData(), &parent) != 0) {
        return false;
    }
    // The folder is a mount point when its device differs from its parent's, or when it is its own
    // parent, as "/" is.
    return folder.st_dev != parent.st_dev || folder.st_ino == parent.st_ino;
}

QStringList unmountedMountPoints()
{
    QStringList points = listedMountPoints();
    // The listed points minus those mounted now.
    points.removeIf([](const QString &point) { return isMountPoint(point); });
    return points;
}

bool isOnMissingVolume(const QString &path)
{
    // Reads the mount tables again on every call; the two-argument form takes a list already
    // built.
    return isOnMissingVolume(path, unmountedMountPoints());
}

bool isOnMissingVolume(const QString &path, const QStringList &unmountedPoints)
{
    const QString cleanPath = cleanAbsolutePath(path);
    // A disk the system mounts at a place of its own (/data, /srv/nas,
    // ~/nas) is as much away when it is not mounted.
    for (const QString &point : unmountedPoints) {
        // Matches the point itself or paths below it after a "/", so "/data" does not match
        // "/database".
        if (cleanPath == point || cleanPath.startsWith(point + QLatin1Char('/'))) {
            return true;
        }
    }
    const QString root = volumeRootOfPath(path);
    if (root.isEmpty()) {
        return false;
    }
    struct stat status {
    };
    // A root that is missing or not a folder means the volume is gone.
    if (stat(root.toLocal8Bit().constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return true;
    }
    // An existing folder that is not a mount point is a leftover, not the volume.
    return !isMountPoint(root);
}

} // namespace LocalVolumes
