#pragma once

#include <QString>

// The last check before anything on the storage is deleted: whatever chose
// the path, a deletion goes ahead only for a path strictly inside the folder
// it belongs to (a task's stored folder for a run, the public folder for the
// explorer). It is a second wall: a bug above must not be able to reach
// another task's files or the account's own folders.
namespace DeletionBounds {

// True when the absolute path lies below the folder, component by component,
// and takes no detour: no ".", ".." or empty component anywhere in it.
bool isInsideFolder(const QString &remotePath, const QString &folder);

} // namespace DeletionBounds
