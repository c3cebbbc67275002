/*
 * Packs files and folders with FileManagerAdditions::stuffFileAtPath and checks the resulting ZIP
 * archives from outside. A Python helper lists each entry's name, flags, method, CRC, sizes,
 * offset and mode; 7-Zip, unzip and zipinfo test, list and extract the archives; and
 * unstuffFileAtPath unpacks them again. Each test works in a fresh temporary folder owned by the
 * PackedArchive fixture: it writes its sources there, packs them with or without the password Pin
 * at some compression level, then compares the listing and the unpacked tree with what it wrote.
 * The cases are ZIP64 sizes beyond 4 GiB, empty entries, UTF-8 name flags, the choice of which
 * files to deflate, sliced deflation, an archive inside its own source, tamper detection and
 * cleanup after failures.
 */
#include "ArchiveTestSupport.h"

#include "archives/FileManagerAdditions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using namespace ArchiveTestSupport;

namespace {

// Password used for every encrypted case; the same string is passed to 7-Zip as "-p" followed by
// Pin.
const QString Pin = QStringLiteral("4711");

// One entry as Python's zipfile reads it, after zip_entries.py has checked
// the local headers against the central directory.
struct ListedEntry {
    // Raw name bytes, decoded from the hex the helper prints, so names with spaces or non-UTF-8
    // bytes survive the space-separated listing.
    QByteArray name;
    // General purpose bit flags; the tests mask them with FlagEncrypted and FlagUTF8.
    int flags = 0;
    // Method as text: "0" or "8" for plain stored or deflated entries, "aes-0" or "aes-8" for
    // encrypted ones.
    QString method;
    quint32 crc = 0;
    // Bytes the entry occupies in the archive; for stored encrypted entries the tests expect the
    // content size plus 28.
    quint64 storedSize = 0;
    quint64 size = 0;
    // Offset of the entry's local header from the start of the archive.
    quint64 offset = 0;
    // Unix mode with file type bits, parsed from octal, e.g. 0100755 for an executable file.
    int mode = 0;
};

constexpr int FlagEncrypted = 0x1;
constexpr int FlagUTF8 = 0x800;

// Fixture giving each test its own temporary root folder, removed with the fixture.
class PackedArchive : public ::testing::Test
{
protected:
    // Stops the test before any path() call if the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Uses EXPECT rather than ASSERT because a gtest ASSERT can only sit in a function returning
    // void.
    static QList<ListedEntry> entries(const QString &archive)
    {
        const ToolResult listing = runPythonHelper(QStringLiteral("zip_entries.py"), {archive});
        EXPECT_EQ(listing.exitCode, 0) << listing.output.constData();
        QList<ListedEntry> result;
        for (const QByteArray &line : listing.output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Only lines with exactly eight fields are entries; any other output line from the
            // helper is skipped.
            if (fields.size() != 8) {
                continue;
            }
            result.append({QByteArray::fromHex(fields[0]), fields[1].toInt(), QString::fromLatin1(fields[2]),
                           fields[3].toUInt(), fields[4].toULongLong(), fields[5].toULongLong(),
                           fields[6].toULongLong(), fields[7].toInt(nullptr, 8)});
        }
        return result;
    }

    static ToolResult sevenZip(const QStringList &arguments) { return runTool(QStringLiteral("7z"), arguments); }

