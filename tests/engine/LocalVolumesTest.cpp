/*
 * Checks LocalVolumes' rules against the running system: which folders a walk skips, which volume
 * root a path falls under, what counts as a mount point, and when a path lies on a volume that is
 * away. Two tests mount a small tmpfs and skip when the process may not mount. The fstab tests
 * write their own mount tables, point LocalVolumes at them, and set the files back to empty lists
 * before leaving.
 */
#include "engine/LocalVolumes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Volume roots under /media and /run/media include the user's name, so the cases are built with
// the real one; it is empty when the user has no passwd entry.
QString userName()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

// The home folder and the top folders are skipped, but not folders inside them, their parents, or
// names that only share a prefix, such as /home/anne.
TEST(LocalVolumesTest, FoldersSkippedInsideAWalk)
{
    const QString home = u"/home/ann"_s;
    const QList<QPair<QString, bool>> cases{
        {u"/Volumes"_s, true},     {u"/media"_s, true},      {u"/run/media"_s, true},  {u"/mnt"_s, true},
        {u"/proc"_s, true},        {u"/sys"_s, true},        {u"/dev"_s, true},        {u"/run"_s, true},
        {u"/home/ann"_s, true},    {u"/home"_s, false},      {u"/home/anne"_s, false}, {u"/Volumes/Disk"_s, false},
        {u"/mediafiles"_s, false}, {u"/srv/media"_s, false}, {u"/usr"_s, false},
    };
    for (const auto &[path, skipped] : cases) {
        EXPECT_EQ(LocalVolumes::isSkippedInsideWalk(path, home), skipped) << qPrintable(path);
    }
}

TEST(LocalVolumesTest, VolumeRootOfAPath)
{
    const QString user = userName();
    ASSERT_FALSE(user.isEmpty());
    // An empty root means no volume: the bare top folders, paths under home, a lookalike such as
    // /mntx, and /run/user.
    const QList<QPair<QString, QString>> cases{
        {u"/Volumes/Disk/a/b.txt"_s, u"/Volumes/Disk"_s},
        {u"/Volumes/Disk"_s, u"/Volumes/Disk"_s},
        {u"/Volumes"_s, u""_s},
        {u"/media/"_s + user + u"/USB/a.txt"_s, u"/media/"_s + user + u"/USB"_s},
        {u"/run/media/"_s + user + u"/USB/a.txt"_s, u"/run/media/"_s + user + u"/USB"_s},
        {u"/media/cdrom/a.txt"_s, u"/media/cdrom"_s},
        {u"/mnt/backup/x/y"_s, u"/mnt/backup"_s},
        {u"/mnt"_s, u""_s},
        {u"/home/ann/a.txt"_s, u""_s},
        {u"/mntx/a.txt"_s, u""_s},
        {u"/run/user/1000/a"_s, u""_s},
    };
    for (const auto &[path, root] : cases) {
        EXPECT_EQ(LocalVolumes::volumeRootOfPath(path), root) << qPrintable(path);
    }
}

TEST(LocalVolumesTest, MountPoints)
{
    QTemporaryDir dir;
    // A trailing slash still counts as the mount point; a plain folder or a missing path does not.
    EXPECT_TRUE(LocalVolumes::isMountPoint(u"/"_s));
    EXPECT_TRUE(LocalVolumes::isMountPoint(u"/proc"_s));
    EXPECT_TRUE(LocalVolumes::isMountPoint(u"/proc/"_s));
    EXPECT_FALSE(LocalVolumes::isMountPoint(dir.path()));
    EXPECT_FALSE(LocalVolumes::isMountPoint(dir.path() + u"/missing"_s));
    EXPECT_FALSE(LocalVolumes::isMountPoint(u"/usr"_s));
}

