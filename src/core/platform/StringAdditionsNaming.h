#pragma once

#include <QDateTime>
#include <QString>

// Names of files on the storage. A stored name is
// "DATET" + date stamp + "-" + local file name + "." + extension; the date
// stamp is the bit pattern of the local file's modification date as a double
// count of days since 30 December 1899 00:00 UTC, in lower-case hex.
namespace StringAdditions {

// What the storage's names and folders are made of: ISO Latin-1.
bool isLatin1(const QString &string);
// The text with accents composed where they can be, then every character
// outside Latin-1 replaced by LossySubstitute.
QString lossyLatin1(const QString &string);
inline constexpr char16_t LossySubstitute = u'?';
// The longest name, in bytes as sent, that a folder or file of the storage
// may have.
inline constexpr qsizetype StorageNameLimit = 255;
// Whether a stored name (or a task's folder name) fits that limit once made
// Latin-1.
bool fitsStorageNameLimit(const QString &name);
// What an upload adds to the stored name until its content is complete.
inline const QString UploadSuffix = QStringLiteral(".temp");
// The longest name, in bytes, the storage is sent for a local file name:
// its stored name while it is uploaded under its longer temporary name.
qsizetype storedNameLengthWhileUploaded(const QString &name, const QString &extension);
// Whether that name fits the limit.
bool fitsStorageNameLimitWhenStored(const QString &name, const QString &extension);

// The stored name of a local file name (newlines trimmed from both ends,
// Latin-1 kept, see lossyLatin1) for its modification date and the
// extension ("zip" for packed files, "fic" for files stored as they are).
QString remoteFilenameWithDate(const QString &name, const QDateTime &date, const QString &extension);
// The local file name inside a stored name; a name without "DATET" and "-"
// is its own file name. Only the first "-" separates.
QString extractFilename(const QString &storedName);
// The date inside a stored name; null when there is none.
QDateTime extractDate(const QString &storedName);

// The date stamp of a date ("40e3b310c6bb5aa5" for 15 June 2010 12:34:56
// UTC); empty for a null date.
QString hexStringForDate(const QDateTime &date);
// The date of a stamp, to the nearest second, in UTC; null when the text does
// not start with a hex number or the number is no date.
QDateTime dateFromHexString(const QString &hexString);

// The path with its last component replaced by that component's file name.
QString replacingLastComponentByFilename(const QString &storedPath);
// True when the path lies below the other one, component by component; a
// path is not its own descendant.
bool isDescendantOfPath(const QString &path, const QString &ancestor);
// Every UTF-16 code unit as at least two lower-case hex digits ("AB" gives
// "4142").
QString hexString(const QString &string);

} // namespace StringAdditions
