/*
 * Drives the explorer window in this process against the real local storage. SetUp points the
 * preferences at the storage account with an empty PIN code and makes a remote folder named after
 * the test. Tests store files, open the window, list and select rows through the helpers, then
 * trigger restore, delete or upload, with ScriptedPanels holding the chooser paths and button
 * answers. Each checks the files on both sides, the panel texts and the log, and TearDown closes
 * the window and waits for its session to end.
 */
#include "LocalStorage.h"
#include "RandomBytes.h"
#include "ScriptedPanels.h"
#include "SharedLocalStorage.h"

#include "archives/FileManagerAdditions.h"
#include "explorer/Explorer.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "logs/Log.h"
#include "platform/StringAdditionsNaming.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "storage/RemotePaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Three UTC dates in increasing order, used as versions of one file; the tests store them out of
// order.
const QDateTime Day1(QDate(2023, 1, 5), QTime(10, 0), Qt::UTC);
const QDateTime Day2(QDate(2023, 3, 7), QTime(11, 30), Qt::UTC);
const QDateTime Day3(QDate(2024, 2, 29), QTime(23, 59), Qt::UTC);

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first; true only when every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Window tests against the real local storage, each with a task folder of its
// own; questions and choosers are answered through the panels' seam.
class ExplorerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storage().isRunning()) << qPrintable(storage().errorString());
        ASSERT_TRUE(m_local.isValid());
        storage().useForSession();
        PreferencesManager &preferences = PreferencesManager::sharedManager();
        preferences.setAccount(storage().user());
        preferences.setPassword(storage().password());
        preferences.setPortNumber(storage().port());
        // An empty PIN code, so the encryption key read by storePacked is the default one the
        // restores also use.
        preferences.setPinCode(QString());
        // Each test's name becomes its task folder, so tests never see each other's files.
        m_task = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_folder = MacRemoteDirectory + u'/' + m_task;
        ASSERT_TRUE(storage().makeFolder(m_folder));
    }

    void TearDown() override
    {
        Explorer &explorer = Explorer::sharedExplorer();
        if (explorer.isVisible()) {
            QSignalSpy ended(&explorer, &Explorer::sessionDidEnd);
            explorer.close();
            // The session may have ended during close itself, so the count is checked before
            // waiting on the signal.
            EXPECT_TRUE(ended.count() > 0 || ended.wait(30000));
        }
    }

    static LocalStorage &storage() { return sharedLocalStorage(); }

    // A stored file as the backup makes it: packed with the default PIN code.
    void storePacked(const QString &remoteFolder, const QString &name, const QDateTime &date, const QByteArray &content)
    {
        const QString source = m_local.filePath(QStringLiteral("pack/") + name);
        ASSERT_TRUE(writeFile(source, content));
        const QString archive = source + QStringLiteral(".zip");
        // Packed with the key from the preferences; only the archive is removed afterwards, the
        // source stays in the temporary folder.
        ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(
            source, PreferencesManager::sharedManager().encryptionKey(), 6, archive));
        ASSERT_TRUE(storage().writeFile(
            remoteFolder + u'/' + StringAdditions::remoteFilenameWithDate(name, date, QStringLiteral("zip")),
            readFile(archive)));
        QFile::remove(archive);
    }

    // The window shown and its top level loaded.
    Explorer &opened()
    {
        Explorer &explorer = Explorer::sharedExplorer();
        explorer.showWindow();
        // The window counts as opened once the connection state is back to 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return explorer.connectionState() == 0; }, 60000));
        return explorer;
    }

    // Loads the folder and waits for its listing.
    FileNode *loaded(Explorer &explorer, const QString &path)
    {
        FileNode *node = explorer.nodeForPath(path);
        EXPECT_NE(node, nullptr) << qPrintable(path);
        if (!node) {
            return nullptr;
        }
        // The listing finishes asynchronously, so the wait polls isBeingLoaded rather than relying
        // on the call's return.
        explorer.loadChildrenOfNode(node);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !node->isBeingLoaded(); }, 60000));
        return node;
    }

    void select(Explorer &explorer, const QString &path)
    {
        FileNode *node = explorer.nodeForPath(path);
        ASSERT_NE(node, nullptr) << qPrintable(path);
        // ClearAndSelect on the current index leaves exactly this row selected before a command is
        // run.
        explorer.filesView()->selectionModel()->setCurrentIndex(
            explorer.filesModel()->indexForNode(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Waits until the command has run to its end, log upload included.
    void waitUntilReady(Explorer &explorer)
    {
        // Allows two minutes, twice opened()'s wait, since a command includes transfers and the
        // log upload.
        EXPECT_TRUE(QTest::qWaitFor([&] { return explorer.connectionState() == 0; }, 120000))
            << explorer.connectionState();
    }

    // The detail lines of the current log that mention the text.
    int logLines(const QString &text) const
    {
        // Counts over the whole log file, so tests compare counts taken before and after a command
        // instead of absolute numbers.
        return int(QString::fromLatin1(readFile(Log::currentLog()->path())).count(text));
    }

    QString m_task;
    QString m_folder;
    QTemporaryDir m_local;
    ScriptedPanels panels;
};

} // namespace

TEST_F(ExplorerWindowTest, TheTopLevelBeginsWithThePublicFolderAndFoldersShowLoadingUntilListed)
{
    // Names ending in .temp and the name tempFile must be left out of the listing; only the packed
    // file shows.
    ASSERT_TRUE(storage().writeFile(m_folder + QStringLiteral("/a.txt.temp"), "t"));
    ASSERT_TRUE(storage().writeFile(m_folder + QStringLiteral("/tempFile"), "t"));
    storePacked(m_folder, QStringLiteral("kept.txt"), Day1, "k");

    Explorer &explorer = opened();
    const FileNodeList &roots = explorer.rootNodes();
    ASSERT_GE(roots.size(), 2);
    EXPECT_EQ(roots.first()->path(), ShareRemoteDirectory);
    EXPECT_EQ(roots.first()->title(), QStringLiteral("Public folder"));
    EXPECT_TRUE(roots.first()->isEditable());
    ASSERT_NE(explorer.nodeForPath(m_folder), nullptr);

    FileNode *folder = explorer.nodeForPath(m_folder);
    explorer.loadChildrenOfNode(folder);
    // Until the event loop turns, the listing cannot have come back.
    ASSERT_TRUE(folder->children() && folder->children()->size() == 1);
    EXPECT_TRUE(folder->children()->first()->isLoadingNode());
    EXPECT_EQ(folder->children()->first()->title(), QStringLiteral("Loading..."));
    EXPECT_TRUE(folder->isBeingLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !folder->isBeingLoaded(); }, 60000));
    ASSERT_EQ(folder->children()->size(), 1) << "no temporary names";
    EXPECT_EQ(folder->children()->first()->title(), QStringLiteral("kept.txt"));
    // A single stored version of a file is shown as version 1.
    EXPECT_EQ(folder->children()->first()->version(), 1);
}

