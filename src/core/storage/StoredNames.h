#pragma once

#include <QString>

// How stored files and folders are named to people: the four special folders
// of a task under their localised names, the public folder under its label,
// and stored files under their plain names.
namespace StoredNames {

// The name of a listing entry as people see it: "0spec__photos__box" becomes
// the localised "PhotosFolder"; any other name stays as it is.
QString displayName(const QString &name);

// The path as the explorer shows it: the account and backups folders left
// out, the public folder and the special folders under their localised names,
// and the last component as the plain file name of its stored name.
QString displayPath(const QString &remotePath);

} // namespace StoredNames
