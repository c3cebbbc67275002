#pragma once

#include <QString>
#include <QVariantMap>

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

// Whether an entry of a listing is a folder.
bool isFolder(const QVariantMap &entry);

// An upload's temporary name (".temp") or the scratch name "tempFile":
// never shown, as it is no stored file.
bool isTemporaryName(const QString &storedName);

} // namespace StoredNames