TEST_F(ExplorerWindowTest, RestoringOneStoredFileGivesItsPlainName)
{
    storePacked(m_folder + QStringLiteral("/Users/ann"), QStringLiteral("report.doc"), Day1, "old report");
    storePacked(m_folder + QStringLiteral("/Users/ann"), QStringLiteral("report.doc"), Day2, "new report");
    Explorer &explorer = opened();
    loaded(explorer, m_folder);
    loaded(explorer, m_folder + QStringLiteral("/Users"));
    FileNode *ann = loaded(explorer, m_folder + QStringLiteral("/Users/ann"));
    ASSERT_TRUE(ann && ann->children() && ann->children()->size() == 2);
    // The older version, chosen by hand, is restored exactly.
    select(explorer, ann->children()->first()->path());
    ASSERT_TRUE(explorer.restoreAction()->isEnabled());
    const QString destination = m_local.filePath(QStringLiteral("r"));
    QDir().mkpath(destination);
    panels.choices = {destination};
    panels.answers = {QStringLiteral("OK")};
    explorer.restoreAction()->trigger();
    // Read right after trigger: the action is disabled at once, before the command has finished.
    EXPECT_FALSE(explorer.restoreAction()->isEnabled()) << "no second command while one runs";
    waitUntilReady(explorer);
    EXPECT_EQ(readFile(destination + QStringLiteral("/report.doc")), QByteArray("old report"));
    EXPECT_EQ(panels.texts(), QStringList{QStringLiteral("Restore completed succesfully.")});
    EXPECT_EQ(panels.chooserTitles, QStringList{QStringLiteral("Choose destination folder")});
}

