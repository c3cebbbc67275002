#include "StringAdditionsURL.h"

#include <QByteArray>

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

namespace StringAdditions {

QString URLEncodedStringUsingEncoding(const QString &string, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(string);
    if (encoder.hasError()) {
        return QString();
    }
    // Escaping every reserved character at once gives the same text as the
    // usual URL escaping followed by the replacement of ";/?:@&=+$,!'()*", and
    // also covers "#", "[" and "]", which would otherwise cut a query short.
    return QString::fromLatin1(bytes.toPercentEncoding());
}

QString URLDecodedStringUsingEncoding(const QString &string, QStringConverter::Encoding encoding)
{
    // Only the escapes are bytes in the encoding; every other character is
    // kept as it stands. A "%" without two hex digits stays as it is.
    QString decoded;
    decoded.reserve(string.size());
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QByteArray escapedBytes;
    const auto flushEscapes = [&] {
        if (!escapedBytes.isEmpty()) {
            decoded += decoder.decode(escapedBytes);
            escapedBytes.clear();
        }
    };
    for (qsizetype i = 0; i < string.size(); ++i) {
        const QChar c = string.at(i);
        if (c == u'%' && i + 2 < string.size()) {
            const int high = hexDigitValue(string.at(i + 1));
            const int low = hexDigitValue(string.at(i + 2));
            if (high >= 0 && low >= 0) {
                escapedBytes.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        flushEscapes();
        decoded += c == u'+' ? QChar(u' ') : c;
    }
    flushEscapes();
    if (decoder.hasError()) {
        return QString();
    }
    return decoded;
}

} // namespace StringAdditions
