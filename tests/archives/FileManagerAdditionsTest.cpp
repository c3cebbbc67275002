/*
 * Exercises the archive helpers of FileManagerAdditions end to end against real files in a
 * temporary folder, with the 7z, zip and unzip command-line tools and a Python helper acting as
 * independent readers and writers. The ArchiveFolder fixture builds a sample project tree on disk
 * and returns the map of relative paths to contents that treeContents should report after
 * unpacking, with folders marked "<folder>". Packing tests write an archive with stuffFileAtPath
 * or zipFileAtPath and check it through 7-Zip's technical listing and extraction. Unpacking tests
 * feed archives from either side into unstuffFileAtPath or unzipFileAtPath. Further tests cover
 * wrong passwords, crafted entries that aim outside the destination, size totals and which folders
 * count as plain directories.
 */
#include "ArchiveTestSupport.h"

#include "archives/FileManagerAdditions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace ArchiveTestSupport;

namespace {

// The right password in the tests that encrypt; other four-digit strings serve as wrong ones.
const QString Pin = QStringLiteral("4711");
// Built once and shared by makeProject and the size expectations, which add its size into their
// totals.
const QByteArray BlobContent = randomBytes(3 * 1024 * 1024, 42);

// Each test gets a fresh temporary root that goes away with the fixture, so archives and restore
// folders from one test never reach another.
class ArchiveFolder : public ::testing::Test
{
protected:
    // Stops the test at once if the temporary folder could not be made, since every path below is
    // built under it.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // Resolves a path under the temporary root; path({}) names the root itself, used as a working
    // directory and as a destination.
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Creates the folder together with any missing parents and returns its full path; an existing
    // folder is left as it is.
    QString makeFolder(const QString &relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    // A tree with what tends to go wrong: deep and empty folders, hidden and
    // empty files, names beyond ASCII, permissions, a large file that does
    // not compress and an even modification date (zip keeps two seconds).
    QMap<QString, QByteArray> makeProject() const
    {
        const QString project = makeFolder(QStringLiteral("Project"));
        // The map is both what gets written and the expected unpacked tree, keyed by path relative
        // to Project.
        QMap<QString, QByteArray> tree{
            {QStringLiteral("readme.txt"), prose(20000)},        {QStringLiteral("data/blob.bin"), BlobContent},
            {QStringLiteral("data/empty.txt"), QByteArray()},    {QStringLiteral("data/.hidden"), "hidden"},
            {QStringLiteral("résumé été.txt"), "accents"},       {QStringLiteral("deep/a/b/c/d.txt"), "deep"},
            {QStringLiteral("tool.sh"), "#!/bin/sh\necho hi\n"}, {QStringLiteral("private.txt"), "secret"},
        };
        // Every file is written and then given the same modification time, so restored dates can
        // be compared exactly.
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            writeFile(project + QLatin1Char('/') + it.key(), it.value());
            QFile file(project + QLatin1Char('/') + it.key());
            // QFile::setFileTime works only on an open file, which is why the file is opened
            // first.
            file.open(QIODevice::ReadWrite);
            file.setFileTime(fixedDate(), QFileDevice::FileModificationTime);
        }
        // tool.sh becomes executable for owner, group and others, so unpacking can be checked for
        // kept execute bits.
        QFile::setPermissions(project + QStringLiteral("/tool.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // private.txt is readable and writable by its owner only, to check that restored files do
        // not widen access.
        QFile::setPermissions(project + QStringLiteral("/private.txt"), QFile::ReadOwner | QFile::WriteOwner);
        // No file is written into this folder, so it can only come back if empty folders are
        // packed on their own.
        QDir().mkpath(project + QStringLiteral("/empty folder"));
        // Folders are added after the files are written, including every parent of
        // deep/a/b/c/d.txt, because the expected tree lists each folder as its own entry.
        for (const QString &folder :
             {QStringLiteral("data"), QStringLiteral("deep"), QStringLiteral("deep/a"), QStringLiteral("deep/a/b"),
              QStringLiteral("deep/a/b/c"), QStringLiteral("empty folder")}) {
            tree.insert(folder, "<folder>");
        }
        return tree;
    }

    // The one value used both when setting file times and when comparing them after a restore.
    static QDateTime fixedDate() { return QDateTime(QDate(2021, 5, 17), QTime(10, 11, 12)); }

    // Nests a tree under a top-level folder and adds that folder itself: {"a.txt"} under "Project"
    // becomes {"Project" as a folder, "Project/a.txt"}.
    static QMap<QString, QByteArray> prefixed(const QString &prefix, const QMap<QString, QByteArray> &tree)
    {
        QMap<QString, QByteArray> result{{prefix, "<folder>"}};
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            result.insert(prefix + QLatin1Char('/') + it.key(), it.value());
        }
        return result;
    }

    // The lines of 7-Zip's technical listing that start with the given key.
    static QStringList listingValues(const QString &archive, const QString &key)
    {
        // -slt prints one "Key = value" line per property; the password is given on the command
        // line so encrypted archives can be listed.
        const ToolResult listing = runTool(
            QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + Pin, archive});
        QStringList values;
        for (const QByteArray &line : listing.output.split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            // Matching on the key plus " = " keeps a key from matching longer keys that start with
            // the same letters; the value begins three characters after the key.
            if (text.startsWith(key + QStringLiteral(" = "))) {
                values << text.mid(key.size() + 3);
            }
        }
        return values;
    }