    // Files the packing left beside its archive while it wrote.
    static QStringList leftovers(const QString &folder)
    {
        // Hidden files named .norvi-pack-* are what the tests treat as packing leftovers; an empty
        // list means nothing was left behind.
        return QDir(folder).entryList({QStringLiteral(".norvi-pack-*")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_root;
};

// ru_maxrss is the process's high-water mark, in KiB on Linux. It never falls, so the difference
// between two readings shows only how far the peak rose in between.
long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of the given size whose holes read as zeros, with a few marks of data.
void writeSparseFile(const QString &path, qint64 size)
{
    // Opens with POSIX calls so pwrite can write at far offsets and leave the gaps as holes that
    // take no disk space.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    const QByteArray noiseBlock = randomBytes(64 * 1024, 3);
    ASSERT_EQ(::pwrite(descriptor, "begin", 5, 0), 5);
    // Puts a 64 KiB random block at 3 GiB, offset 3221225472, so that the file is not zeros
    // throughout and the deflater meets incompressible data deep inside it.
    ASSERT_EQ(::pwrite(descriptor, noiseBlock.constData(), size_t(noiseBlock.size()), off_t(3) << 30),
              noiseBlock.size());
    // Writing the last three bytes at size - 3 sets the file length to exactly size.
    ASSERT_EQ(::pwrite(descriptor, "end", 3, size - 3), 3);
    ::close(descriptor);
}

} // namespace

// Beyond 4 GiB, sizes and offsets move into ZIP64 fields; 7-Zip checks every
// byte through the authentication code and the tools list the true sizes. The
// file is never held whole in memory.
TEST_F(PackedArchive, FilesBeyondFourGibibytesPackWithZip64InFlatMemory)
{
    // 4 GiB is 4294967296; adding 1000003 gives 4295967299, just past what a 32-bit size field can
    // hold.
    const qint64 hugeSize = (qint64(4) << 30) + 1000003;
    QDir().mkpath(path(QStringLiteral("Big")));
    writeSparseFile(path(QStringLiteral("Big/huge.bin")), hugeSize);
    writeFile(path(QStringLiteral("Big/tail.txt")), "the entry after the big one");

    const struct {
        QString source;
        int level;
        QStringList names;
    } cases[] = {
        // Deflated zeros: only the size needs ZIP64.
        {QStringLiteral("Big/huge.bin"), 1, {QStringLiteral("huge.bin")}},
        // Stored: the stored size, the next entry's offset and the central
        // directory's all need it too.
        {QStringLiteral("Big"),
         0,
         {QStringLiteral("Big/"), QStringLiteral("Big/huge.bin"), QStringLiteral("Big/tail.txt")}},
    };
    // The deflated single file checks ZIP64 for the size alone. The stored folder also pushes
    // tail.txt's local header beyond 4 GiB.
    for (const auto &c : cases) {
        const QString archive = path(QStringLiteral("huge%1.zip").arg(c.level));
        const long peakBefore = peakMemoryKiB();
        ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(c.source), Pin, c.level, archive));
        // Packing more than 4 GiB must raise the peak by less than 64 MiB (65536 KiB), so the
        // packer cannot have read the file whole into memory.
        EXPECT_LT(peakMemoryKiB() - peakBefore, 64 * 1024) << "KiB more at the peak, level " << c.level;

        const QList<ListedEntry> listed = entries(archive);
        ASSERT_EQ(listed.size(), c.names.size());
        // With the folder source, entry 0 is "Big/" and the huge file is entry 1; with the file
        // alone it is entry 0.
        const ListedEntry &huge = listed.at(c.names.size() > 1 ? 1 : 0);
        EXPECT_EQ(huge.name, c.names.at(c.names.size() > 1 ? 1 : 0).toUtf8());
        EXPECT_EQ(huge.size, quint64(hugeSize));
        if (c.level == 0) {
            // Stored but encrypted: the content size plus the 28 bytes the tests expect encryption
            // to add.
            EXPECT_EQ(huge.storedSize, quint64(hugeSize) + 28);
            // tail.txt follows the huge entry, so its local header offset must exceed 4 GiB and
            // need a ZIP64 field.
            EXPECT_GT(listed.at(2).offset, quint64(4) << 30);
        } else {
            // Mostly zeros, so deflating shrinks more than 4 GiB to under 64 MiB.
            EXPECT_LT(huge.storedSize, quint64(64) << 20);
        }

        const ToolResult test = sevenZip({QStringLiteral("t"), QStringLiteral("-p") + Pin, archive});
        EXPECT_EQ(test.exitCode, 0) << test.output.constData();
        const ToolResult zipinfo = runTool(QStringLiteral("zipinfo"), {QStringLiteral("-l"), archive});
        EXPECT_EQ(zipinfo.exitCode, 0) << zipinfo.output.constData();
        // zipinfo must print the full 64-bit size followed by a space, not a value cut to 32 bits.
        EXPECT_TRUE(zipinfo.output.contains(QByteArray(QByteArray::number(hugeSize) + ' ')))
            << zipinfo.output.constData();
        // Extracting only tail.txt needs 7-Zip to find its entry through the ZIP64 offset past the
        // huge file.
        if (c.level == 0) {
            const QString out = path(QStringLiteral("out"));
            ASSERT_EQ(sevenZip({QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out, archive,
                                QStringLiteral("Big/tail.txt")})
                          .exitCode,
                      0);
            EXPECT_EQ(readFile(out + QStringLiteral("/Big/tail.txt")), "the entry after the big one");
        }
        // Removes the archive before the next case, so two archives beyond 4 GiB never sit on disk
        // together.
        QFile::remove(archive);
    }
}

// Packs an empty file, an empty folder and a mixed tree, each encrypted at levels 9 and 0 and
// unencrypted at level 6. Every entry must list size 0, and both 7-Zip and unstuffFileAtPath must
// rebuild the same tree.
TEST_F(PackedArchive, EmptyFilesAndFoldersComeBackAsTheyWere)
{
    writeFile(path(QStringLiteral("Sources/empty.txt")), QByteArray());
    QDir().mkpath(path(QStringLiteral("Sources/Hollow")));
    writeFile(path(QStringLiteral("Sources/Mixed/nothing.txt")), QByteArray());
    QDir().mkpath(path(QStringLiteral("Sources/Mixed/void")));
    QDir().mkpath(path(QStringLiteral("Sources/Mixed/inner/also empty")));

    const struct {
        QString source;
        QMap<QString, QByteArray> tree;
    } sources[] = {
        {QStringLiteral("empty.txt"), {{QStringLiteral("empty.txt"), QByteArray()}}},
        {QStringLiteral("Hollow"), {{QStringLiteral("Hollow"), "<folder>"}}},
        {QStringLiteral("Mixed"),
         {{QStringLiteral("Mixed"), "<folder>"},
          {QStringLiteral("Mixed/inner"), "<folder>"},
          {QStringLiteral("Mixed/inner/also empty"), "<folder>"},
          {QStringLiteral("Mixed/nothing.txt"), QByteArray()},
          {QStringLiteral("Mixed/void"), "<folder>"}}},
    };
    const struct {
        QString password;
        int level;
        const char *fileMethod;
        quint64 fileStoredSize;
    } variants[] = {{Pin, 9, "aes-0", 28}, {Pin, 0, "aes-0", 28}, {QString(), 6, "0", 0}};
    int run = 0;
    for (const auto &source : sources) {
        for (const auto &variant : variants) {
            const QString label = source.source + QStringLiteral(" level %1").arg(variant.level);
            // ++run gives each source and variant pair its own archive and output folders, so no
            // extraction runs into an earlier one.
            const QString archive = path(QStringLiteral("empty%1.zip").arg(++run));
            ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Sources/") + source.source),
                                                              variant.password, variant.level, archive));
            for (const ListedEntry &entry : entries(archive)) {
                EXPECT_EQ(entry.size, 0u) << qPrintable(label);
                // Folder entries end in '/'. They must be stored, unencrypted, and carry the
                // directory type in the mode's file type bits (mask 0170000).
                if (entry.name.endsWith('/')) {
                    EXPECT_EQ(entry.method, QStringLiteral("0")) << qPrintable(label);
                    EXPECT_EQ(entry.flags & FlagEncrypted, 0) << qPrintable(label);
                    EXPECT_EQ(entry.mode & 0170000, 0040000) << qPrintable(label);
                } else {
                    EXPECT_EQ(entry.method, QLatin1String(variant.fileMethod)) << qPrintable(label);
                    EXPECT_EQ(entry.storedSize, variant.fileStoredSize) << qPrintable(label);
                }
            }
            const QString out7z = path(QStringLiteral("out7z%1").arg(run));
            ASSERT_EQ(sevenZip({QStringLiteral("x"), QStringLiteral("-p") + variant.password,
                                QStringLiteral("-o") + out7z, archive})
                          .exitCode,
                      0)
                << qPrintable(label);
            // treeContents marks folders "<folder>", so empty folders such as "Mixed/inner/also
            // empty" must come back as well as files.
            EXPECT_EQ(treeContents(out7z), source.tree) << qPrintable(label);
            const QString out = path(QStringLiteral("out%1").arg(run));
            QDir().mkpath(out);
            ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, variant.password, out)) << qPrintable(label);
            EXPECT_EQ(treeContents(out), source.tree) << qPrintable(label);
        }
    }
}

