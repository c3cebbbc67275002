#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists held as QVariant:
//   dictionary -> QVariantMap, array -> QVariantList, string -> QString,
//   boolean -> bool, integer -> qint64 (quint64 above INT64_MAX),
//   real -> double, date -> QDateTime (UTC), data -> QByteArray.
namespace PropertyList {

// Reads an XML (version 1.0) or binary property list. Returns an invalid
// QVariant when the bytes are not a property list.
QVariant read(const QByteArray &bytes);

// Writes an XML 1.0 property list. A value of another type anywhere in it
// fails the whole: the result is empty and error says which value it was.
QByteArray writeXml(const QVariant &root, QString *error = nullptr);

// Reads a property-list file; an invalid QVariant when missing or unreadable.
QVariant readFile(const QString &path);

// Writes the XML form atomically (temporary file, then rename). With a
// non-zero mode the file gets those permissions before it replaces the old one.
// On failure the old file stays as it was and error says why.
bool writeFile(const QString &path, const QVariant &root, int permissionsMode = 0, QString *error = nullptr);

} // namespace PropertyList
