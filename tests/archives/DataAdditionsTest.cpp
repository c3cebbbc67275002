/*
 * Tests DataAdditions against a Python reference in both directions. Password containers made here
 * must decrypt with the reference, containers made by the reference must decrypt here, and each
 * side must refuse the wrong password. Further tests check container sizes, fresh initialisation
 * vectors, rejection of cut or damaged containers, zlib round trips and damage, hexadecimal text
 * and StringAdditions::MD5. The random inputs come from fixed seeds, so regenerating them with the
 * same length gives the bytes to compare against.
 */
#include "ArchiveTestSupport.h"

#include "archives/DataAdditions.h"
#include "archives/StringAdditionsDigest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

using namespace ArchiveTestSupport;

namespace {

// Both passwords hold a non-ASCII letter and differ only in one digit.
const QString Password = QStringLiteral("4711 clé");
const QString WrongPassword = QStringLiteral("4712 clé");

// Bytes that are never zero, so a cut container cannot pass for a short one.
QByteArray nonZeroBytes(qsizetype length)
{
    // Seeded from the length, so nonZeroBytes(length) gives the same bytes each time it is called
    // and its output can be regenerated for comparison.
    QByteArray bytes = randomBytes(length, quint32(length) + 7);
    for (char &byte : bytes) {
        // Maps 0 to 255 onto 1 to 255: 0 becomes 1, 254 becomes 255 and 255 becomes 1.
        byte = char(quint8(byte) % 255 + 1);
    }
    return bytes;
}

QString caseName(int length)
{
    // Pads to four digits, e.g. 7 gives "0007"; 65537 stays "65537".
    return QStringLiteral("%1").arg(length, 4, 10, QLatin1Char('0'));
}

// Lengths 0 to 48 cover every filling size around the block edges; the last
// ones are long enough to span many blocks.
QList<int> containerLengths()
{
    QList<int> lengths;
    for (int length = 0; length <= 48; ++length) {
        lengths.append(length);
    }
    lengths << 1000 << 65537;
    return lengths;
}

} // namespace

TEST(DataAdditionsContainer, ProjectContainersOpenWithTheReferenceAndOnlyWithTheRightPassword)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int length : containerLengths()) {
        const std::optional<QByteArray> container =
            DataAdditions::dataEncryptedWithPassword(nonZeroBytes(length), Password);
        ASSERT_TRUE(container.has_value()) << length;
        // 16 + 16 × (length / 16) + 32 bytes: length 0 or 15 gives 48, length 16 or 20 gives 64,
        // length 48 gives 96.
        EXPECT_EQ(container->size(), 16 + 16 * (length / 16) + 32) << length;
        writeFile(folder.filePath(caseName(length) + QStringLiteral(".bkp")), *container);
    }
    // The reference writes a .plain file beside each .bkp it decrypts.
    ASSERT_EQ(runPythonHelper(QStringLiteral("bkp_reference.py"), {QStringLiteral("decrypt"), Password, folder.path()})
                  .exitCode,
              0);
    for (int length : containerLengths()) {
        EXPECT_EQ(readFile(folder.filePath(caseName(length) + QStringLiteral(".plain"))), nonZeroBytes(length))
            << length;
    }

    // Starts from an empty folder so the wrong-password run sees exactly one container.
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
    writeFile(folder.filePath(QStringLiteral("0020.bkp")),
              *DataAdditions::dataEncryptedWithPassword(nonZeroBytes(20), Password));
    ASSERT_EQ(
        runPythonHelper(QStringLiteral("bkp_reference.py"), {QStringLiteral("decrypt"), WrongPassword, folder.path()})
            .exitCode,
        0);
    // With the wrong password the reference still exits 0 but writes a .refused marker instead of
    // the plain data.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("0020.refused"))));
}