// Names are stored as the file system's bytes; those that are UTF-8 beyond
// ASCII carry the UTF-8 flag, so every tool shows them right.
TEST_F(PackedArchive, NamesBeyondASCIIAreFlaggedUTF8)
{
    const QString folder = path(QStringLiteral("Names"));
    const QStringList utf8Names{QStringLiteral("résumé été.txt"), QStringLiteral("日本語.txt"),
                                QStringLiteral("emoji 🎉.txt")};
    writeFile(folder + QStringLiteral("/plain.txt"), "plain");
    for (const QString &name : utf8Names) {
        // Each file holds its own name in UTF-8, so a mixed-up name shows up as wrong content
        // after extraction.
        writeFile(folder + QLatin1Char('/') + name, name.toUtf8());
    }
    // A Latin-1 name from an old disk: not UTF-8, so stored without the flag.
    const QByteArray latin1Name = "caf\xe9.txt";
    const QByteArray latin1Path = QFile::encodeName(folder) + '/' + latin1Name;
    // Made with the raw byte path, because a QString path would be encoded again and no longer
    // hold this exact byte.
    const int descriptor = ::open(latin1Path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);

    const QString archive = path(QStringLiteral("names.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(folder, Pin, 9, archive));
    QMap<QByteArray, int> flags;
    for (const ListedEntry &entry : entries(archive)) {
        // Keeps only the UTF-8 flag bit per raw name, so the comparison ignores the encryption and
        // other flags.
        flags.insert(entry.name, entry.flags & FlagUTF8);
    }
    // Plain ASCII names and the Latin-1 name must come without the flag; the loop below adds the
    // flag for each UTF-8 name.
    QMap<QByteArray, int> expected{{"Names/", 0}, {"Names/plain.txt", 0}, {"Names/" + latin1Name, 0}};
    for (const QString &name : utf8Names) {
        expected.insert("Names/" + name.toUtf8(), FlagUTF8);
    }
    EXPECT_EQ(flags, expected);

    const QString out = path(QStringLiteral("out"));
    ASSERT_EQ(sevenZip({QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out, archive}).exitCode,
              0);
    const QString restore = path(QStringLiteral("restore"));
    QDir().mkpath(restore);
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, restore));
    // Both 7-Zip and our own unpacker must create the UTF-8 names on disk with the right content.
    for (const QString &name : utf8Names) {
        EXPECT_EQ(readFile(out + QStringLiteral("/Names/") + name), name.toUtf8()) << qPrintable(name);
        EXPECT_EQ(readFile(restore + QStringLiteral("/Names/") + name), name.toUtf8()) << qPrintable(name);
    }
    // Qt cannot name these to remove them with the folder; 7-Zip keeps the bytes.
    ::unlink(latin1Path.constData());
    ::unlink(QByteArray(QFile::encodeName(out) + "/Names/" + latin1Name).constData());
}

