/*
 * Runs the explorer as a whole program against the shared local storage. One test plays two users,
 * each with their own home, through the command-line program: one makes an explorer copy, and the
 * other launches it. Two tests build the ExplorerDelegate in this process, let closing the window
 * end the session and check what is left afterwards. The helpers at the top build a user's
 * environment, run the command-line program, read files and point this process's preferences at
 * the storage account.
 */
#include "LocalStorage.h"
#include "SharedLocalStorage.h"

#include "ExplorerDelegate.h"
#include "explorer/Explorer.h"
#include "files/FileNode.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "platform/StringAdditionsNaming.h"
#include "preferences/PreferencesManager.h"
#include "storage/RemotePaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A user of this machine: home folders of its own and the storage's endpoints.
QProcessEnvironment userEnvironment(const QString &home)
{
    // Only HOME and the XDG folders change, so each user gets separate preferences and data; the
    // offscreen platform lets the windows open without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Writes the input and closes stdin, so --password-stdin reads to its end; a crashed process gives
// -1 instead of its exit code.
int norvi(const QProcessEnvironment &environment, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(NORVI_CLI_PROGRAM), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Empty when the file cannot be opened, so a missing file and an empty one read the same.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The preferences of this process name the local storage's account.
bool useStorageAccount()
{
    // Uses ADD_FAILURE rather than ASSERT, because ASSERT cannot return a bool; callers assert on
    // the result.
    LocalStorage &storage = sharedLocalStorage();
    if (!storage.isRunning()) {
        ADD_FAILURE() << qPrintable(storage.errorString());
        return false;
    }
    storage.useForSession();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(storage.user());
    preferences.setPassword(storage.password());
    preferences.setPortNumber(storage.port());
    return true;
}

} // namespace

// A copy carries the account it was made with: another user, whose own
// preferences name another account, browses the embedded one with it, and
// their preferences stay as they were.
TEST(ExplorerProgram, ACopyBrowsesItsEmbeddedAccountAndLeavesTheUsersPreferencesAlone)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    storage.useForSession();
    QTemporaryDir maker;
    QTemporaryDir other;
    QTemporaryDir place;
    const QProcessEnvironment makerEnvironment = userEnvironment(maker.path());
    // The maker's account gets the storage's real name, port and password, the password sent
    // through stdin with a trailing newline.
    ASSERT_EQ(norvi(makerEnvironment,
                    {QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), storage.user(),
                     QStringLiteral("--password-stdin"), QStringLiteral("--port"), QString::number(storage.port())},
                    storage.password().toUtf8() + '\n'),
              0);
    // The copy is made in the place folder; its program is started from there below, not from the
    // build.
    ASSERT_EQ(norvi(makerEnvironment, {QStringLiteral("explorer-copy"), place.path()}), 0);

    const QProcessEnvironment otherEnvironment = userEnvironment(other.path());
    // The other user's account has a name and password the storage does not know, so only the
    // account embedded in the copy can produce a listing.
    ASSERT_EQ(norvi(otherEnvironment,
                    {QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"),
                     QStringLiteral("someone-else"), QStringLiteral("--password-stdin"), QStringLiteral("--port"),
                     QString::number(storage.port()), QStringLiteral("--no-test")},
                    QByteArray("not-the-password\n")),
              0);
    // The preferences file written by the other user's account setting; its bytes must be
    // identical after the copy has run.
    const QString otherPreferences = other.path() + QStringLiteral("/config/com.norvi.backup.plist");
    const QByteArray before = contents(otherPreferences);
    ASSERT_FALSE(before.isEmpty());

    QProcess copy;
    copy.setProcessEnvironment(otherEnvironment);
    // Merged channels let the listing line be found whether the program writes it to stdout or
    // stderr.
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(place.path() + QStringLiteral("/norvi Explorer/norvi-explorer"), QStringList());
    ASSERT_TRUE(copy.waitForStarted());
    QByteArray output;
    // Stops polling early if the copy exits, so listed alone proves nothing; the check at the end
    // also requires the line.
    const bool listed = QTest::qWaitFor(
        [&] {
            output += copy.readAll();
            return output.contains("didReceiveContents /vurezaradov/_mac (null)") ||
                   copy.state() == QProcess::NotRunning;
        },
        60000);
    // The copy does not end by itself after listing, so it is terminated before its output is
    // checked.
    copy.terminate();
    copy.waitForFinished(10000);
    EXPECT_TRUE(listed && output.contains("didReceiveContents /vurezaradov/_mac (null)")) << output.constData();
    EXPECT_EQ(contents(otherPreferences), before);
}

