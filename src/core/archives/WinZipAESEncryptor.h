#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

// Encrypts one zip entry the WinZip AES-256 way: a random salt, keys from
// PBKDF2-HMAC-SHA1 (1000 rounds), AES in counter mode with a little-endian
// counter starting at 1, and the first 10 bytes of an HMAC-SHA1 over the
// encrypted bytes after the data. The counter blocks are enciphered many at a
// time, which lets libcrypto use the processor's AES instructions.
class WinZipAESEncryptor
{
public:
    static constexpr int SaltLength = 16;
    static constexpr int VerifierLength = 2;
    static constexpr int AuthenticationCodeLength = 10;
    // What an encrypted entry holds beyond its (compressed) data.
    static constexpr int Overhead = SaltLength + VerifierLength + AuthenticationCodeLength;

    // None when libcrypto cannot give random bytes, keys or contexts.
    static std::unique_ptr<WinZipAESEncryptor> withPassword(const QByteArray &password);

    // Salt and password verifier, written before the encrypted data.
    const QByteArray &header() const { return m_header; }

    // Encrypts in place and feeds the result to the authentication code.
    bool encrypt(unsigned char *data, size_t length);

    // The code that follows the encrypted data; the encryptor is spent after it.
    std::optional<QByteArray> authenticationCode();

private:
    struct CipherContextFree {
        void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
    };
    struct MacContextFree {
        void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
    };

    // 1024 counter blocks per call into libcrypto.
    static constexpr size_t KeystreamLength = 16 * 1024;

    WinZipAESEncryptor() = default;
    bool startContexts(const unsigned char *aesKey, const unsigned char *hmacKey);
    bool refillKeystream();

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> m_cipher;
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> m_mac;
    QByteArray m_header;
    quint64 m_counter = 0;
    std::array<unsigned char, KeystreamLength> m_counterBlocks{};
    std::array<unsigned char, KeystreamLength> m_keystream{};
    size_t m_keystreamUsed = KeystreamLength;
};