// The listing tools of Info-ZIP read the archives too: every entry with its
// size, its permissions and whether it is encrypted.
TEST_F(PackedArchive, ListingToolsShowEveryEntry)
{
    // Packs a small project whose file modes differ and checks, for encrypted and plain archives
    // alike, the Python helper's listing, the CRC rules and the output of unzip -l and zipinfo.
    const QString folder = path(QStringLiteral("Project"));
    const QByteArray tool = "#!/bin/sh\necho hi\n";
    writeFile(folder + QStringLiteral("/tool.sh"), tool);
    writeFile(folder + QStringLiteral("/notes/private.txt"), prose(123457));
    // 0755 for the script and 0600 below for the notes; the listing must give back these exact
    // modes.
    QFile::setPermissions(folder + QStringLiteral("/tool.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                                   QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(folder + QStringLiteral("/notes/private.txt"), QFile::ReadOwner | QFile::WriteOwner);

    // The prose is deflated; the script is too short to shrink and is stored.
    const struct {
        QString password;
        int level;
        const char *proseMethod;
        const char *scriptMethod;
        const char *zipinfoEncrypted; // zipinfo's "text/binary, encrypted" column: B for encrypted
    } variants[] = {{Pin, 9, "aes-8", "aes-0", "B"},
                    {Pin, 1, "aes-8", "aes-0", "B"},
                    {Pin, 0, "aes-0", "aes-0", "B"},
                    {QString(), 9, "8", "0", "b"}};
    for (const auto &variant : variants) {
        const QString label = QStringLiteral("level %1 %2").arg(variant.level).arg(variant.password);
        const QString archive = path(QStringLiteral("list.zip"));
        ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(folder, variant.password, variant.level, archive));

        const QList<ListedEntry> listed = entries(archive);
        ASSERT_EQ(listed.size(), 4) << qPrintable(label);
        // Entries are expected in this order, folders with their trailing '/', and with the modes
        // listed below them.
        const QList<QByteArray> names{"Project/", "Project/notes/", "Project/notes/private.txt", "Project/tool.sh"};
        const QList<int> modes{0040755, 0040755, 0100600, 0100755};
        for (int i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].name, names[i]) << qPrintable(label);
            EXPECT_EQ(listed[i].mode, modes[i]) << qPrintable(label);
            if (!listed[i].name.endsWith('/')) {
                // Index 2 is private.txt, the prose; index 3 is the script.
                EXPECT_EQ(listed[i].method, QLatin1String(i == 2 ? variant.proseMethod : variant.scriptMethod))
                    << qPrintable(label);
                // The encryption flag must be set on files exactly when a password was given.
                EXPECT_EQ(listed[i].flags & FlagEncrypted, variant.password.isEmpty() ? 0 : FlagEncrypted);
            }
        }
        // Short AES entries carry no CRC, which would give their content away.
        EXPECT_NE(listed[2].crc, 0u) << qPrintable(label);
        // The script's CRC must be zero when encrypted and the zlib CRC-32 of its bytes when
        // plain.
        EXPECT_EQ(listed[3].crc,
                  variant.password.isEmpty()
                      ? quint32(crc32(0, reinterpret_cast<const Bytef *>(tool.constData()), uInt(tool.size())))
                      : 0u)
            << qPrintable(label);

        const ToolResult unzip = runTool(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
        ASSERT_EQ(unzip.exitCode, 0) << unzip.output.constData();
        // 123457 is the prose length, which unzip -l must list as the uncompressed size.
        EXPECT_TRUE(unzip.output.contains("123457  ")) << unzip.output.constData();
        // unzip counts folder entries too: two folders and two files make four.
        EXPECT_TRUE(unzip.output.contains("4 files")) << unzip.output.constData();
        const ToolResult zipinfo = runTool(QStringLiteral("zipinfo"), {archive});
        ASSERT_EQ(zipinfo.exitCode, 0) << zipinfo.output.constData();
        const QString encrypted = QLatin1String(variant.zipinfoEncrypted);
        // Each pattern matches zipinfo's permission string, then the encrypted column (B or b)
        // with one further letter or dash, then the path.
        const QStringList patterns{
            QStringLiteral("drwxr-xr-x .* Project/notes/"),
            QStringLiteral("-rw------- .* ") + encrypted + QStringLiteral("[-a-z] .* Project/notes/private.txt"),
            QStringLiteral("-rwxr-xr-x .* ") + encrypted + QStringLiteral("[-a-z] .* Project/tool.sh")};
        for (const QString &pattern : patterns) {
            EXPECT_TRUE(QString::fromUtf8(zipinfo.output).contains(QRegularExpression(pattern)))
                << qPrintable(pattern) << "\n"
                << zipinfo.output.constData();
        }
        // Every variant writes to the same list.zip, so it is removed before the next one.
        QFile::remove(archive);
    }
}

