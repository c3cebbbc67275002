/*
 * Checks FolderHandle, which opens folders and moves entries relative to an open handle, using two
 * temporary folders: one to work in and one outside that must stay unchanged. A handle comes from
 * FolderHandle::open on a path, and folder() then descends one name or a list of names. It gives
 * an invalid handle for links, files, ".." or names holding a slash, and creates missing folders
 * when asked. The move test stages each new item in a folder made by makeUniqueFolder, moves it
 * over the target with moveReplacing, and checks that whatever stood there is replaced rather than
 * followed.
 */
#include "archives/FolderHandle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// Creates missing parent folders first and reports success only when every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A missing or unreadable file reads as "<missing>", so a comparison fails visibly instead of
// matching empty content.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A folder to work in and one outside it that nothing may touch.
class FolderHandleTest : public ::testing::Test
{
protected:
    // The outside files, one of them in a subfolder, exist before each test, so anything that
    // follows a link outward would have something to overwrite or remove.
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("keep.txt")), "outside"));
        ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("deep/keep.txt")), "outside too"));
    }
    void expectOutsideUntouched() const
    {
        EXPECT_EQ(contents(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("outside"));
        EXPECT_EQ(contents(outside.filePath(QStringLiteral("deep/keep.txt"))), QByteArray("outside too"));
        // The outside folder must hold exactly these two entries, with nothing added and nothing
        // removed.
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("deep"), QStringLiteral("keep.txt")}));
    }

    QTemporaryDir inside;
    QTemporaryDir outside;
};

} // namespace

TEST_F(FolderHandleTest, ALinkIsNeverTakenForAFolder)
{
    ASSERT_TRUE(QFile::link(outside.path(), inside.filePath(QStringLiteral("linked"))));
    ASSERT_TRUE(writeFile(inside.filePath(QStringLiteral("file")), "a file"));
    const FolderHandle root = FolderHandle::open(inside.path());
    ASSERT_TRUE(root.isValid());

    // The second argument asks for missing folders to be created, yet a link or a file at the name
    // still gives an invalid handle.
    EXPECT_FALSE(root.folder(QByteArrayLiteral("linked"), true).isValid());
    EXPECT_FALSE(root.folder(QByteArrayLiteral("file"), true).isValid());
    // "deep" exists under outside, so this fails only because the first step refuses the link.
    EXPECT_FALSE(root.folder(QList<QByteArray>{"linked", "deep"}, true).isValid());
    EXPECT_FALSE(root.folder(QByteArrayLiteral(".."), true).isValid());
    EXPECT_FALSE(root.folder(QByteArrayLiteral("a/b"), true).isValid());
    // Both missing levels are created, as the check on disk confirms.
    EXPECT_TRUE(root.folder(QList<QByteArray>{"made", "deeper"}, true).isValid());
    EXPECT_TRUE(QFileInfo(inside.filePath(QStringLiteral("made/deeper"))).isDir());
    expectOutsideUntouched();
}

// Whatever stands at the name is replaced as itself, a link too, and a
// folder removed goes with what it holds but not with what its links lead to.
TEST_F(FolderHandleTest, MovingReplacesWhatStandsThereAsItself)
{
    const QString target = inside.filePath(QStringLiteral("target"));
    const struct Case {
        const char *what;
        std::function<bool()> arrangeTarget;
        bool newIsAFolder;
    } cases[] = {
        {"nothing", [] { return true; }, false},
        {"a file", [&] { return writeFile(target, "old"); }, false},
        {"a link to a file outside",
         [&] { return QFile::link(outside.filePath(QStringLiteral("keep.txt")), target); }, false},
        {"a link to a folder outside", [&] { return QFile::link(outside.path(), target); }, false},
        {"a folder holding a link to a folder outside",
         [&] { return writeFile(target + QStringLiteral("/x"), "x") && QFile::link(outside.path(), target + QStringLiteral("/out")); },
         false},
        {"a file, by a folder", [&] { return writeFile(target, "old"); }, true},
        {"a folder holding files, by a folder", [&] { return writeFile(target + QStringLiteral("/a/b"), "b"); }, true},
    };
    // One root handle serves every case; each case removes the target at its end, so the next one
    // starts from nothing.
    const FolderHandle root = FolderHandle::open(inside.path());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(test.arrangeTarget());
        QByteArray stagingName;
        // stagingName receives the name actually created, which is needed later to build paths and
        // to remove the folder.
        const FolderHandle staging = root.makeUniqueFolder(".staging-", &stagingName);
        ASSERT_TRUE(staging.isValid());
        const QString staged = inside.filePath(QString::fromLatin1(stagingName) + QStringLiteral("/item"));
        ASSERT_TRUE(test.newIsAFolder ? writeFile(staged + QStringLiteral("/new.txt"), "new") : writeFile(staged, "new"));

        EXPECT_TRUE(staging.moveReplacing("item", root, "target"));
        EXPECT_TRUE(root.remove(stagingName));
        // A link at the target is gone instead of having been written through.
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(contents(test.newIsAFolder ? target + QStringLiteral("/new.txt") : target), QByteArray("new"));
        if (test.newIsAFolder) {
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("new.txt")});
        }
        // The staging folder is removed and nothing else is left beside target.
        EXPECT_EQ(QDir(inside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("target")});
        expectOutsideUntouched();
        EXPECT_TRUE(root.remove("target"));
    }
}
