#pragma once

#include <QString>
#include <QStringConverter>

// Escaping of form values for URLs and request bodies.
namespace StringAdditions {

// The text's bytes in the given encoding with every byte outside the ASCII
// letters, digits and "-_.~" written as "%" and two upper-case hex digits, so
// that the value can stand anywhere in a query ("a b&c" gives "a%20b%26c").
// A null string when the text cannot be represented in the encoding.
QString URLEncodedStringUsingEncoding(const QString &string, QStringConverter::Encoding encoding);

// "+" becomes a space, then the percent escapes are decoded in the given
// encoding ("a+b%2Bc" gives "a b+c"). A null string when the decoded bytes are
// not valid in the encoding.
QString URLDecodedStringUsingEncoding(const QString &string, QStringConverter::Encoding encoding);

} // namespace StringAdditions
