/*
 * Tests for AnalysisWalk, covering the extension rule of isFileValid and walks over real temporary
 * trees with links, packages, a pipe, missing paths, the home folder, a sparse 5 GiB file, odd
 * byte names and files the user may not read. The walk helper runs an analysis to its end and
 * collects every Finding the callback reports, in order. The listed and pathsWithOutcome helpers
 * then filter those findings by outcome. The last test needs root, because it forks a child that
 * becomes an ordinary user before walking.
 */
#include "engine/AnalysisWalk.h"
#include "platform/StringAdditionsFileSystem.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Outcome = AnalysisWalk::Outcome;

void writeFile(const QString &path, qsizetype size)
{
    // Parent folders are made first so nested paths like sub/deeper/c.jpg can be written; the size
    // in 'x' bytes is what Listed findings are checked against.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(QByteArray(size, 'x'));
}

void makeLink(const QString &target, const QString &link)
{
    // The target is stored as given, so a relative target such as ".." resolves from the link's
    // own folder.
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

QList<AnalysisWalk::Finding> walk(const AnalysisWalk::Settings &settings)
{
    QList<AnalysisWalk::Finding> findings;
    AnalysisWalk analysis(settings, [&](const AnalysisWalk::Finding &finding) { findings.append(finding); });
    // A default-constructed stop_token can never be stopped, so the walk always runs over every
    // path.
    analysis.analyse(std::stop_token());
    return findings;
}

// Listed files by path, with their sizes.
QMap<QString, quint64> listed(const QList<AnalysisWalk::Finding> &findings)
{
    QMap<QString, quint64> files;
    for (const AnalysisWalk::Finding &finding : findings) {
        // Only Listed findings count; a path listed twice would keep its last size, as
        // QMap::insert overwrites.
        if (finding.outcome == Outcome::Listed) {
            files.insert(finding.path, finding.size);
        }
    }
    return files;
}

QStringList pathsWithOutcome(const QList<AnalysisWalk::Finding> &findings, Outcome outcome)
{
    QStringList paths;
    for (const AnalysisWalk::Finding &finding : findings) {
        if (finding.outcome == outcome) {
            paths.append(finding.path);
        }
    }
    return paths;
}

// With exclude true the extensions name what is skipped; with it false only those extensions pass.
// In both cases "-" stands for a file without an extension.
struct ExtensionCase {
    bool exclude;
    QStringList extensions;
    QString path;
    bool valid;
};

} // namespace

TEST(AnalysisWalkTest, ExtensionRule)
{
    // Traced from the cases: the file's extension is matched case-insensitively but the entries
    // are not ("jpg" rejects a.JPG, "JPG" keeps a.jpg), a leading dot in an entry is ignored, only
    // the last suffix counts (gz hits a.tar.gz), only the last path component is looked at, and an
    // empty list excludes nothing.
    const QList<ExtensionCase> cases{
        {true, {u"jpg"_s}, u"/p/a.JPG"_s, false},
        {true, {u"jpg"_s}, u"/p/b.jpg"_s, false},
        {true, {u".jpg"_s}, u"/p/a.JPG"_s, false},
        {true, {u".jpg"_s}, u"/p/b.jpg"_s, false},
        {true, {u"jpg"_s}, u"/p/c.png"_s, true},
        {true, {u"-"_s}, u"/p/README"_s, false},
        {true, {u"-"_s}, u"/p/notes.txt"_s, true},
        {true, {u"-"_s}, u"/p/.profile"_s, false}, // a leading dot is no extension
        {true, {u"profile"_s}, u"/p/.profile"_s, true},
        {true, {u"gz"_s}, u"/p/a.tar.gz"_s, false},
        {true, {u"JPG"_s}, u"/p/a.jpg"_s, true}, // entries are compared as stored
        {true, {u"txt"_s}, u"/p/x.txt/inside"_s, true},
        {false, {u"jpg"_s, u"-"_s}, u"/p/a.jpg"_s, true},
        {false, {u"jpg"_s, u"-"_s}, u"/p/README"_s, true},
        {true, {}, u"/p/a.jpg"_s, true},
    };
    for (const ExtensionCase &c : cases) {
        EXPECT_EQ(AnalysisWalk::isFileValid(c.path, c.exclude, c.extensions), c.valid)
            << qPrintable(c.path) << " with " << qPrintable(c.extensions.join(u',')) << " exclude " << c.exclude;
    }
}

