/*
 * GoogleTest picks up these PrintTo overloads when printing failed values; byte arrays are
 * percent-encoded except for the listed punctuation, so control and non-ASCII bytes show as %XX.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <ostream>

// Readable GoogleTest failure messages for Qt values.
inline void PrintTo(const QString &string, std::ostream *os)
{
    *os << '"' << string.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << QString::fromLatin1(bytes.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}")).toStdString() << '"';
}

inline void PrintTo(const QDateTime &date, std::ostream *os)
{
    *os << date.toString(Qt::ISODateWithMs).toStdString();
}
