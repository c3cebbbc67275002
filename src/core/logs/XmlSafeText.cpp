/*
 * Converts text to UTF-8 for XML logs, first checking each code point against the XML 1.0
 * character ranges.
 */
#include "XmlSafeText.h"

#include <QList>

namespace {

bool isXmlCharacter(char32_t c)
{
    // Below 0x20 only tab, line feed and carriage return pass; surrogates and 0xFFFE–0xFFFF fall
    // in the gaps between the ranges.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

namespace XmlSafeText {

QByteArray utf8(const QString &text)
{
    QList<uint> codePoints = text.toUcs4();
    for (uint &c : codePoints) {
        if (!isXmlCharacter(c)) {
            c = 0xFFFD;
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size()).toUtf8();
}

} // namespace XmlSafeText
