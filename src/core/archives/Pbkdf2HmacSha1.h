#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA1, as the WinZip AES format derives its keys. Every
// archive entry pays for its 1000 rounds, so each round hashes one block from
// the keyed hash states instead of keying the HMAC anew: two to three times
// as fast as libcrypto's generic PBKDF2, with the same bytes out.
namespace Pbkdf2HmacSha1 {

// Fills `length` bytes of keys; false when libcrypto fails.
bool derive(const QByteArray &password, const unsigned char *salt, int saltLength, int iterations,
            unsigned char *keys, int length);

} // namespace Pbkdf2HmacSha1
