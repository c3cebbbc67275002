/*
 * Checks Pbkdf2HmacSha1::derive against a table of known passwords, salts, round counts and
 * outputs, and checks that it refuses zero rounds. In each case the expected hex sets how many
 * bytes derive is asked for. The comparison is made on hex text, so a failure prints both sides
 * readably.
 */
#include "archives/Pbkdf2HmacSha1.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One reference derivation. The name labels a failure, and the length of expectedHex decides how
// many output bytes derive must produce.
struct KeysCase {
    const char *name;
    QByteArray password;
    QByteArray salt;
    int iterations;
    QByteArray expectedHex;
};

// The first five are RFC 6070's; the others, with a password of a whole hash
// block, one longer than a block (hashed first) and an empty one, come from
// Python's hashlib.pbkdf2_hmac, the length and rounds of a zip entry's keys.
const std::vector<KeysCase> &keysCases()
{
    // This is a function-local static, so it is built on the first call and reused after that.
    static const std::vector<KeysCase> cases{
        {"one round", "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"two rounds", "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"4096 rounds", "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"two blocks of keys", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"zero bytes", QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
        {"password of one block", QByteArray(64, 'x'), "NaCl-salt-16byte", 3,
         "5317236aec61740de6b6750fb3d8e5f56e4fe80b1c774b1c56fb9ca9f7e7859855d2dca8eeb331805a"},
        {"password longer than a block", QByteArray(100, 'p'), "NaCl-salt-16byte", 1000,
         "711c287584b45a26fa067cb6734a08b86617fea714ff7e05798f1543decce71cf1b36ded860697e33162e21cf889910fb19821db32b76be"
         "4381305f3f23ee76aa53f"},
        {"empty password", QByteArray(), "NaCl-salt-16byte", 1000,
         "f5937118d4727cff7aec8511ca37308170e8b7e0650ae7f7eeee9c2bc8aaccfb0d7469e596b4d6e088e687ad3d4e9247b3cf1fbcaaeea2"
         "75d2dc77a22b32c437d9f2"},
    };
    return cases;
}

} // namespace

TEST(Pbkdf2HmacSha1, DerivesTheReferenceKeys)
{
    for (const KeysCase &each : keysCases()) {
        // Decoding first gives the byte count. Forty hex digits become 20 bytes, which is one
        // SHA-1 block. The 50-digit case asks for 25 bytes, so derive must start a second block
        // and cut it short.
        const QByteArray expected = QByteArray::fromHex(each.expectedHex);
        // The buffer is zero-filled and exactly the expected length, and derive writes into it
        // through the raw pointer.
        QByteArray keys(expected.size(), '\0');
        // The salt goes in as bytes with an explicit length, so a salt with zero bytes keeps its
        // full size, for example 5 for "sa\0lt".
        ASSERT_TRUE(Pbkdf2HmacSha1::derive(each.password, reinterpret_cast<const unsigned char *>(each.salt.constData()),
                                           int(each.salt.size()), each.iterations,
                                           reinterpret_cast<unsigned char *>(keys.data()), int(keys.size())))
            << each.name;
        EXPECT_EQ(keys.toHex(), expected.toHex()) << each.name;
    }
}

TEST(Pbkdf2HmacSha1, RefusesNoRounds)
{
    unsigned char keys[20];
    // Zero rounds must make derive return false. The buffer contents are not checked.
    EXPECT_FALSE(Pbkdf2HmacSha1::derive("password", reinterpret_cast<const unsigned char *>("salt"), 4, 0, keys, 20));
}
