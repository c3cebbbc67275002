#pragma once

#include <QString>

// The short texts of sizes and durations that the user sees. The numbers are
// always written without a locale: the decimal separator is a full stop.
namespace StringAdditions {

// "512 B", "12 KB", "1.5 MB", "2.0 GB": the unit follows the size letter.
QString byteSizeWithULongLong(quint64 size, const QString &unit);
// As above with the localized "B".
QString byteSizeWithULongLong(quint64 size);

// "1 hour 2 minutes 0 second": hours and minutes only when not zero.
QString timeWithULongLong(quint64 seconds);

// "hh:mm:ss" of a number of seconds; hours may take more than two digits.
QString durationWithTimeInterval(double interval);

} // namespace StringAdditions