    // Deleted together with everything under it when the fixture is destroyed.
    QTemporaryDir m_root;
};

} // namespace

TEST_F(ArchiveFolder, PackedFileOpensWith7zipAtEveryLevel)
{
    // Each level paired with the method 7-Zip should report: level 0 stores, the others deflate,
    // all with AES-256, and -1 is accepted as a level too.
    const struct {
        int level;
        const char *method;
    } cases[] = {{0, "AES-256 Store"},
                 {1, "AES-256 Deflate"},
                 {6, "AES-256 Deflate"},
                 {9, "AES-256 Deflate"},
                 {-1, "AES-256 Deflate"}};
    // Compressible prose plus 100000 random bytes, so deflated archives shrink but can never fall
    // below the random part.
    const QByteArray content = prose(400000) + randomBytes(100000, 5);
    writeFile(path(QStringLiteral("Documents/report.txt")), content);
    for (const auto &c : cases) {
        // The level in the name keeps each case's archive and output folder apart; -1 gives
        // "archive-1.zip".
        const QString archive = path(QStringLiteral("archive%1.zip").arg(c.level));
        const QString out = makeFolder(QStringLiteral("out%1").arg(c.level));
        ASSERT_TRUE(
            FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Documents/report.txt")), Pin, c.level, archive));
        // The first Path line in the listing names the archive itself, so it is skipped; the entry
        // is stored under the file's own name, without its Documents folder.
        EXPECT_EQ(listingValues(archive, QStringLiteral("Path")).mid(1), QStringList{QStringLiteral("report.txt")});
        const QStringList methods = listingValues(archive, QStringLiteral("Method"));
        ASSERT_EQ(methods.size(), 1);
        EXPECT_TRUE(methods.first().startsWith(QLatin1String(c.method))) << qPrintable(methods.first());
        // Stored data plus headers and encryption overhead makes the archive bigger than the
        // content, while deflated archives must stay under 150000 even with the 100000
        // incompressible bytes.
        if (c.level == 0) {
            EXPECT_GT(QFileInfo(archive).size(), content.size());
        } else {
            EXPECT_LT(QFileInfo(archive).size(), 150000);
        }

        // A password one digit off must make 7-Zip's test command fail, which shows the entries
        // really are encrypted.
        EXPECT_NE(runTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p4712"), archive}).exitCode, 0);
        ASSERT_EQ(runTool(QStringLiteral("7z"),
                          {QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out, archive})
                      .exitCode,
                  0);
        // Extraction must give exactly one file holding the original bytes.
        EXPECT_EQ(treeContents(out), (QMap<QString, QByteArray>{{QStringLiteral("report.txt"), content}}));
    }
}

TEST_F(ArchiveFolder, PackedFolderTreeOpensWith7zip)
{
    QMap<QString, QByteArray> expected = makeProject();
    // Links are packed as what they point to; what holds no data is left out.
    ASSERT_EQ(::symlink("readme.txt", QFile::encodeName(path(QStringLiteral("Project/readme link"))).constData()), 0);
    ASSERT_EQ(::symlink("missing", QFile::encodeName(path(QStringLiteral("Project/dangling"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("Project/pipe"))).constData(), 0600), 0);
    // A link to a folder is packed as a full copy of that folder.
    ASSERT_EQ(::symlink("data", QFile::encodeName(path(QStringLiteral("Project/data link"))).constData()), 0);
    // A link back up the tree would never end: it is left out.
    ASSERT_EQ(::symlink("..", QFile::encodeName(path(QStringLiteral("Project/deep/up"))).constData()), 0);
    // Mirrors every "data" entry for the link: key.mid(4) drops "data", so "data" becomes "data
    // link" and "data/blob.bin" becomes "data link/blob.bin".
    for (const QString &key : expected.keys()) {
        if (key.startsWith(QLatin1String("data"))) {
            expected.insert(QStringLiteral("data link") + key.mid(4), expected.value(key));
        }
    }
    expected.insert(QStringLiteral("readme link"), expected.value(QStringLiteral("readme.txt")));

    const QString archive = path(QStringLiteral("project.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Project")), Pin, 9, archive));
    const QString out = makeFolder(QStringLiteral("out"));
    ASSERT_EQ(runTool(QStringLiteral("7z"),
                      {QStringLiteral("x"), QStringLiteral("-p") + Pin, QStringLiteral("-o") + out, archive})
                  .exitCode,
              0);
    // Nothing for dangling, pipe or deep/up was added to the expected map, so this exact
    // comparison also proves they were left out.
    EXPECT_EQ(treeContents(out), prefixed(QStringLiteral("Project"), expected));
}

TEST_F(ArchiveFolder, PackingWithoutPasswordWritesPlainEntries)
{
    writeFile(path(QStringLiteral("log.xml")), "<log/>");
    const QString archive = path(QStringLiteral("log.zip"));
    // An empty password means the entries are written without encryption.
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("log.xml")), QString(), 9, archive));
    // "-" in the Encrypted field marks an unencrypted entry, and a plain unzip test must then pass
    // with no password at all.
    EXPECT_EQ(listingValues(archive, QStringLiteral("Encrypted")), QStringList{QStringLiteral("-")});
    EXPECT_EQ(runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-t"), archive}).exitCode, 0);

    const QString out = makeFolder(QStringLiteral("out"));
    // unstuffFileAtPath takes an empty password for an archive that has no encryption.
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, QString(), out));
    EXPECT_EQ(readFile(out + QStringLiteral("/log.xml")), "<log/>");
}