TEST_F(ExplorerWindowTest, RestoringAFolderTakesTheNewestVersionOfEachFile)
{
    const QString docs = m_folder + QStringLiteral("/Docs");
    storePacked(docs, QStringLiteral("x.txt"), Day2, "x2");
    // Stored as Day2, Day1, Day3, so neither writing order nor first position can pick x3.
    storePacked(docs, QStringLiteral("x.txt"), Day1, "x1");
    storePacked(docs, QStringLiteral("x.txt"), Day3, "x3");
    storePacked(docs + QStringLiteral("/sub"), QStringLiteral("y.txt"), Day1, "y");
    ASSERT_TRUE(storage().makeFolder(docs + QStringLiteral("/0spec__photos__box")));
    Explorer &explorer = opened();
    loaded(explorer, m_folder);
    select(explorer, docs);
    const QString destination = m_local.filePath(QStringLiteral("r"));
    QDir().mkpath(destination);
    panels.choices = {destination};
    const int restoresBefore = logLines(QStringLiteral("Restore succeeded"));
    explorer.restore();
    waitUntilReady(explorer);
    EXPECT_EQ(readFile(destination + QStringLiteral("/Docs/x.txt")), QByteArray("x3"));
    EXPECT_EQ(readFile(destination + QStringLiteral("/Docs/sub/y.txt")), QByteArray("y"));
    EXPECT_EQ(QDir(destination + QStringLiteral("/Docs")).entryList(QDir::Files), QStringList{QStringLiteral("x.txt")});
    // Only the newest x.txt and the one y.txt are restored, so exactly two success lines are
    // added.
    EXPECT_EQ(logLines(QStringLiteral("Restore succeeded")) - restoresBefore, 2);
}

TEST_F(ExplorerWindowTest, ARestoreWithAFailedDownloadShowsNoSuccessAndStillUploadsTheLog)
{
    storePacked(m_folder + QStringLiteral("/F"), QStringLiteral("good.txt"), Day1, "good");
    // Not an archive at all: it cannot be unpacked.
    ASSERT_TRUE(storage().writeFile(
        m_folder + QStringLiteral("/F/") + StringAdditions::remoteFilenameWithDate(QStringLiteral("bad.txt"), Day1, QStringLiteral("zip")),
        "garbage"));
    // Where the storage keeps the uploaded log; it is removed first, so finding it later proves
    // this restore uploaded it.
    const QString storedLog = storage().dataFolder() + LogsRemoteDirectory + u'/' +
                              QFileInfo(Log::currentLog()->path()).fileName() + QStringLiteral(".zip");
    QFile::remove(storedLog);
    Explorer &explorer = opened();
    loaded(explorer, m_folder);
    select(explorer, m_folder + QStringLiteral("/F"));
    const QString destination = m_local.filePath(QStringLiteral("r"));
    QDir().mkpath(destination);
    panels.choices = {destination};
    const int failedBefore = logLines(QStringLiteral("Restore failed"));
    explorer.restore();
    waitUntilReady(explorer);
    EXPECT_FALSE(panels.texts().contains(QStringLiteral("Restore completed succesfully.")));
    // The garbage archive gives one failure line, and the good file next to it is still restored.
    EXPECT_EQ(logLines(QStringLiteral("Restore failed")) - failedBefore, 1);
    EXPECT_EQ(readFile(destination + QStringLiteral("/F/good.txt")), QByteArray("good"));
    EXPECT_TRUE(QFileInfo::exists(storedLog)) << "the log is uploaded all the same";
}

