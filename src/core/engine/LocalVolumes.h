#pragma once

#include <QString>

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

// True when the path lies under a volume root that is not there now: missing,
// or an empty mount-point folder of an unplugged disk. Files there must never
// be taken for deleted.
bool isOnMissingVolume(const QString &path);

} // namespace LocalVolumes
