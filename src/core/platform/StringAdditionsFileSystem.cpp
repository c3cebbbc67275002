/*
 * Converts file-system path bytes to text and back so that the round trip returns the same bytes.
 * Valid UTF-8 runs are decoded normally. Each byte that starts no valid sequence becomes one code
 * unit, EscapeBase plus that byte, and fileSystemRepresentation turns that unit back into the
 * byte.
 */
#include "StringAdditionsFileSystem.h"

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at the start of the bytes, 0 when
// there is none (overlong forms and surrogates count as invalid).
qsizetype validSequenceLength(const unsigned char *bytes, qsizetype available)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return 1;
    }
    qsizetype length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid: in "caf\xe9" the lead 0xE9 asks for 3 bytes with
    // only 1 left, so it becomes U+DCE9.
    if (available < length) {
        return 0;
    }
    for (qsizetype index = 1; index < length; ++index) {
        if ((bytes[index] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (bytes[index] & 0x3F);
    }
    // An encoded surrogate such as ED A0 80 fails here. Each of its three bytes is then escaped on
    // its own, because the continuation bytes that follow start no sequence.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Every byte below 0x80 is a valid sequence on its own, so escapes only ever fall in
// U+DC80..U+DCFF.
bool isEscapedByte(const QString &path, qsizetype index)
{
    const char16_t unit = path.at(index).unicode();
    // A low surrogate after a high one is half of a real character.
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF &&
           (index == 0 || !path.at(index - 1).isHighSurrogate());
}

} // namespace

namespace StringAdditions {

QString stringWithFileSystemRepresentation(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QString text;
    // Each byte yields at most one UTF-16 unit, so the size of the bytes is enough.
    text.reserve(bytes.size());
    qsizetype start = 0; // of the valid run not yet converted
    qsizetype index = 0;
    while (index < bytes.size()) {
        const qsizetype length = validSequenceLength(data + index, bytes.size() - index);
        if (length > 0) {
            index += length;
            continue;
        }
        // The valid run before the bad byte is decoded in one call.
        text += QString::fromUtf8(bytes.constData() + start, index - start);
        text += QChar(char16_t(EscapeBase + data[index]));
        start = ++index;
    }
    text += QString::fromUtf8(bytes.constData() + start, bytes.size() - start);
    return text;
}

QByteArray fileSystemRepresentation(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0;
    for (qsizetype index = 0; index < path.size(); ++index) {
        if (isEscapedByte(path, index)) {
            bytes += QStringView(path).mid(start, index - start).toUtf8();
            bytes += char(path.at(index).unicode() - EscapeBase);
            start = index + 1;
        }
    }
    bytes += QStringView(path).mid(start).toUtf8();
    return bytes;
}

} // namespace StringAdditions
