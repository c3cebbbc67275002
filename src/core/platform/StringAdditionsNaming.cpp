/*
 * Builds and parses stored names, and measures names against the storage limit after the lossy
 * Latin-1 conversion. The date stamp is the bit pattern of a double day count from stampEpoch.
 * hexStringForDate writes the stamp, dateFromHexString reads it back, and extractFilename and
 * extractDate both find it through stampEnd.
 */
#include "StringAdditionsNaming.h"

#include "StringAdditionsPaths.h"

#include <QDebug>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

const QString StoredNamePrefix = QStringLiteral("DATET");

// Day 0 of the date stamps.
QDateTime stampEpoch()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    // Counts LF, VT, FF, CR, NEL and the line and paragraph separators; spaces and tabs are kept.
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmingNewlines(const QString &string)
{
    qsizetype start = 0;
    qsizetype end = string.size();
    while (start < end && isNewline(string.at(start))) {
        ++start;
    }
    while (end > start && isNewline(string.at(end - 1))) {
        --end;
    }
    return string.mid(start, end - start);
}

// The index of the "-" ending the stamp of a stored name, or -1.
qsizetype stampEnd(const QString &storedName)
{
    // The first '-' ends the stamp, since hex digits contain none; a name with the prefix but no
    // '-' gives -1.
    return storedName.startsWith(StoredNamePrefix) ? storedName.indexOf(u'-') : -1;
}

} // namespace

namespace StringAdditions {

bool isLatin1(const QString &string)
{
    return std::all_of(string.cbegin(), string.cend(), [](QChar c) { return c.unicode() <= 0xff; });
}

QString lossyLatin1(const QString &string)
{
    // Decomposed accents (as some systems write file names) are still Latin-1
    // once composed.
    const QString composed = string.normalized(QString::NormalizationForm_C);
    QString converted;
    converted.reserve(composed.size());
    // toUcs4 joins surrogate pairs, so a character outside the BMP becomes one substitute, not
    // two.
    for (const char32_t character : composed.toUcs4()) {
        converted += character <= 0xff ? QChar(char16_t(character)) : QChar(LossySubstitute);
    }
    return converted;
}

bool fitsStorageNameLimit(const QString &name)
{
    // Counted as UTF-8, so each Latin-1 character from 0x80 up costs two bytes.
    return lossyLatin1(name).toUtf8().size() <= StorageNameLimit;
}

qsizetype storedNameLengthWhileUploaded(const QString &name, const QString &extension)
{
    // Every date after 1900 makes a stamp of 16 digits.
    const QString stored =
        StoredNamePrefix + QString(16, u'0') + u'-' + trimmingNewlines(name) + u'.' + extension + UploadSuffix;
    return lossyLatin1(stored).toUtf8().size();
}

bool fitsStorageNameLimitWhenStored(const QString &name, const QString &extension)
{
    return storedNameLengthWhileUploaded(name, extension) <= StorageNameLimit;
}

QString remoteFilenameWithDate(const QString &name, const QDateTime &date, const QString &extension)
{
    QString cleaned = trimmingNewlines(name);
    if (!isLatin1(cleaned)) {
        const QString converted = lossyLatin1(cleaned);
        qInfo().noquote() << QStringLiteral("INFO : Converting unsupported ISO Latin 1 characters in %1 => %2")
                                 .arg(cleaned, converted);
        cleaned = converted;
    }
    // A null date gives an empty stamp, and extractDate of such a name is null.
    return StoredNamePrefix + hexStringForDate(date) + u'-' + cleaned + u'.' + extension;
}

QString extractFilename(const QString &storedName)
{
    const qsizetype end = stampEnd(storedName);
    if (end < 0) {
        return storedName;
    }
    // Everything after the first '-' is kept, so a '-' inside the local name survives.
    return stringByDeletingPathExtension(storedName.mid(end + 1));
}

QDateTime extractDate(const QString &storedName)
{
    const qsizetype end = stampEnd(storedName);
    if (end < 0) {
        return QDateTime();
    }
    return dateFromHexString(storedName.mid(StoredNamePrefix.size(), end - StoredNamePrefix.size()));
}

QString hexStringForDate(const QDateTime &date)
{
    if (!date.isValid()) {
        return QString();
    }
    const qint64 milliseconds = stampEpoch().msecsTo(date);
    // One day after the epoch gives days 1.0, whose bits print as "3ff0000000000000"; half a day
    // gives "3fe0000000000000".
    const double days = double(milliseconds) / 1000.0 / 86400.0;
    return QString::number(std::bit_cast<quint64>(days), 16);
}

QDateTime dateFromHexString(const QString &hexString)
{
    // Read like "%llx": the leading hex digits, whatever follows.
    qsizetype length = 0;
    // Scanning stops at 17 digits, which the check below refuses, so more than 16 digits is no
    // stamp.
    while (length < hexString.size() && length <= 16 && isHexDigit(hexString.at(length))) {
        ++length;
    }
    bool ok = false;
    const quint64 bits = hexString.left(length).toULongLong(&ok, 16);
    if (length == 0 || length > 16 || !ok) {
        return QDateTime();
    }
    const double days = std::bit_cast<double>(bits);
    // Beyond some hundred thousand years no date can be built.
    if (!std::isfinite(days) || std::fabs(days) > 1e8) {
        return QDateTime();
    }
    // floor keeps negative days right: -0.25 gives -1 whole day plus 64800 seconds, 18:00 on the
    // day before the epoch.
    const double wholeDays = std::floor(days);
    // Rounding can give 86400 seconds, which addSecs carries into the next day.
    const double seconds = std::round((days - wholeDays) * 86400.0);
    return stampEpoch().addSecs(qint64(wholeDays) * 86400 + qint64(seconds));
}

QString replacingLastComponentByFilename(const QString &storedPath)
{
    return stringByAppendingPathComponent(stringByDeletingLastPathComponent(storedPath),
                                          extractFilename(lastPathComponent(storedPath)));
}

bool isDescendantOfPath(const QString &path, const QString &ancestor)
{
    const QStringList components = pathComponents(path);
    const QStringList ancestorComponents = pathComponents(ancestor);
    // Needs strictly more components and a matching prefix of whole components, so a path is never
    // its own descendant.
    return components.size() > ancestorComponents.size() &&
           std::equal(ancestorComponents.cbegin(), ancestorComponents.cend(), components.cbegin());
}

QString hexString(const QString &string)
{
    QString hex;
    hex.reserve(string.size() * 2);
    for (const QChar c : string) {
        // Units above 0xFF give three or four digits, e.g. U+20AC gives "20ac", so the width per
        // unit is not fixed.
        hex += QString::number(c.unicode(), 16).rightJustified(2, u'0');
    }
    return hex;
}

} // namespace StringAdditions
