// The one-shot SHA-1 functions of libcrypto are deprecated in favour of its
// generic digest contexts, whose copies cost more than the hashing of the
// 20-byte blocks here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Pbkdf2HmacSha1.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int BlockLength = SHA_CBLOCK;

// HMAC(key, message) = H(key ^ opad, H(key ^ ipad, message)): the two keyed
// states are hashed once and copied for every round.
struct KeyedStates {
    SHA_CTX inner;
    SHA_CTX outer;
};

bool keyedStates(const QByteArray &password, KeyedStates &states)
{
    std::array<unsigned char, BlockLength> key{};
    if (password.size() > BlockLength) {
        SHA1(reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()), key.data());
    } else {
        std::memcpy(key.data(), password.constData(), size_t(password.size()));
    }
    std::array<unsigned char, BlockLength> innerPad;
    std::array<unsigned char, BlockLength> outerPad;
    for (int i = 0; i < BlockLength; ++i) {
        innerPad[i] = key[i] ^ 0x36;
        outerPad[i] = key[i] ^ 0x5c;
    }
    const bool ready = SHA1_Init(&states.inner) == 1 && SHA1_Update(&states.inner, innerPad.data(), BlockLength) == 1 &&
                       SHA1_Init(&states.outer) == 1 && SHA1_Update(&states.outer, outerPad.data(), BlockLength) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(innerPad.data(), innerPad.size());
    OPENSSL_cleanse(outerPad.data(), outerPad.size());
    return ready;
}

// The outer half of an HMAC over the inner digest, in place.
bool finishHmac(const KeyedStates &states, SHA_CTX &context, unsigned char *digest)
{
    if (SHA1_Final(digest, &context) != 1) {
        return false;
    }
    context = states.outer;
    return SHA1_Update(&context, digest, SHA_DIGEST_LENGTH) == 1 && SHA1_Final(digest, &context) == 1;
}

void putDigest(const SHA_CTX &context, unsigned char *digest)
{
    for (const unsigned int word : {context.h0, context.h1, context.h2, context.h3, context.h4}) {
        *digest++ = quint8(word >> 24);
        *digest++ = quint8(word >> 16);
        *digest++ = quint8(word >> 8);
        *digest++ = quint8(word);
    }
}

// A round hashes one digest after a keyed block: that is one more block,
// the digest and its fixed padding, hashed straight from the keyed state.
void hmacOfDigest(const KeyedStates &states, unsigned char *block)
{
    SHA_CTX context = states.inner;
    SHA1_Transform(&context, block);
    putDigest(context, block);
    context = states.outer;
    SHA1_Transform(&context, block);
    putDigest(context, block);
}

} // namespace

namespace Pbkdf2HmacSha1 {

bool derive(const QByteArray &password, const unsigned char *salt, int saltLength, int iterations,
            unsigned char *keys, int length)
{
    KeyedStates states;
    if (iterations < 1 || length < 0 || !keyedStates(password, states)) {
        return false;
    }
    // The digest of each round, then the padding of a message of one keyed
    // block and a digest: 0x80, zeros, and its length in bits.
    std::array<unsigned char, BlockLength> block{};
    block[SHA_DIGEST_LENGTH] = 0x80;
    constexpr int MessageBits = (BlockLength + SHA_DIGEST_LENGTH) * 8;
    block[BlockLength - 2] = quint8(MessageBits >> 8);
    block[BlockLength - 1] = quint8(MessageBits);
    unsigned char sum[SHA_DIGEST_LENGTH];
    bool derived = true;
    for (quint32 index = 1; derived && length > 0; ++index) {
        const unsigned char number[4] = {quint8(index >> 24), quint8(index >> 16), quint8(index >> 8), quint8(index)};
        SHA_CTX context = states.inner;
        derived = SHA1_Update(&context, salt, size_t(saltLength)) == 1 && SHA1_Update(&context, number, 4) == 1 &&
                  finishHmac(states, context, block.data());
        std::memcpy(sum, block.data(), SHA_DIGEST_LENGTH);
        for (int round = 1; derived && round < iterations; ++round) {
            hmacOfDigest(states, block.data());
            for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
                sum[i] ^= block[i];
            }
        }
        const int taken = std::min(length, SHA_DIGEST_LENGTH);
        std::memcpy(keys, sum, size_t(taken));
        keys += taken;
        length -= taken;
    }
    OPENSSL_cleanse(&states, sizeof(states));
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(sum, sizeof(sum));
    return derived;
}

} // namespace Pbkdf2HmacSha1