TEST(AnalysisWalkTest, ListsFilesPackagesAndLinksAndSkipsWhatDoesNotTakePart)
{
    QTemporaryDir dir;
    // The walk starts one level down, so direct/.profile and the dangling link's target lie
    // outside the walked tree.
    const QString root = dir.path() + u"/root"_s;
    writeFile(root + u"/a.txt"_s, 5);
    // A hidden file inside the walk is not listed, unlike the .profile named directly in the
    // paths.
    writeFile(root + u"/.hidden"_s, 7);
    writeFile(root + u"/sub/b.txt"_s, 11);
    // Nothing under .git is listed.
    writeFile(root + u"/sub/.git/config"_s, 3);
    writeFile(root + u"/sub/deeper/c.jpg"_s, 13);
    // A package is listed once as a whole, its size the sum of its files: 10 + 20 = 30.
    writeFile(root + u"/App.app/Contents/MacOS/app"_s, 10);
    writeFile(root + u"/App.app/Contents/Info.plist"_s, 20);
    writeFile(root + u"/Kit.framework/Kit"_s, 4);
    writeFile(dir.path() + u"/direct/.profile"_s, 2);
    QDir().mkpath(root + u"/empty"_s);
    // A link to a file is listed under the link's path with the target's size of 5.
    makeLink(root + u"/a.txt"_s, root + u"/link-to-file"_s);
    // A link to a folder is walked: sub/b.txt appears again under link-to-sub, while deeper/c.jpg
    // is dropped by the jpg rule.
    makeLink(root + u"/sub"_s, root + u"/link-to-sub"_s);
    // The dangling link is neither listed nor Missing; only the named gone path is Missing.
    makeLink(dir.path() + u"/nowhere"_s, root + u"/dangling"_s);
    // Links back up the walk: followed once, never round and round.
    makeLink(root, root + u"/loop"_s);
    // This link points back to sub, so through link-to-sub it is met again; both times it is
    // examined and not entered.
    makeLink(u".."_s, root + u"/sub/deeper/up"_s);
    // A named pipe is examined but never listed.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + u"/pipe"_s).constData(), 0600), 0);

    AnalysisWalk::Settings settings;
    settings.paths = {root, dir.path() + u"/gone"_s, dir.path() + u"/direct/.profile"_s};
    settings.excludeFileExtensions = true;
    settings.fileExtensionsExcluded = {u"jpg"_s};
    const QList<AnalysisWalk::Finding> findings = walk(settings);

    const QMap<QString, quint64> expected{
        {root + u"/a.txt"_s, 5},
        {root + u"/sub/b.txt"_s, 11},
        {root + u"/App.app"_s, 30},
        {root + u"/Kit.framework"_s, 4},
        {root + u"/link-to-file"_s, 5},
        {root + u"/link-to-sub/b.txt"_s, 11},
        {dir.path() + u"/direct/.profile"_s, 2},
    };
    EXPECT_EQ(listed(findings), expected);
    EXPECT_EQ(pathsWithOutcome(findings, Outcome::Missing), QStringList{dir.path() + u"/gone"_s});
    EXPECT_TRUE(pathsWithOutcome(findings, Outcome::Unreadable).isEmpty());
    // Every path examined is reported, in walk order: the first is the task's first path.
    ASSERT_FALSE(findings.isEmpty());
    EXPECT_EQ(findings.first().path, root);
    EXPECT_TRUE(pathsWithOutcome(findings, Outcome::Examined).contains(root + u"/sub/deeper/c.jpg"_s));
    EXPECT_TRUE(pathsWithOutcome(findings, Outcome::Examined).contains(root + u"/pipe"_s));
    // The links back up are examined and left there.
    EXPECT_TRUE(pathsWithOutcome(findings, Outcome::Examined).contains(root + u"/loop"_s));
    EXPECT_TRUE(pathsWithOutcome(findings, Outcome::Examined).contains(root + u"/link-to-sub/deeper/up"_s));
}