// Whether a file is deflated is judged from a few slices spread over it: what
// does not shrink is stored, without the level's effort spent on it, and
// still opens with 7-Zip and our own unpacker.
TEST_F(PackedArchive, OnlyFilesThatShrinkAreDeflated)
{
    constexpr qsizetype MiB = 1024 * 1024;
    // 3 MiB of random bytes from seed 11; slices of it serve as incompressible content.
    const QByteArray noise = randomBytes(3 * MiB, 11);
    const struct {
        QString name;
        QByteArray content;
        const char *method;
        // Upper bound for the stored size: prose must shrink well below its length, noise may grow
        // only by the 28 bytes encryption adds.
        quint64 largestStoredSize;
    } cases[] = {
        {QStringLiteral("notes.txt"), prose(300000), "aes-8", 20000},
        {QStringLiteral("photo.jpg"), noise.left(300000), "aes-0", 300000 + 28},
        {QStringLiteral("empty.txt"), QByteArray(), "aes-0", 28},
        {QStringLiteral("film.mp4"), noise, "aes-0", 3 * MiB + 28},
        // Its first megabyte alone would have it stored.
        {QStringLiteral("late.log"), noise.left(MiB) + prose(2 * MiB), "aes-8", MiB + 100000},
    };
    for (const auto &c : cases) {
        const QString source = path(QStringLiteral("Files/") + c.name);
        writeFile(source, c.content);
        const QString archive = path(c.name + QStringLiteral(".zip"));
        ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(source, Pin, 9, archive)) << qPrintable(c.name);
        const QList<ListedEntry> listed = entries(archive);
        ASSERT_EQ(listed.size(), 1) << qPrintable(c.name);
        EXPECT_EQ(listed[0].method, QLatin1String(c.method)) << qPrintable(c.name);
        // Any entry that was stored must be exactly its content plus 28 bytes, for the empty file
        // as well.
        if (listed[0].method == QLatin1String("aes-0")) {
            EXPECT_EQ(listed[0].storedSize, quint64(c.content.size()) + 28) << qPrintable(c.name);
        }
        EXPECT_LE(listed[0].storedSize, c.largestStoredSize) << qPrintable(c.name);

        const QString out7z = path(QStringLiteral("7z-") + c.name);
        ASSERT_EQ(sevenZip({QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out7z, archive})
                      .exitCode,
                  0)
            << qPrintable(c.name);
        // Compared with == inside EXPECT_TRUE, so a failure does not print megabytes of content.
        EXPECT_TRUE(readFile(out7z + QLatin1Char('/') + c.name) == c.content) << qPrintable(c.name);
        const QString out = path(QStringLiteral("out-") + c.name);
        QDir().mkpath(out);
        ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, out)) << qPrintable(c.name);
        EXPECT_TRUE(readFile(out + QLatin1Char('/') + c.name) == c.content) << qPrintable(c.name);
    }
}

