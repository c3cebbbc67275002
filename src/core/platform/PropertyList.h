#pragma once

#include <QByteArray>
#include <QVariant>

// Property lists held as QVariant:
//   dictionary -> QVariantMap, array -> QVariantList, string -> QString,
//   boolean -> bool, integer -> qint64 (quint64 above INT64_MAX),
//   real -> double, date -> QDateTime (UTC), data -> QByteArray.
namespace PropertyList {

// Reads an XML (version 1.0) or binary property list. Returns an invalid
// QVariant when the bytes are not a property list.
QVariant read(const QByteArray &bytes);

// Writes an XML 1.0 property list. Values of other types are left out.
QByteArray writeXml(const QVariant &root);

// Reads a property-list file; an invalid QVariant when missing or unreadable.
QVariant readFile(const QString &path);

// Writes the XML form atomically (temporary file, then rename). With a
// non-zero mode the file gets those permissions before it replaces the old one.
bool writeFile(const QString &path, const QVariant &root, int permissionsMode = 0);

} // namespace PropertyList