TEST_F(ArchiveFolder, PackingReplacesTheArchivePathAndFailsWithoutSource)
{
    writeFile(path(QStringLiteral("a.txt")), "new");
    const QString archive = path(QStringLiteral("temp.zip"));
    // A stale file at the archive path must be replaced rather than added to, so the listing shows
    // a.txt alone.
    writeFile(archive, "left over from a failed run");
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("a.txt")), Pin, 6, archive));
    EXPECT_EQ(listingValues(archive, QStringLiteral("Path")).mid(1), QStringList{QStringLiteral("a.txt")});

    // A failed run deletes the archive path, even the good archive the previous call left there.
    EXPECT_FALSE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("missing")), Pin, 6, archive));
    EXPECT_FALSE(QFile::exists(archive));
    // A fifo holds no data, so using it as the whole source fails in the same way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    EXPECT_FALSE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("pipe")), Pin, 6, archive));
    EXPECT_FALSE(QFile::exists(archive));
}

TEST_F(ArchiveFolder, PackedTreeUnpacksWithPermissionsAndDates)
{
    QMap<QString, QByteArray> expected = makeProject();
    const QString archive = path(QStringLiteral("project.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Project")), Pin, 6, archive));

    // A file from an earlier restore is replaced.
    const QString restore = makeFolder(QStringLiteral("restore"));
    // A stale copy at the path of an archived file; after unpacking, the tree must show the
    // archived contents instead.
    writeFile(restore + QStringLiteral("/Project/readme.txt"), "older version");
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, restore));
    EXPECT_EQ(treeContents(restore), prefixed(QStringLiteral("Project"), expected));

    const QFileInfo tool(restore + QStringLiteral("/Project/tool.sh"));
    // Execute bits come back for the owner and for others.
    EXPECT_TRUE(tool.permissions() & QFile::ExeOwner);
    EXPECT_TRUE(tool.permissions() & QFile::ExeOther);
    const QFileInfo secret(restore + QStringLiteral("/Project/private.txt"));
    // Group and others must still be unable to read the file.
    EXPECT_FALSE(secret.permissions() & (QFile::ReadGroup | QFile::ReadOther));
    // Modification dates come back exactly as set, even on a file four folders down.
    EXPECT_EQ(QFileInfo(restore + QStringLiteral("/Project/deep/a/b/c/d.txt")).lastModified(), fixedDate());
}