TEST(ExplorerProgram, ClosingTheWindowEndsTheProgram)
{
    ASSERT_TRUE(useStorageAccount());
    // Only the program's own delegate may end it here.
    QApplication::setQuitOnLastWindowClosed(false);

    ExplorerDelegate delegate({QStringLiteral("norvi-explorer")});
    Explorer &explorer = Explorer::sharedExplorer();
    ASSERT_TRUE(explorer.isVisible());
    // Closes the window the first time the connection state returns to 0, the state the other
    // tests wait for once loading is done.
    QObject::connect(&explorer, &Explorer::connectionStateChanged, &explorer, [&explorer] {
        if (explorer.connectionState() == 0) {
            explorer.close();
        }
    });
    // The program's own quit ends the application's loop; this test runs in a
    // process of its own, since no test can run after that.
    bool timedOut = false;
    // If nothing has ended the loop within a minute, exit with 1 and record the timeout, so the
    // test fails instead of hanging.
    QTimer::singleShot(60000, &explorer, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QApplication::exec();
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(explorer.isVisible());
    EXPECT_EQ(explorer.connection(), nullptr) << "the session ended before the program";
}

// Opened as "norvi-explorer --select PATH": the window opens the folders down
// to the item and selects it, the newest version of a file. Ends the window's
// session, which ends the program: a process of its own, like the test above.
TEST(ExplorerProgram, SelectOpensTheFoldersDownToTheItemAndSelectsItsNewestVersion)
{
    ASSERT_TRUE(useStorageAccount());
    LocalStorage &storage = sharedLocalStorage();
    QApplication::setQuitOnLastWindowClosed(false);
    // Two versions of report.doc and a sibling Zebra folder under the Select task's tree.
    const QString ann = MacRemoteDirectory + QStringLiteral("/Select/Users/ann");
    const QDateTime older(QDate(2023, 1, 5), QTime(10, 0), Qt::UTC);
    const QDateTime newer(QDate(2024, 2, 29), QTime(23, 59), Qt::UTC);
    const QString newest =
        ann + u'/' +
        StringAdditions::remoteFilenameWithDate(QStringLiteral("report.doc"), newer, QStringLiteral("fic"));
    ASSERT_TRUE(storage.writeFile(newest, "new"));
    // The older version is written second, so writing order cannot be what makes the newer one
    // chosen.
    ASSERT_TRUE(storage.writeFile(
        ann + u'/' +
            StringAdditions::remoteFilenameWithDate(QStringLiteral("report.doc"), older, QStringLiteral("fic")),
        "old"));
    ASSERT_TRUE(storage.writeFile(ann + QStringLiteral("/Zebra/other.txt"), "z"));

    ExplorerDelegate delegate(
        {QStringLiteral("norvi-explorer"), QStringLiteral("--select"), QStringLiteral("/Select/Users/ann/report.doc")});
    Explorer &explorer = Explorer::sharedExplorer();
    ASSERT_TRUE(explorer.isVisible());
    FilesOutlineView *view = explorer.filesView();
    // The selection arrives only after each folder level has been listed, so this waits up to a
    // minute for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->lastSelectedNode() != nullptr; }, 60000));
    FileNode *selected = view->lastSelectedNode();
    EXPECT_EQ(selected->path(), newest);
    EXPECT_EQ(selected->title(), QStringLiteral("report.doc"));
    EXPECT_EQ(view->selectedNodes().size(), 1);
    EXPECT_EQ(view->currentIndex(), explorer.filesModel()->indexForNode(selected));
    // Each ancestor of the item must be expanded, from the task folder down; the Zebra sibling
    // checked next must not be.
    for (const QString &folder : QStringList{MacRemoteDirectory + QStringLiteral("/Select"),
                                             MacRemoteDirectory + QStringLiteral("/Select/Users"), ann}) {
        EXPECT_TRUE(view->isExpanded(explorer.filesModel()->indexForNode(explorer.nodeForPath(folder))))
            << qPrintable(folder);
    }
    EXPECT_FALSE(
        view->isExpanded(explorer.filesModel()->indexForNode(explorer.nodeForPath(ann + QStringLiteral("/Zebra")))));

    // Without an event loop of the application's own, ending the program quits nothing here.
    bool ended = false;
    // The connection is made before close, so an end signalled during close is still seen.
    QObject::connect(&explorer, &Explorer::sessionDidEnd, [&ended] { ended = true; });
    explorer.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
}
