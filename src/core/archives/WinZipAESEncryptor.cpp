/*
 * Derives the AES and HMAC keys from the password and a fresh salt, then encrypts in counter mode.
 * It enciphers batches of counter blocks with AES in ECB mode and XORs that keystream into the
 * data. Keystream left over from one encrypt call is used first by the next, so any split of the
 * data gives the same output. The HMAC runs over the encrypted bytes and is closed by
 * authenticationCode.
 */
#include "WinZipAESEncryptor.h"

#include "archives/Pbkdf2HmacSha1.h"

#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int KeyLength = 32;
constexpr int Iterations = 1000;
constexpr int BlockLength = 16;

// Eight bytes at a time: the byte loop alone took longer than the cipher.
void xorBytes(unsigned char *data, const unsigned char *keystream, size_t length)
{
    size_t i = 0;
    for (; i + sizeof(quint64) <= length; i += sizeof(quint64)) {
        quint64 word;
        quint64 key;
        std::memcpy(&word, data + i, sizeof(word));
        std::memcpy(&key, keystream + i, sizeof(key));
        word ^= key;
        std::memcpy(data + i, &word, sizeof(word));
    }
    for (; i < length; ++i) {
        data[i] ^= keystream[i];
    }
}

} // namespace

std::unique_ptr<WinZipAESEncryptor> WinZipAESEncryptor::withPassword(const QByteArray &password)
{
    std::unique_ptr<WinZipAESEncryptor> encryptor(new WinZipAESEncryptor);
    unsigned char salt[SaltLength];
    // AES key, then HMAC key, then the password verifier.
    unsigned char keys[2 * KeyLength + VerifierLength];
    if (RAND_bytes(salt, SaltLength) != 1 ||
        !Pbkdf2HmacSha1::derive(password, salt, SaltLength, Iterations, keys, int(sizeof(keys)))) {
        return nullptr;
    }
    // The header is the 16 salt bytes and the 2 verifier bytes that follow both keys in the
    // derived output, 18 bytes in all.
    encryptor->m_header = QByteArray(reinterpret_cast<const char *>(salt), SaltLength) +
                          QByteArray(reinterpret_cast<const char *>(keys + 2 * KeyLength), VerifierLength);

    const bool ready = encryptor->startContexts(keys, keys + KeyLength);
    OPENSSL_cleanse(keys, sizeof(keys));
    return ready ? std::move(encryptor) : nullptr;
}

bool WinZipAESEncryptor::startContexts(const unsigned char *aesKey, const unsigned char *hmacKey)
{
    m_cipher.reset(EVP_CIPHER_CTX_new());
    // ECB without padding enciphers each 16-byte counter block on its own, which is the block
    // function that counter mode needs.
    if (!m_cipher || EVP_EncryptInit_ex(m_cipher.get(), EVP_aes_256_ecb(), nullptr, aesKey, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_cipher.get(), 0) != 1) {
        return false;
    }
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (!hmac) {
        return false;
    }
    m_mac.reset(EVP_MAC_CTX_new(hmac));
    EVP_MAC_free(hmac);
    char digest[] = OSSL_DIGEST_NAME_SHA1;
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    return m_mac && EVP_MAC_init(m_mac.get(), hmacKey, KeyLength, parameters) == 1;
}

bool WinZipAESEncryptor::encrypt(unsigned char *data, size_t length)
{
    if (!m_cipher || !m_mac) {
        return false;
    }
    for (size_t done = 0; done < length;) {
        // m_keystreamUsed starts at KeystreamLength, so the first call refills before any byte is
        // used.
        if (m_keystreamUsed == KeystreamLength && !refillKeystream()) {
            return false;
        }
        const size_t slice = std::min(length - done, KeystreamLength - m_keystreamUsed);
        xorBytes(data + done, m_keystream.data() + m_keystreamUsed, slice);
        m_keystreamUsed += slice;
        done += slice;
    }
    // The MAC is fed the bytes after the XOR, so it covers the ciphertext.
    return EVP_MAC_update(m_mac.get(), data, length) == 1;
}

bool WinZipAESEncryptor::refillKeystream()
{
    // The counter fills the first 8 bytes of each block; the rest stays zero.
    for (size_t block = 0; block < KeystreamLength; block += BlockLength) {
        // The pre-increment makes the first block's counter 1. Each refill takes the next 1024
        // values, for example counters 1025 to 2048 on the second refill.
        const quint64 counter = qToLittleEndian(++m_counter);
        std::memcpy(m_counterBlocks.data() + block, &counter, sizeof(counter));
    }
    int written = 0;
    // Anything short of the full length is refused, because otherwise part of m_keystream would
    // still hold the previous batch.
    if (EVP_EncryptUpdate(m_cipher.get(), m_keystream.data(), &written, m_counterBlocks.data(), int(KeystreamLength)) !=
            1 ||
        written != int(KeystreamLength)) {
        return false;
    }
    m_keystreamUsed = 0;
    return true;
}

std::optional<QByteArray> WinZipAESEncryptor::authenticationCode()
{
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC-SHA1 gives 20 bytes, and only the first 10 are returned.
    if (!m_mac || EVP_MAC_final(m_mac.get(), code, &length, sizeof(code)) != 1 ||
        length < size_t(AuthenticationCodeLength)) {
        return std::nullopt;
    }
    // Dropping the MAC context makes every later encrypt and authenticationCode call fail.
    m_mac.reset();
    return QByteArray(reinterpret_cast<const char *>(code), AuthenticationCodeLength);
}
