#pragma once

#include <QString>
#include <QStringList>

// "/"-separated paths, local or on the storage. Runs of "/" count as one and
// a trailing "/" is dropped (the root "/" stays itself).
namespace StringAdditions {

// "/a/b" gives {"/", "a", "b"}; "a/b" gives {"a", "b"}.
QStringList pathComponents(const QString &path);
// "/a/b.txt" gives "b.txt"; "/" gives "/".
QString lastPathComponent(const QString &path);
// "/a/b.txt" gives "/a"; "/a" gives "/"; "a" gives "".
QString stringByDeletingLastPathComponent(const QString &path);
// "/a" and "b" give "/a/b"; "/a/" and "/b/" give "/a/b"; "" and "b" give "b".
QString stringByAppendingPathComponent(const QString &path, const QString &component);
// "/a/b.tar.gz" gives "/a/b.tar"; a leading dot starts no extension, so
// ".profile" stays as it is.
QString stringByDeletingPathExtension(const QString &path);

} // namespace StringAdditions