// A disk is plugged in only while something is mounted at its root: the empty
// folder an unplugged disk leaves behind is a missing volume.
TEST(LocalVolumesTest, AVolumeIsPresentOnlyWhileMounted)
{
    EXPECT_FALSE(LocalVolumes::isOnMissingVolume(u"/home/ann/a.txt"_s));
    EXPECT_TRUE(LocalVolumes::isOnMissingVolume(u"/Volumes/NoSuchDisk/a.txt"_s));

    // The process id keeps runs that happen at the same time apart.
    const QString root = u"/mnt/norvi-engine-test-%1"_s.arg(getpid());
    ASSERT_TRUE(QDir().mkpath(root));
    // Before anything is mounted, the empty folder counts as an absent disk.
    EXPECT_TRUE(LocalVolumes::isOnMissingVolume(root + u"/a.txt"_s));
    // Without the right to mount, the folder is removed before the skip so none is left behind;
    // any other error fails the test.
    if (mount("none", root.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0) {
        const int error = errno;
        QDir().rmdir(root);
        if (error == EPERM) {
            GTEST_SKIP() << "mounting needs CAP_SYS_ADMIN";
        }
        FAIL() << std::strerror(error);
    }
    EXPECT_FALSE(LocalVolumes::isOnMissingVolume(root + u"/a.txt"_s));
    EXPECT_EQ(umount(root.toLocal8Bit().constData()), 0);
    // After unmounting, the same path counts as missing again.
    EXPECT_TRUE(LocalVolumes::isOnMissingVolume(root + u"/a.txt"_s));
    QDir().rmdir(root);
}

TEST(LocalVolumesTest, ListedMountPointsComeFromFstabAndMountUnits)
{
    QTemporaryDir dir;
    const QString fstab = dir.filePath(u"fstab"_s);
    const QString units = dir.filePath(u"units"_s);
    ASSERT_TRUE(QDir().mkpath(units));
    const auto write = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // The table mixes a comment, the root, a swap line with no point, an octal-escaped space and
    // stray whitespace; only /data, the unescaped NAS path and the noauto disk are expected back.
    ASSERT_TRUE(write(fstab, "# <file system> <mount point> <type>\n"
                             "UUID=1 /               ext4 defaults 0 1\n"
                             "UUID=2 /data           ext4 defaults 0 2\n"
                             "UUID=3 none            swap sw 0 0\n"
                             "nas:/x /srv/my\\040nas   nfs  defaults 0 0\n"
                             "\t UUID=4   /home/ann/disk  ext4 noauto 0 0  \n"));
    // The .mount unit's Where is expected after the fstab points, and the .service file's Where is
    // expected to be ignored.
    ASSERT_TRUE(write(units + u"/backup.mount"_s, "[Mount]\nWhat=/dev/sdb1\nWhere=/backup\nType=ext4\n"));
    ASSERT_TRUE(write(units + u"/other.service"_s, "[Service]\nWhere=/not-a-mount\n"));
    LocalVolumes::setMountTableFiles({fstab}, {units});
    const QStringList points = LocalVolumes::listedMountPoints();
    // Reset before checking, so a failed expectation cannot leave the test files in use.
    LocalVolumes::setMountTableFiles({}, {});
    EXPECT_EQ(points, (QStringList{u"/data"_s, u"/srv/my nas"_s, u"/home/ann/disk"_s, u"/backup"_s}));
}

// A disk the system mounts outside the usual places (listed in fstab) is away
// while its folder is not mounted, and there again once it is.
TEST(LocalVolumesTest, AListedMountPointIsMissingWhileNotMounted)
{
    QTemporaryDir dir;
    const QString point = dir.filePath(u"nas"_s);
    ASSERT_TRUE(QDir().mkpath(point));
    const QString fstab = dir.filePath(u"fstab"_s);
    {
        QFile file(fstab);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("tmpfs " + point.toLocal8Bit() + " tmpfs defaults 0 0\n");
    }
    // The unit folder does not exist, so only the fstab entry is listed.
    LocalVolumes::setMountTableFiles({fstab}, {dir.filePath(u"no-units"_s)});
    EXPECT_TRUE(LocalVolumes::isOnMissingVolume(point + u"/data/a.txt"_s));
    EXPECT_TRUE(LocalVolumes::isOnMissingVolume(point));
    // A sibling whose name merely starts with the point's name is not on it.
    EXPECT_FALSE(LocalVolumes::isOnMissingVolume(dir.filePath(u"nasty/a.txt"_s)));
    if (mount("none", point.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0) {
        LocalVolumes::setMountTableFiles({}, {});
        GTEST_SKIP() << "mounting needs CAP_SYS_ADMIN: " << std::strerror(errno);
    }
    EXPECT_FALSE(LocalVolumes::isOnMissingVolume(point + u"/data/a.txt"_s));
    // While the point is mounted, no listed point is reported as unmounted; after umount, exactly
    // this one is.
    EXPECT_TRUE(LocalVolumes::unmountedMountPoints().isEmpty());
    EXPECT_EQ(umount(point.toLocal8Bit().constData()), 0);
    EXPECT_EQ(LocalVolumes::unmountedMountPoints(), QStringList{point});
    LocalVolumes::setMountTableFiles({}, {});
}