TEST_F(ArchiveFolder, ZipToolArchivesUnpack)
{
    const QMap<QString, QByteArray> expected = makeProject();
    const QString archive = path(QStringLiteral("tool.zip"));
    // Run from the temporary root with -r, so entries are stored as Project/... and encrypted with
    // zip's traditional scheme through -P.
    ASSERT_EQ(runTool(QStringLiteral("/usr/bin/zip"),
                      {QStringLiteral("-P"), Pin, QStringLiteral("-r"), archive, QStringLiteral("Project")}, path({}))
                  .exitCode,
              0);
    const QString restore = makeFolder(QStringLiteral("restore"));
    // An archive made by the other tool, with traditional encryption, must unpack to the same tree
    // as one of our own.
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, restore));
    EXPECT_EQ(treeContents(restore), prefixed(QStringLiteral("Project"), expected));
}

TEST_F(ArchiveFolder, ZipToolRunPacksTheSourceUnderItsOwnName)
{
    // zipFileAtPath uses traditional ZipCrypto rather than AES, stores at level 0 and writes plain
    // entries when there is no password.
    const struct {
        int level;
        QString password;
        const char *method;
        const char *encrypted;
    } cases[] = {{6, Pin, "ZipCrypto Deflate", "+"}, {0, Pin, "ZipCrypto Store", "+"}, {9, QString(), "Deflate", "-"}};
    writeFile(path(QStringLiteral("Documents/report.txt")), prose(50000));
    for (const auto &c : cases) {
        const QString archive = path(QStringLiteral("zipped%1.zip").arg(c.level));
        ASSERT_TRUE(FileManagerAdditions::zipFileAtPath(path(QStringLiteral("Documents/report.txt")), c.password,
                                                        c.level, archive));
        EXPECT_EQ(listingValues(archive, QStringLiteral("Path")).mid(1), QStringList{QStringLiteral("report.txt")});
        const QStringList methods = listingValues(archive, QStringLiteral("Method"));
        ASSERT_EQ(methods.size(), 1);
        EXPECT_TRUE(methods.first().startsWith(QLatin1String(c.method))) << qPrintable(methods.first());
        EXPECT_EQ(listingValues(archive, QStringLiteral("Encrypted")), QStringList{QLatin1String(c.encrypted)});

        const QString out = makeFolder(QStringLiteral("out%1").arg(c.level));
        ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, c.password, out));
        EXPECT_EQ(readFile(out + QStringLiteral("/report.txt")), prose(50000));
    }

    // The tool adds to an archive that is already there; folders go in whole.
    const QString archive = path(QStringLiteral("zipped6.zip"));
    writeFile(path(QStringLiteral("Pictures/trip/day1.txt")), "day one");
    // Reuses the level-6 archive from the loop; the trailing slash still packs the folder under
    // its own name, "trip".
    ASSERT_TRUE(FileManagerAdditions::zipFileAtPath(path(QStringLiteral("Pictures/trip/")), Pin, 6, archive));
    // report.txt from the earlier run is still listed ahead of the new folder and its file.
    EXPECT_EQ(listingValues(archive, QStringLiteral("Path")).mid(1),
              (QStringList{QStringLiteral("report.txt"), QStringLiteral("trip"), QStringLiteral("trip/day1.txt")}));
    // A missing source fails even though the archive already exists.
    EXPECT_FALSE(FileManagerAdditions::zipFileAtPath(path(QStringLiteral("missing.txt")), Pin, 6, archive));
}

