#pragma once

#include <QString>
#include <QStringList>

// Where other disks show up on this machine. "/Volumes/<disk>" keeps its
// meaning, and the usual Linux mount places count too: the entries of
// /media/<user>, /run/media/<user>, /media and /mnt.
namespace LocalVolumes {

// True for the folders a walk never enters from a walked parent: the mount
// places above, the pseudo file systems (/proc, /sys, /dev, /run) and the home
// folder (walked only when named itself).
bool isSkippedInsideWalk(const QString &path, const QString &homeDirectory);

// The volume root a path lies under ("/media/ann/Disk" for
// "/media/ann/Disk/a/b.txt"), or an empty text for a path on the system disk.
QString volumeRootOfPath(const QString &path);

// True when something is mounted at the folder itself.
bool isMountPoint(const QString &path);

// The mount points the system is told to mount (in /etc/fstab, and as the
// Where= of systemd mount units), swap and the root left out.
QStringList listedMountPoints();

// True when the path lies under a volume root that is not there now
// (missing, or an empty mount-point folder of an unplugged disk), or under a
// listed mount point that is not mounted now. Files there must never be taken
// for deleted.
bool isOnMissingVolume(const QString &path);
// The same against the listed mount points found unmounted beforehand (see
// unmountedMountPoints), for many paths in a row.
bool isOnMissingVolume(const QString &path, const QStringList &unmountedPoints);
QStringList unmountedMountPoints();

// For tests: read the mount table from these files instead of /etc/fstab and
// the systemd unit folders. Empty lists go back to the system's.
void setMountTableFiles(const QStringList &fstabFiles, const QStringList &mountUnitFolders);

} // namespace LocalVolumes