TEST(AnalysisWalkTest, SkipsTheHomeFolderInsideAWalkedFolderButWalksItWhenNamed)
{
    QTemporaryDir dir;
    writeFile(dir.path() + u"/home/ann/notes.txt"_s, 1);
    writeFile(dir.path() + u"/home/bob/todo.txt"_s, 2);
    AnalysisWalk::Settings settings;
    settings.homeDirectory = dir.path() + u"/home/ann"_s;

    settings.paths = {dir.path() + u"/home"_s};
    // The home folder met inside a walked folder is skipped, so only bob's file remains.
    EXPECT_EQ(listed(walk(settings)).keys(), QStringList{dir.path() + u"/home/bob/todo.txt"_s});

    settings.paths = {dir.path() + u"/home/ann"_s};
    // Named as a path itself, the home folder is walked.
    EXPECT_EQ(listed(walk(settings)).keys(), QStringList{dir.path() + u"/home/ann/notes.txt"_s});
}

TEST(AnalysisWalkTest, ListsAFileBeyondFourGigabytesWithItsFullSize)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/big.img"_s;
    // 5 * 1073741824 + 3 = 5368709123 bytes, beyond the 32-bit range; a size cut to 32 bits would
    // show as 1073741827.
    const qint64 size = 5LL * 1024 * 1024 * 1024 + 3;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: takes no room
    }
    AnalysisWalk::Settings settings;
    settings.paths = {dir.path()};
    EXPECT_EQ(listed(walk(settings)), (QMap<QString, quint64>{{path, quint64(size)}}));
}

TEST(AnalysisWalkTest, AStopEndsTheWalkAtTheNextPath)
{
    QTemporaryDir dir;
    for (int i = 0; i < 20; ++i) {
        writeFile(u"%1/f%2.txt"_s.arg(dir.path()).arg(i), 1);
    }
    std::stop_source stop;
    QList<AnalysisWalk::Finding> findings;
    AnalysisWalk::Settings settings;
    // The second path comes after the folder; the stop asked for at the first Listed finding must
    // keep it from being reported.
    settings.paths = {dir.path(), dir.path() + u"/f1.txt"_s};
    AnalysisWalk analysis(settings, [&](const AnalysisWalk::Finding &finding) {
        findings.append(finding);
        if (finding.outcome == Outcome::Listed) {
            // The stop is requested from inside the callback, while the walk is still in the
            // folder.
            stop.request_stop();
        }
    });
    analysis.analyse(stop.get_token());
    // The folder, then its first file; nothing after the stop.
    ASSERT_EQ(findings.size(), 2);
    EXPECT_EQ(findings[1].outcome, Outcome::Listed);
}

TEST(AnalysisWalkTest, OddNamesAreListedOrRefusedWithTheirReason)
{
    QTemporaryDir dir;
    // 22 bytes of date prefix plus 9 of suffix add 31 to the name: 224 + 31 = 255, the usual name
    // limit, while 225 gives 256.
    const struct Case {
        const char *what;
        QByteArray name; // as the file system holds it
        Outcome outcome;
    } cases[] = {
        {"a Latin-1 name that is no UTF-8", QByteArray("caf\xe9.txt"), Outcome::Listed},
        {"a lone continuation byte",
         QByteArray("a\x80"
                    "b"),
         Outcome::Listed},
        {"a new line inside the name", QByteArray("two\nlines.txt"), Outcome::Listed},
        // "DATET", 16 digits and "-" before it, ".zip.temp" after it while uploaded.
        {"a name the storage takes once dated", QByteArray(224, 'm'), Outcome::Listed},
        {"a name one byte too long once dated", QByteArray(225, 'm'), Outcome::NameTooLong},
        {"a name too long once dated", QByteArray(255, 'n'), Outcome::NameTooLong},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets its own folder, so the findings are exactly the folder and its one file.
        QTemporaryDir folder(dir.path() + u"/case-XXXXXX"_s);
        const QByteArray path = QFile::encodeName(folder.path()) + '/' + test.name;
        // The raw open call takes the name as bytes, which a QString path might not carry; O_EXCL
        // makes the file new.
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(descriptor, 0) << strerror(errno);
        ASSERT_EQ(::write(descriptor, "12345", 5), 5);
        ::close(descriptor);

        AnalysisWalk::Settings settings;
        settings.paths = {folder.path()};
        const QList<AnalysisWalk::Finding> findings = walk(settings);
        ASSERT_EQ(findings.size(), 2);
        EXPECT_EQ(findings[1].outcome, test.outcome);
        // The size is reported even when the name is refused.
        EXPECT_EQ(findings[1].size, 5u);
        // The path found leads back to the very file.
        EXPECT_EQ(StringAdditions::fileSystemRepresentation(findings[1].path), path);
        ::unlink(path.constData()); // a name Qt could not remove
    }
}