TEST_F(ArchiveFolder, UnzipToolRunExtractsIntoTheGivenOrTheArchiveFolder)
{
    writeFile(path(QStringLiteral("Documents/report.txt")), "current");
    const QString archive = path(QStringLiteral("Stored/report.zip"));
    // The archive sits in a folder of its own, so extracting with no destination can be told apart
    // from the other folders.
    makeFolder(QStringLiteral("Stored"));
    ASSERT_TRUE(FileManagerAdditions::zipFileAtPath(path(QStringLiteral("Documents/report.txt")), Pin, 6, archive));

    const QString restore = makeFolder(QStringLiteral("restore"));
    writeFile(restore + QStringLiteral("/report.txt"), "older");
    // An existing file in the destination is overwritten.
    ASSERT_TRUE(FileManagerAdditions::unzipFileAtPath(archive, Pin, restore));
    EXPECT_EQ(readFile(restore + QStringLiteral("/report.txt")), "current");

    // An empty destination extracts next to the archive, into Stored.
    ASSERT_TRUE(FileManagerAdditions::unzipFileAtPath(archive, Pin, QString()));
    EXPECT_EQ(readFile(path(QStringLiteral("Stored/report.txt"))), "current");

    // The folder "x" is created first, so the failure can only come from the wrong password.
    EXPECT_FALSE(
        FileManagerAdditions::unzipFileAtPath(archive, QStringLiteral("0000"), makeFolder(QStringLiteral("x"))));
}

TEST_F(ArchiveFolder, WrongPasswordsFailAndLeaveNothingBehind)
{
    // Only the files on disk are needed here; the returned map is not used.
    makeProject();
    const QString aesArchive = path(QStringLiteral("aes.zip"));
    // The same tree is packed with AES by stuffFileAtPath and with traditional encryption by zip.
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Project")), Pin, 6, aesArchive));
    const QString traditionalArchive = path(QStringLiteral("traditional.zip"));
    ASSERT_EQ(runTool(QStringLiteral("/usr/bin/zip"),
                      {QStringLiteral("-P"), Pin, QStringLiteral("-r"), traditionalArchive, QStringLiteral("Project")},
                      path({}))
                  .exitCode,
              0);

    const QString restore = makeFolder(QStringLiteral("restore"));
    // A file already in place lets the test see that a failed unpack neither removes nor changes
    // anything.
    writeFile(restore + QStringLiteral("/Project/readme.txt"), "the copy already there");
    const QMap<QString, QByteArray> before = treeContents(restore);

    // With AES every wrong password, an empty one included, must fail and be reported as
    // WrongPassword.
    for (const QString &wrong : {QStringLiteral("4712"), QStringLiteral("0000"), QString()}) {
        FailureKind failure = FailureKind::None;
        EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(aesArchive, wrong, restore, &failure))
            << qPrintable(wrong);
        EXPECT_EQ(failure, FailureKind::WrongPassword) << qPrintable(wrong);
    }
    // The traditional check byte lets about one wrong password in 150
    // through; those fail only while the data is read. Enough tries to meet
    // several of them.
    int accepted = 0;
    // Tries every four-digit string from "0000" to "1499", skipping the right one.
    for (int candidate = 0; candidate < 1500; ++candidate) {
        // Field width 4, padded with '0': candidate 7 becomes "0007".
        const QString wrong = QStringLiteral("%1").arg(candidate, 4, 10, QLatin1Char('0'));
        FailureKind failure = FailureKind::None;
        // Wrong passwords that get past the header check must still fail later, so none may be
        // counted as accepted.
        if (wrong != Pin && FileManagerAdditions::unstuffFileAtPath(traditionalArchive, wrong, restore, &failure)) {
            ++accepted;
        }
        // Every wrong candidate must report WrongPassword, whether it is caught by the check byte
        // or while the data is read.
        EXPECT_TRUE(wrong == Pin || failure == FailureKind::WrongPassword) << qPrintable(wrong);
    }
    EXPECT_EQ(accepted, 0);
    // After all these failures the restore folder must be exactly as it started.
    EXPECT_EQ(treeContents(restore), before);
}

