#pragma once

#include <QByteArray>

#include <openssl/evp.h>

// The digest of some bytes with one of libcrypto's hash functions; empty when
// libcrypto fails.
inline QByteArray openSSLDigest(const QByteArray &bytes, const EVP_MD *function)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &digestLength, function, nullptr) != 1) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(digest), qsizetype(digestLength));
}