TEST_F(ExplorerWindowTest, DeletingAFolderDeletesItsContentsFirstAndRemovesTheNodes)
{
    const QString d = m_folder + QStringLiteral("/D");
    ASSERT_TRUE(storage().writeFile(d + QStringLiteral("/a/x"), "x"));
    ASSERT_TRUE(storage().writeFile(d + QStringLiteral("/b"), "b"));
    Explorer &explorer = opened();
    FileNode *task = loaded(explorer, m_folder);
    ASSERT_TRUE(task && task->children() && task->children()->size() == 1);
    select(explorer, d);
    panels.answers = {QStringLiteral("OK")};
    // Saving first gives a baseline, so only the lines this delete adds are searched below.
    Log::currentLog()->save();
    const QString before = QString::fromLatin1(readFile(Log::currentLog()->path()));
    explorer.deleteAction()->trigger();
    waitUntilReady(explorer);
    EXPECT_EQ(panels.texts(), QStringList{QStringLiteral("Are you sure you want to delete this file ?")});
    EXPECT_FALSE(QFileInfo::exists(storage().dataFolder() + d));
    EXPECT_TRUE(task->children()->isEmpty());
    EXPECT_EQ(explorer.nodeForPath(d), nullptr);
    // The order in the log: x, a, b, then D.
    const QString log = QString::fromLatin1(readFile(Log::currentLog()->path())).mid(before.size() - 20);
    const qsizetype x = log.indexOf(QStringLiteral("Delete succeeded: ") + d + QStringLiteral("/a/x"));
    // The "<" after a path marks its end, so "/a" does not match inside "/a/x", nor the folder
    // inside its children.
    const qsizetype a = log.indexOf(QStringLiteral("Delete succeeded: ") + d + QStringLiteral("/a<"));
    const qsizetype b = log.indexOf(QStringLiteral("Delete succeeded: ") + d + QStringLiteral("/b<"));
    const qsizetype folder = log.indexOf(QStringLiteral("Delete succeeded: ") + d + QStringLiteral("<"));
    EXPECT_TRUE(x >= 0 && x < a && a < b && b < folder) << x << " " << a << " " << b << " " << folder;
}