TEST_F(ArchiveFolder, EntriesThatPointOutsideAreRefusedBeforeAnythingIsWritten)
{
    // destination sits inside box, so anything written beside it shows up in box; elsewhere stands
    // outside both.
    const QString box = makeFolder(QStringLiteral("box"));
    const QString destination = makeFolder(QStringLiteral("box/destination"));
    const QString elsewhere = makeFolder(QStringLiteral("elsewhere"));
    // Each case is one crafted archive; even "sub/../inside.txt", which would stay inside, and a
    // harmless "good.txt" placed before a bad entry must make the whole unpack fail.
    const QStringList cases[] = {
        {QStringLiteral("../x")},
        {QStringLiteral("good.txt"), QStringLiteral("sub/../../x")},
        {QStringLiteral("sub/../inside.txt")},
        {elsewhere + QStringLiteral("/x")},
        {QStringLiteral("/etc/norvi-must-not-exist")},
        // A stored link followed by a file below it must not write through the link.
        {QStringLiteral("link:a=") + elsewhere, QStringLiteral("a/x")},
        // An overlong "/" and an encoded surrogate: libzip lets both pass as
        // UTF-8, and a loose decoder would take the first for a separator.
        {QStringLiteral("hex:c0af2e2e2fc0af78")},
        {QStringLiteral("hex-utf8:c0af2e2e2fc0af78")},
        {QStringLiteral("hex-utf8:78eda0802e747874")},
    };
    for (const QStringList &entries : cases) {
        // Cleared and made again for each case, so leftovers from one case cannot hide another.
        QDir(destination).removeRecursively();
        makeFolder(QStringLiteral("box/destination"));
        const QString archive = path(QStringLiteral("crafted.zip"));
        // Each argument after the archive describes one entry in the helper's own notation, which
        // allows names and links no normal zip tool would write.
        ASSERT_EQ(runPythonHelper(QStringLiteral("make_zip.py"), QStringList{archive} + entries).exitCode, 0);
        EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(archive, QString(), destination))
            << qPrintable(entries.join(QLatin1Char(' ')));
        // Only the empty destination may remain in box, which shows every entry is checked before
        // anything is written.
        EXPECT_EQ(treeContents(box), (QMap<QString, QByteArray>{{QStringLiteral("destination"), "<folder>"}}))
            << qPrintable(entries.join(QLatin1Char(' ')));
        EXPECT_TRUE(treeContents(elsewhere).isEmpty());
    }
    // An absolute entry name is not written at that absolute path either.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/norvi-must-not-exist")));
}

TEST_F(ArchiveFolder, UnusualEntriesUnpackAsPlainFilesInside)
{
    // Each case pairs crafted entries with the exact tree they must produce inside the
    // destination.
    const struct {
        QStringList entries;
        QMap<QString, QByteArray> tree;
    } cases[] = {
        // Names that are not UTF-8 are read as the old DOS code page, even
        // when they claim to be UTF-8.
        {{QStringLiteral("hex:636166822e747874")},
         {{QStringLiteral("café.txt"), QByteArray("content of caf\x82.txt")}}},
        {{QStringLiteral("hex-utf8:626164fffe2e747874")},
         {{QStringLiteral("bad\u00a0\u25a0.txt"), QByteArray("content of bad\xff\xfe.txt")}}},
        // Links come back as small plain files holding their target.
        {{QStringLiteral("link:a=/etc/passwd")}, {{QStringLiteral("a"), "/etc/passwd"}}},
        {{QStringLiteral("./dot//slashes.txt")},
         {{QStringLiteral("dot"), "<folder>"}, {QStringLiteral("dot/slashes.txt"), "content of ./dot//slashes.txt"}}},
    };
    // In the last case a leading "./" and a doubled slash are dropped, so the entry becomes the
    // folder dot holding slashes.txt.
    for (const auto &c : cases) {
        const QString archive = path(QStringLiteral("crafted.zip"));
        const QString destination = path(QStringLiteral("destination"));
        QDir(destination).removeRecursively();
        makeFolder(QStringLiteral("destination"));
        ASSERT_EQ(runPythonHelper(QStringLiteral("make_zip.py"), QStringList{archive} + c.entries).exitCode, 0);
        EXPECT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, QString(), destination))
            << qPrintable(c.entries.join(QLatin1Char(' ')));
        EXPECT_EQ(treeContents(destination), c.tree) << qPrintable(c.entries.join(QLatin1Char(' ')));
    }
}