TEST(DataAdditionsContainer, ReferenceContainersDecryptWithTheRightPasswordOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int length : containerLengths()) {
        writeFile(folder.filePath(caseName(length) + QStringLiteral(".data")), nonZeroBytes(length));
    }
    ASSERT_EQ(runPythonHelper(QStringLiteral("bkp_reference.py"), {QStringLiteral("encrypt"), Password, folder.path()})
                  .exitCode,
              0);
    for (int length : containerLengths()) {
        const QByteArray container = readFile(folder.filePath(caseName(length) + QStringLiteral(".bkp")));
        ASSERT_FALSE(container.isEmpty()) << length;
        const std::optional<QByteArray> plain = DataAdditions::dataDecryptedWithPassword(container, Password);
        ASSERT_TRUE(plain.has_value()) << length;
        EXPECT_EQ(*plain, nonZeroBytes(length)) << length;
        EXPECT_FALSE(DataAdditions::dataDecryptedWithPassword(container, WrongPassword).has_value()) << length;
    }
}

TEST(DataAdditionsContainer, StoredFileRestoresThroughDecryptionAndInflation)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray content = prose(300000) + randomBytes(5000, 3);
    writeFile(folder.filePath(QStringLiteral("report.data")), content);
    ASSERT_EQ(runPythonHelper(QStringLiteral("bkp_reference.py"),
                              {QStringLiteral("encrypt-deflated"), Password, folder.path()})
                  .exitCode,
              0);
    const std::optional<QByteArray> plain =
        DataAdditions::dataDecryptedWithPassword(readFile(folder.filePath(QStringLiteral("report.bkp"))), Password);
    ASSERT_TRUE(plain.has_value());
    // The reference's encrypt-deflated mode stores a zlib stream, so decryption gives compressed
    // bytes that zlibInflate must restore.
    const std::optional<QByteArray> restored = DataAdditions::zlibInflate(*plain);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, content);
}

TEST(DataAdditionsContainer, EmptyDataMakesOneBlockOfZeros)
{
    const std::optional<QByteArray> container = DataAdditions::dataEncryptedWithPassword({}, Password);
    ASSERT_TRUE(container.has_value());
    // 48 bytes, matching the size formula for length 0.
    ASSERT_EQ(container->size(), 48);
    const std::optional<QByteArray> plain = DataAdditions::dataDecryptedWithPassword(*container, Password);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->isEmpty());
}

TEST(DataAdditionsContainer, EveryContainerGetsItsOwnInitialisationVector)
{
    // Made within the same second: a clock-seeded IV would repeat here.
    QSet<QByteArray> vectors;
    for (int i = 0; i < 50; ++i) {
        // The first 16 bytes are taken as the initialisation vector; all 50 must differ although
        // the data and password are the same.
        vectors.insert(DataAdditions::dataEncryptedWithPassword("same data", Password)->first(16));
    }
    EXPECT_EQ(vectors.size(), 50);
}

TEST(DataAdditionsContainer, CutOrDamagedContainersGiveNone)
{
    const QByteArray container = *DataAdditions::dataEncryptedWithPassword(nonZeroBytes(40), Password);
    // Every prefix shorter than the full container, including the empty one, must be rejected.
    for (qsizetype length = 0; length < container.size(); ++length) {
        EXPECT_FALSE(DataAdditions::dataDecryptedWithPassword(container.first(length), Password).has_value()) << length;
    }
    // The container has no checksum: only damage that reaches the last block shows.
    for (qsizetype position : {container.size() - 20, container.size() - 17, container.size() - 1}) {
        QByteArray damaged = container;
        damaged[position] = char(damaged.at(position) ^ 0x40);
        EXPECT_FALSE(DataAdditions::dataDecryptedWithPassword(damaged, Password).has_value()) << position;
    }
    // Trailing bytes that do not fill a whole block must be rejected as well.
    EXPECT_FALSE(DataAdditions::dataDecryptedWithPassword(container + QByteArray(8, 'x'), Password).has_value());
}