TEST_F(ExplorerWindowTest, UploadsGoUnderTheirDatedNameAndTheSameVersionAsksBeforeReplacing)
{
    const QString share = ShareRemoteDirectory + u'/' + m_task;
    ASSERT_TRUE(storage().makeFolder(share));
    // ':' and '|' in the local name are stored as '_', and the file's UTC modification time
    // becomes the name's date.
    const QString file = m_local.filePath(QStringLiteral("a:b|c.txt"));
    ASSERT_TRUE(writeFile(file, "shared"));
    const QDateTime modified = QFileInfo(file).lastModified().toUTC();
    const QString stored = share + u'/' + StringAdditions::remoteFilenameWithDate(QStringLiteral("a_b_c.txt"), modified, QStringLiteral("fic"));

    Explorer &explorer = opened();
    loaded(explorer, ShareRemoteDirectory);
    select(explorer, share);
    ASSERT_TRUE(explorer.canUpload());
    ASSERT_TRUE(explorer.uploadAction()->isEnabled());
    panels.choices = {file};
    explorer.uploadAction()->trigger();
    waitUntilReady(explorer);
    EXPECT_EQ(readFile(storage().dataFolder() + stored), QByteArray("shared"));
    FileNode *folder = explorer.nodeForPath(share);
    // After an upload the folder is listed again, which makes the new stored name show up as a
    // node.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !folder->isBeingLoaded(); }, 60000)) << "the folder is listed again";
    ASSERT_NE(explorer.nodeForPath(stored), nullptr);

    // The same, unchanged: asked first; "Cancel", the default, uploads nothing.
    QFile::remove(storage().dataFolder() + stored);
    select(explorer, share);
    panels.choices = {file};
    panels.answers = {QStringLiteral("Cancel")};
    explorer.upload();
    ASSERT_EQ(panels.questions.size(), 1);
    EXPECT_EQ(panels.questions.first().text, QStringLiteral("The file already exists, do you want to replace it ?"));
    EXPECT_EQ(panels.questions.first().buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    // With "Cancel" no command starts: the state stays 0 right after upload returns.
    EXPECT_EQ(explorer.connectionState(), 0);
    EXPECT_FALSE(QFileInfo::exists(storage().dataFolder() + stored));
    // "OK" replaces it.
    panels.choices = {file};
    panels.answers = {QStringLiteral("OK")};
    explorer.upload();
    waitUntilReady(explorer);
    // The second upload asks the same question again before its "OK" replaces the file.
    EXPECT_EQ(panels.questions.size(), 2);
    EXPECT_EQ(readFile(storage().dataFolder() + stored), QByteArray("shared"));
}

TEST_F(ExplorerWindowTest, DropsOfTwoFilesBetweenRowsOrOutsideThePublicFolderAreRefused)
{
    const QString one = m_local.filePath(QStringLiteral("one.txt"));
    const QString two = m_local.filePath(QStringLiteral("two.txt"));
    ASSERT_TRUE(writeFile(one, "1"));
    ASSERT_TRUE(writeFile(two, "2"));
    Explorer &explorer = opened();
    FileTreeModel *model = explorer.filesModel();
    const QModelIndex share = model->indexForNode(explorer.nodeForPath(ShareRemoteDirectory));
    const QModelIndex task = model->indexForNode(explorer.nodeForPath(m_folder));
    QMimeData single;
    single.setUrls({QUrl::fromLocalFile(one)});
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    // Row -1 means a drop onto the item itself; only then, with a single file, onto the public
    // folder is the drop accepted.
    EXPECT_TRUE(model->canDropMimeData(&single, Qt::CopyAction, -1, 0, share)) << "one file onto the public folder";
    EXPECT_FALSE(model->canDropMimeData(&both, Qt::CopyAction, -1, 0, share)) << "two files";
    EXPECT_FALSE(model->canDropMimeData(&single, Qt::CopyAction, 0, 0, share)) << "between rows";
    EXPECT_FALSE(model->canDropMimeData(&single, Qt::CopyAction, -1, 0, task)) << "outside the public folder";
    // dropMimeData refuses the two-file drop as well, not only canDropMimeData.
    EXPECT_FALSE(model->dropMimeData(&both, Qt::CopyAction, -1, 0, share));
}

TEST_F(ExplorerWindowTest, ClosingTheWindowDuringARestoreClosesTheSessionAndNothingElse)
{
    // 16 MiB of random bytes keep the restore running long enough for the window to be closed
    // during it.
    ASSERT_TRUE(storage().writeFile(
        m_folder + QStringLiteral("/") + StringAdditions::remoteFilenameWithDate(QStringLiteral("big.bin"), Day1, QStringLiteral("fic")),
        randomBytes(16 * 1024 * 1024, 3)));
    Explorer &explorer = opened();
    FileNode *task = loaded(explorer, m_folder);
    ASSERT_TRUE(task && task->children() && task->children()->size() == 1);
    select(explorer, task->children()->first()->path());
    const QString destination = m_local.filePath(QStringLiteral("r"));
    QDir().mkpath(destination);
    panels.choices = {destination};
    explorer.restore();
    // Read right after restore returns, before the transfer can have finished.
    ASSERT_EQ(explorer.connectionState(), 2);
    QSignalSpy ended(&explorer, &Explorer::sessionDidEnd);
    explorer.close();
    // The state set by close stays the same after the session ends, and no question or message
    // panel is shown.
    EXPECT_EQ(explorer.connectionState(), 6);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(explorer.connection(), nullptr);
    EXPECT_FALSE(explorer.isVisible()) << "nothing reopened";
    EXPECT_TRUE(panels.questions.isEmpty()) << "no message of any kind";
    EXPECT_EQ(explorer.connectionState(), 6);
}
