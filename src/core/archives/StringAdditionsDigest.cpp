/*
 * Hashes the text's UTF-8 bytes with libcrypto's MD5 and spells the digest in hexadecimal.
 */
#include "StringAdditionsDigest.h"

#include "archives/DataAdditions.h"
#include "archives/OpenSSLDigest.h"

namespace StringAdditions {

QString MD5(const QString &text)
{
    return DataAdditions::hexadecimalString(openSSLDigest(text.toUtf8(), EVP_md5()));
}

} // namespace StringAdditions
