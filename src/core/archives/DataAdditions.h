#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Encodings of byte buffers: zlib streams, the password-protected "bkp"
// container and hexadecimal text. None of them throws; "none" is an empty
// optional, so an empty result stays distinguishable from a failure.
namespace DataAdditions {

// A complete zlib stream (RFC 1950) of the bytes at the given level (-1 to 9,
// as for zlib). None for empty input or a level zlib refuses.
std::optional<QByteArray> zlibDeflate(const QByteArray &data, int level);

// The bytes held in one complete zlib stream. None for empty input, a damaged
// stream or one that ends early.
std::optional<QByteArray> zlibInflate(const QByteArray &data);

// The "bkp" container: a random 16-byte IV, then AES-128-CBC (key: the first
// 16 bytes of SHA-1 of the password's UTF-8 bytes) of the data followed by
// zero bytes and the data's length as a big-endian 32-bit number, filled up to
// 16 * floor(n / 16) + 32 bytes. None when the data is too long for the length
// field or no random bytes can be had.
std::optional<QByteArray> dataEncryptedWithPassword(const QByteArray &data, const QString &password);

// The data held in a container; none when the container is malformed or the
// password does not fit (the zero bytes before the length are not zero).
std::optional<QByteArray> dataDecryptedWithPassword(const QByteArray &data, const QString &password);

// Lowercase hexadecimal digits, two per byte, no separators.
QString hexadecimalString(const QByteArray &data);

} // namespace DataAdditions