TEST(AnalysisWalkTest, FileSystemNamesSurviveTheTripThroughText)
{
    // Valid UTF-8 sits beside byte sequences that are not UTF-8, and each must come back as the
    // same bytes.
    const QByteArray names[] = {
        "plain.txt", "caf\xc3\xa9", "caf\xe9", "\xff\xfe", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf0\x9f\x98\x80 smile",
    };
    for (const QByteArray &name : names) {
        EXPECT_EQ(StringAdditions::fileSystemRepresentation(StringAdditions::stringWithFileSystemRepresentation(name)),
                  name)
            << name.toHex().constData();
    }
    // Valid UTF-8 is read as the text it encodes.
    EXPECT_EQ(StringAdditions::stringWithFileSystemRepresentation("caf\xc3\xa9"), u"café"_s);
}

// Root reads every file, so the walk runs in a child process that has become
// an ordinary user.
TEST(AnalysisWalkTest, WhatTheUserCannotReadIsReportedAndNotListed)
{
    QTemporaryDir dir;
    // QTemporaryDir creates its folder for its owner only; 0755 lets the ordinary user enter it.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    writeFile(dir.path() + u"/secret.txt"_s, 4);
    writeFile(dir.path() + u"/open.txt"_s, 4);
    writeFile(dir.path() + u"/locked/inside.txt"_s, 4);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path() + u"/secret.txt"_s).constData(), 0600), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path() + u"/open.txt"_s).constData(), 0644), 0);
    // Owned by root: the ordinary user can neither list nor enter it.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path() + u"/locked"_s).constData(), 0000), 0);
    // Checked after the setup so the folder is cleaned up either way.
    ASSERT_EQ(getuid(), 0u) << "this test needs root to become another user";

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        // The group must change first: once the user id is no longer root, setgid is refused. Exit
        // code 3 makes the parent's status check fail.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        AnalysisWalk::Settings settings;
        settings.paths = {dir.path()};
        AnalysisWalk analysis(settings, [&](const AnalysisWalk::Finding &finding) {
            // Examined findings are left out so only outcomes are compared; each line is the
            // outcome as a number, then the path.
            if (finding.outcome != Outcome::Examined) {
                const QByteArray line =
                    QByteArray::number(int(finding.outcome)) + ' ' + QFile::encodeName(finding.path) + '\n';
                [[maybe_unused]] const ssize_t written = write(channel[1], line.constData(), size_t(line.size()));
            }
        });
        analysis.analyse(std::stop_token());
        // _exit ends the child without running the test framework's or Qt's teardown a second
        // time.
        _exit(0);
    }
    // The parent closes its write end, or read would never see end of file.
    close(channel[1]);
    QByteArray output;
    char buffer[4096];
    ssize_t count;
    // End of file comes once the child has exited and its write end is closed.
    while ((count = read(channel[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, count);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QStringList lines = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
    // Sorting makes the comparison independent of the order the walk reports entries.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{u"%1 %2/open.txt"_s.arg(int(Outcome::Listed)).arg(dir.path()),
                                  u"%1 %2/locked"_s.arg(int(Outcome::Unreadable)).arg(dir.path()),
                                  u"%1 %2/secret.txt"_s.arg(int(Outcome::Unreadable)).arg(dir.path())}));
}