// A large file is deflated in slices on several cores and joined into one
// stream: zlib inflates it straight out of a plain archive to its exact end,
// and 7-Zip and our own unpacker give it back from an encrypted one.
TEST_F(PackedArchive, ALargeFileDeflatedInSlicesIsOneStream)
{
    constexpr qsizetype MiB = 1024 * 1024;
    // 4 MiB + 12345 of prose, 1 MiB + 999 of noise and 2 MiB + 7 of prose: 7353383 bytes with an
    // incompressible stretch between two compressible ones.
    const QByteArray content = prose(4 * MiB + 12345) + randomBytes(MiB + 999, 12) + prose(2 * MiB + 7);
    writeFile(path(QStringLiteral("big.txt")), content);

    const QString plain = path(QStringLiteral("plain.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("big.txt")), QString(), 9, plain));
    const QList<ListedEntry> listed = entries(plain);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].method, QStringLiteral("8"));
    const QByteArray bytes = readFile(plain);
    const qsizetype localHeader = qsizetype(listed[0].offset);
    // Per the ZIP local header layout, 30 fixed bytes are followed by the name and the extra
    // field, whose little-endian lengths sit at offsets 26 and 28.
    const qsizetype dataStart = localHeader + 30 + quint8(bytes[localHeader + 26]) +
                                quint8(bytes[localHeader + 27]) * 256 + quint8(bytes[localHeader + 28]) +
                                quint8(bytes[localHeader + 29]) * 256;
    // rawInflated returns nothing unless the deflate stream ends exactly at the stored size, so
    // the joined slices must form one stream with a single final block.
    const std::optional<QByteArray> inflated = rawInflated(bytes.mid(dataStart, qsizetype(listed[0].storedSize)));
    ASSERT_TRUE(inflated);
    EXPECT_TRUE(*inflated == content);
    // The noise alone is 1 MiB + 999 bytes, so staying under MiB + 200000 shows that the 6 MiB of
    // prose shrank almost to nothing.
    EXPECT_LT(listed[0].storedSize, quint64(MiB + 200000));

    const QString encrypted = path(QStringLiteral("encrypted.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("big.txt")), Pin, 9, encrypted));
    const QString out7z = path(QStringLiteral("out7z"));
    ASSERT_EQ(sevenZip({QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out7z, encrypted})
                  .exitCode,
              0);
    EXPECT_TRUE(readFile(out7z + QStringLiteral("/big.txt")) == content);
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(encrypted, Pin, out));
    EXPECT_TRUE(readFile(out + QStringLiteral("/big.txt")) == content);
}

// The archive is written into the folder being packed; it must not list itself, must leave no
// temporary files and must still pass 7-Zip's test.
TEST_F(PackedArchive, AnArchiveWrittenInsideItsSourceLeavesItselfOut)
{
    const QString folder = path(QStringLiteral("Home"));
    writeFile(folder + QStringLiteral("/a.txt"), prose(5000));
    const QString archive = folder + QStringLiteral("/home.zip");
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(folder, Pin, 6, archive));
    QList<QByteArray> names;
    for (const ListedEntry &entry : entries(archive)) {
        names.append(entry.name);
    }
    EXPECT_EQ(names, (QList<QByteArray>{"Home/", "Home/a.txt"}));
    EXPECT_TRUE(leftovers(folder).isEmpty());
    EXPECT_EQ(sevenZip({QStringLiteral("t"), QStringLiteral("-p") + Pin, archive}).exitCode, 0);
}