TEST_F(ArchiveFolder, UnpackingNeedsAnArchiveAndAnExistingFolder)
{
    writeFile(path(QStringLiteral("Stored/a.txt")), "a");
    const QString archive = path(QStringLiteral("Stored/a.zip"));
    ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(path(QStringLiteral("Stored/a.txt")), Pin, 6, archive));
    // The source is removed so that a later successful unpack is shown by the file coming back.
    QFile::remove(path(QStringLiteral("Stored/a.txt")));

    // A destination folder that does not exist makes the unpack fail instead of being created.
    EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, path(QStringLiteral("missing"))));
    EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(path(QStringLiteral("none.zip")), Pin, path({})));
    writeFile(path(QStringLiteral("garbage.zip")), randomBytes(5000, 8));
    // Random bytes are not an archive and must be rejected.
    EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(path(QStringLiteral("garbage.zip")), Pin, path({})));
    QByteArray cut = readFile(archive);
    // Dropping the last 30 bytes cuts off the end of the archive, where zip keeps its central
    // directory.
    cut.chop(30);
    writeFile(path(QStringLiteral("cut.zip")), cut);
    EXPECT_FALSE(FileManagerAdditions::unstuffFileAtPath(path(QStringLiteral("cut.zip")), Pin, path({})));

    // Without a folder the archive's own folder receives the result.
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(archive, Pin, QString()));
    EXPECT_EQ(readFile(path(QStringLiteral("Stored/a.txt"))), "a");
}

TEST_F(ArchiveFolder, SizesCountEveryFileBelowAFolderAndLinksAsThemselves)
{
    makeProject();
    const QString project = path(QStringLiteral("Project"));
    // Sizes of makeProject's files: readme 20000, the blob, 0 for empty.txt, "hidden" 6, "accents"
    // 7, "deep" 4, the tool.sh script 18, "secret" 6; folders add nothing.
    const quint64 files = 20000 + BlobContent.size() + 0 + 6 + 7 + 4 + 18 + 6;
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(project), files);
    // sizeOfDirectoryRef gives the same total for a folder.
    EXPECT_EQ(FileManagerAdditions::sizeOfDirectoryRef(project), files);

    const QByteArray target = QFile::encodeName(project + QStringLiteral("/data/blob.bin"));
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(project + QStringLiteral("/blob link")).constData()), 0);
    // A link inside the folder counts as itself, which is the length of the absolute target path
    // it holds, not the size of the blob it points to.
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(project), files + target.size());
    // A link passed in directly is followed to its target file.
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(project + QStringLiteral("/blob link")),
              quint64(BlobContent.size()));

    ASSERT_EQ(::symlink("Project", QFile::encodeName(path(QStringLiteral("project link"))).constData()), 0);
    // The link to Project is followed at the top, while the link inside it still counts as itself.
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(path(QStringLiteral("project link"))), files + target.size());
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(project + QStringLiteral("/readme.txt")), 20000u);
    // A missing path gives 0, and so does a plain file passed to sizeOfDirectoryRef.
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(path(QStringLiteral("missing"))), 0u);
    EXPECT_EQ(FileManagerAdditions::sizeOfDirectoryRef(project + QStringLiteral("/readme.txt")), 0u);
    EXPECT_EQ(FileManagerAdditions::sizeOfItemAtPath(project + QStringLiteral("/empty folder")), 0u);
}

TEST_F(ArchiveFolder, PackagesCountAsFiles)
{
    // Folders ending in .app, .bundle or .framework count as files, while Notes.txt is a real
    // folder whatever its extension.
    for (const char *folder : {"Plain", "Editor.app", "Plugin.bundle", "Kit.framework", "Notes.txt"}) {
        makeFolder(QLatin1String(folder));
    }
    writeFile(path(QStringLiteral("file.txt")), "x");
    const struct {
        const char *link;
        const char *target;
    } links[] = {{"to plain", "Plain"}, {"to app", "Editor.app"}, {"Looks.app", "Plain"}};
    for (const auto &link : links) {
        ASSERT_EQ(::symlink(link.target, QFile::encodeName(path(QLatin1String(link.link))).constData()), 0);
    }
    const struct {
        const char *name;
        bool isDirectory;
    } cases[] = {{"Plain", true},       {"Notes.txt", true}, {"to plain", true},       {"Looks.app", true},
                 {"Editor.app", false}, {"to app", false},   {"Plugin.bundle", false}, {"Kit.framework", false},
                 {"file.txt", false},   {"missing", false}};
    // A link is judged by its target: "to app" reaches a package and "Looks.app" a plain folder; a
    // missing path is not a folder.
    for (const auto &c : cases) {
        EXPECT_EQ(FileManagerAdditions::isDirectoryAtPath(path(QLatin1String(c.name))), c.isDirectory) << c.name;
    }
}