TEST(DataAdditionsZlib, RoundTripsAtEveryLevelAsZlibStreams)
{
    const QByteArray inputs[] = {QByteArray("a"), prose(100000), randomBytes(70000, 1), prose(50000) + randomBytes(50000, 2)};
    // -1 is zlib's default level and 0 stores without compressing; every level must round trip.
    for (int level : {-1, 0, 1, 6, 9}) {
        for (const QByteArray &input : inputs) {
            const std::optional<QByteArray> stream = DataAdditions::zlibDeflate(input, level);
            ASSERT_TRUE(stream.has_value()) << level;
            ASSERT_GE(stream->size(), 2);
            // Header of RFC 1950: deflate method, check bits over the first two bytes.
            EXPECT_EQ(quint8(stream->at(0)) & 0x0f, 8);
            EXPECT_EQ((quint8(stream->at(0)) * 256 + quint8(stream->at(1))) % 31, 0);
            const std::optional<QByteArray> back = DataAdditions::zlibInflate(*stream);
            ASSERT_TRUE(back.has_value()) << level;
            EXPECT_EQ(*back, input) << level << " " << input.size();
        }
    }
    // 100000 bytes of the repeating sentence must shrink below 2000 at level 9.
    EXPECT_LT(DataAdditions::zlibDeflate(prose(100000), 9)->size(), 2000);
}

TEST(DataAdditionsZlib, HighlyCompressedStreamInflatesCompletely)
{
    // 32 MiB of zeros compresses far more than 500 to 1, so inflation must keep growing its output
    // rather than stop at a fixed ratio.
    const QByteArray zeros(32 * 1024 * 1024, '\0');
    const std::optional<QByteArray> stream = DataAdditions::zlibDeflate(zeros, 9);
    ASSERT_TRUE(stream.has_value());
    ASSERT_LT(stream->size(), zeros.size() / 500);
    const std::optional<QByteArray> back = DataAdditions::zlibInflate(*stream);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, zeros);
}

TEST(DataAdditionsZlib, EmptyDamagedAndCutInputsGiveNone)
{
    // Empty input gives none, as does level 10, which lies outside -1 to 9.
    EXPECT_FALSE(DataAdditions::zlibDeflate({}, 6).has_value());
    EXPECT_FALSE(DataAdditions::zlibDeflate("data", 10).has_value());
    EXPECT_FALSE(DataAdditions::zlibInflate({}).has_value());

    const QByteArray stream = *DataAdditions::zlibDeflate(prose(5000) + randomBytes(3000, 9), 6);
    // Every prefix from one byte up to the full stream minus one must be refused as incomplete.
    for (qsizetype length = 1; length < stream.size(); ++length) {
        EXPECT_FALSE(DataAdditions::zlibInflate(stream.first(length)).has_value()) << length;
    }
    struct Damage {
        const char *what;
        qsizetype position;
    };
    const Damage damages[] = {
        {"header", 0}, {"check bits", 1}, {"data", stream.size() / 2}, {"checksum", stream.size() - 2}};
    for (const Damage &damage : damages) {
        QByteArray damaged = stream;
        damaged[damage.position] = char(damaged.at(damage.position) ^ 0x21);
        EXPECT_FALSE(DataAdditions::zlibInflate(damaged).has_value()) << damage.what;
    }
    // Random bytes and a single byte are not valid zlib streams.
    EXPECT_FALSE(DataAdditions::zlibInflate(randomBytes(4096, 11)).has_value());
    EXPECT_FALSE(DataAdditions::zlibInflate(QByteArray(1, 'x')).has_value());
}

TEST(DataAdditionsText, HexadecimalAndMD5)
{
    EXPECT_EQ(DataAdditions::hexadecimalString({}), QString());
    // Lower-case hex, two digits per byte, with leading zeros kept: 0x00 gives "00".
    EXPECT_EQ(DataAdditions::hexadecimalString(QByteArray("\x00\x0f\x10\xab\xff", 5)), QStringLiteral("000f10abff"));

    const struct {
        QString text;
        const char *digest;
    } digests[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {QStringLiteral("é"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
    };
    for (const auto &digest : digests) {
        // The empty string must give the digest of empty input, not an empty result.
        EXPECT_EQ(StringAdditions::MD5(digest.text), QLatin1String(digest.digest)) << qPrintable(digest.text);
    }
}