// The authentication code covers every stored byte: a short entry, whose CRC
// is left out, is still caught when it was changed.
TEST_F(PackedArchive, ChangedDataFailsTheAuthenticationCode)
{
    const QByteArray content = "ten bytes!";
    writeFile(path(QStringLiteral("short.txt")), content);
    const QString archive = path(QStringLiteral("short.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("short.txt")), Pin, 0, archive));
    const QList<ListedEntry> listed = entries(archive);
    ASSERT_EQ(listed.size(), 1);
    // A 10-byte encrypted entry is expected to carry CRC 0, so only the authentication code can
    // reveal a change.
    EXPECT_EQ(listed[0].crc, 0u);
    EXPECT_EQ(sevenZip({QStringLiteral("t"), QStringLiteral("-p") + Pin, archive}).exitCode, 0);

    // Salt and verifier come first; the encrypted content follows them.
    const QByteArray original = readFile(archive);
    // Adds the fixed 30-byte local header and the name, then the fixed lengths this test assumes
    // for the extra field and for what precedes the encrypted content.
    const qsizetype dataStart = qsizetype(listed[0].offset) + 30 + listed[0].name.size() + 11 + 18;
    // Flips a bit in the first content byte, in the last content byte, and three bytes past the
    // content in what follows it.
    for (qsizetype at : {dataStart, dataStart + content.size() - 1, dataStart + content.size() + 3}) {
        QByteArray changed = original;
        // XOR with 0x20 flips one bit, e.g. 0x41 becomes 0x61.
        changed[at] = char(changed[at] ^ 0x20);
        writeFile(archive, changed);
        EXPECT_NE(sevenZip({QStringLiteral("t"), QStringLiteral("-p") + Pin, archive}).exitCode, 0) << at;
        const QString out = path(QStringLiteral("out"));
        QDir().mkpath(out);
        EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, out)) << at;
        // A failed unpacking must not leave even a partial file in the output folder.
        EXPECT_TRUE(treeContents(out).isEmpty()) << at;
    }
}

// Packing must fail when the source is missing, when the archive's folder does not exist, or when
// a file fails while being read. Each time it must leave no archive and no temporary files.
TEST_F(PackedArchive, FailedPackingLeavesNothingBehind)
{
    writeFile(path(QStringLiteral("a.txt")), "a");
    // A file that fails while it is read, after a first entry was written.
    writeFile(path(QStringLiteral("Unreadable/a.txt")), prose(100000));
    // Its name sorts after a.txt, so a.txt is packed first; reading the link's target is the part
    // expected to fail.
    ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(path(QStringLiteral("Unreadable/z-memory"))).constData()),
              0);
    const struct {
        QString source;
        QString archive;
    } cases[] = {
        {QStringLiteral("missing.txt"), QStringLiteral("out.zip")},
        {QStringLiteral("a.txt"), QStringLiteral("no such folder/out.zip")},
        {QStringLiteral("Unreadable"), QStringLiteral("out.zip")},
    };
    for (const auto &c : cases) {
        // Puts an old out.zip in place before each case; for the two cases that target it, the
        // test expects it to be gone after the failure.
        writeFile(path(QStringLiteral("out.zip")), "an old archive");
        EXPECT_FALSE(FileManagerAdditions::stuffFileAtPath(path(c.source), Pin, 9, path(c.archive)))
            << qPrintable(c.source);
        EXPECT_FALSE(QFile::exists(path(c.archive))) << qPrintable(c.source);
        // path({}) is the root folder, where the archive would have been written.
        EXPECT_TRUE(leftovers(path({})).isEmpty()) << qPrintable(c.source);
    }
}
