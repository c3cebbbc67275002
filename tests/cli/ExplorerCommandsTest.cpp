/*
 * Runs ls, restore, upload and rm against the shared local storage, and explorer-copy without any
 * storage. Files are placed in the storage under the dated names remoteFilenameWithDate builds, as
 * the backup stores them. The tests then check the listings, the restored files, the stored upload
 * names, the records in the program's monthly XML logs under XDG_DATA_HOME, and which deletions
 * and uploads are refused.
 */
#include "LocalStorage.h"
#include "NorviProgram.h"
#include "QtPrinters.h"
#include "SharedLocalStorage.h"

#include "archives/FileManagerAdditions.h"
#include "platform/StringAdditionsNaming.h"
#include "preferences/PreferencesManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Two fixed UTC times give two versions of the same file. Day2 is the later one, so its version
// counts as the newest.
const QDateTime Day1(QDate(2023, 1, 5), QTime(10, 0), Qt::UTC);
const QDateTime Day2(QDate(2024, 2, 29), QTime(23, 59), Qt::UTC);

// Returns "<missing>" for a file that cannot be read, so a comparison with expected contents fails
// instead of matching an empty array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates any missing parent folders first, and returns true only if every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Every monthly log the program wrote, as one text.
QString logsOf(NorviProgram &norvi)
{
    QString text;
    // Reads every *.xml file under the program's XDG_DATA_HOME, subfolders included. Counting a
    // phrase in the joined text then counts records across all months.
    QDirIterator it(norvi.environment().value(QStringLiteral("XDG_DATA_HOME")), {QStringLiteral("*.xml")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        text += QString::fromLatin1(contents(it.next()));
    }
    return text;
}

} // namespace

// ls, restore of stored paths, rm and upload against the real storage, with
// the same log records as the explorer window.
TEST(ExplorerCommands, ListRestoreDeleteAndUploadStoredFiles)
{
    // One storage is shared by the tests, and useStorage points this program at it.
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);
    QTemporaryDir work;
    // This is the storage path that the listings below show as /Cli/Docs.
    const QString docs = QStringLiteral("/vurezaradov/_mac/Cli/Docs");
    // Stored as the backup stores them, packed with the default PIN code.
    for (const auto &[date, text] : {std::pair{Day1, QByteArray("first")}, std::pair{Day2, QByteArray("second")}}) {
        // Both versions reuse the same local x.txt. It is packed to x.txt.zip, copied into the
        // storage under the dated name, and the zip is then deleted.
        const QString source = work.filePath(QStringLiteral("x.txt"));
        ASSERT_TRUE(writeFile(source, text));
        ASSERT_TRUE(FileManagerAdditions::stuffFileAtPath(source, PreferencesManager::sharedManager().defaultPinCode(), 6,
                                                          source + QStringLiteral(".zip")));
        ASSERT_TRUE(storage.writeFile(docs + u'/' + StringAdditions::remoteFilenameWithDate(QStringLiteral("x.txt"), date, QStringLiteral("zip")),
                                      contents(source + QStringLiteral(".zip"))));
        QFile::remove(source + QStringLiteral(".zip"));
    }
    // A folder with this name is listed as /Cli/Docs/Photos, as the tree check below expects.
    ASSERT_TRUE(storage.makeFolder(docs + QStringLiteral("/0spec__photos__box")));

    const NorviResult top = norvi.run({QStringLiteral("ls")});
    ASSERT_EQ(top.status, 0) << top;
    // The public folder comes first in the top-level listing.
    EXPECT_TRUE(top.out.startsWith(QStringLiteral("/Public folder/\n"))) << top;
    EXPECT_TRUE(top.out.contains(QStringLiteral("\n/Cli/\n"))) << top;

    const NorviResult tree = norvi.run({QStringLiteral("ls"), QStringLiteral("/Cli"), QStringLiteral("--recursive")});
    ASSERT_EQ(tree.status, 0) << tree;
    // Folders end with a slash and are listed before files. Each stored version of a file appears
    // under it, indented and numbered from 1.
    EXPECT_TRUE(tree.out.contains(QStringLiteral("/Cli/Docs/\n/Cli/Docs/Photos/\n/Cli/Docs/x.txt\n  version 1  "))) << tree;
    EXPECT_TRUE(tree.out.contains(QStringLiteral("  version 2  "))) << tree;
    // Listing a path that is not stored fails with status 1.
    EXPECT_EQ(norvi.run({QStringLiteral("ls"), QStringLiteral("/Cli/Nothing")}).status, 1);

    // One version of one file, then the folder with the newest of each.
    const NorviResult one = norvi.run({QStringLiteral("restore"), QStringLiteral("/Cli/Docs/x.txt"),
                                       work.filePath(QStringLiteral("one")), QStringLiteral("--version"),
                                       QStringLiteral("1")});
    // --version 1 picks the Day1 version, whose contents are "first", and puts the file into the
    // given folder under its own name.
    ASSERT_EQ(one.status, 0) << one;
    EXPECT_EQ(contents(work.filePath(QStringLiteral("one/x.txt"))), QByteArray("first"));
    // Restoring a folder creates it by name inside the destination and takes the newest version of
    // each file, here "second".
    const NorviResult folder = norvi.run(
        {QStringLiteral("restore"), QStringLiteral("/Cli/Docs"), work.filePath(QStringLiteral("folder"))});
    ASSERT_EQ(folder.status, 0) << folder;
    EXPECT_EQ(contents(work.filePath(QStringLiteral("folder/Docs/x.txt"))), QByteArray("second"));
    // Each of the two restores adds one success record.
    EXPECT_EQ(logsOf(norvi).count(QStringLiteral("Restore succeeded")), 2);

    // Uploads into the public folder; the same version again only with --yes.
    const QString shared = work.filePath(QStringLiteral("a:b|c.txt"));
    ASSERT_TRUE(writeFile(shared, "shared"));
    const NorviResult upload = norvi.run({QStringLiteral("upload"), shared});
    ASSERT_EQ(upload.status, 0) << upload;
    // The stored name is built from the cleaned name, the local file's modification time in UTC,
    // and the "fic" extension.
    const QString stored = storage.dataFolder() + QStringLiteral("/vurezaradov/_share/") +
                           StringAdditions::remoteFilenameWithDate(QStringLiteral("a_b_c.txt"),
                                                                   QFileInfo(shared).lastModified().toUTC(),
                                                                   QStringLiteral("fic"));
    EXPECT_EQ(contents(stored), QByteArray("shared"));
    // The same file with the same time is a version already stored, so the upload fails with
    // status 1 unless --yes is given.
    const NorviResult again = norvi.run({QStringLiteral("upload"), shared});
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_EQ(norvi.run({QStringLiteral("upload"), shared, QStringLiteral("--yes")}).status, 0);
    EXPECT_EQ(norvi.run({QStringLiteral("upload"), shared, QStringLiteral("/Cli")}).status, 1)
        << "only into the public folder";

    // Deletions: confirmed, and only of the public folder's and the tasks' files.
    EXPECT_EQ(norvi.run({QStringLiteral("rm"), QStringLiteral("/Cli/Docs")}).status, 1) << "nobody confirmed";
    // The public folder itself cannot be deleted, even with --yes.
    EXPECT_EQ(norvi.run({QStringLiteral("rm"), QStringLiteral("/Public folder"), QStringLiteral("--yes")}).status, 1);
    // A file with more than one version cannot be removed by its name alone.
    EXPECT_EQ(norvi.run({QStringLiteral("rm"), QStringLiteral("/Cli/Docs/x.txt"), QStringLiteral("--yes")}).status, 1)
        << "two versions: which one?";
    // Removing the folder with --yes removes all of its stored contents.
    const NorviResult removed = norvi.run({QStringLiteral("rm"), QStringLiteral("/Cli/Docs"), QStringLiteral("--yes")});
    ASSERT_EQ(removed.status, 0) << removed;
    EXPECT_FALSE(QFileInfo::exists(storage.dataFolder() + docs));
    EXPECT_EQ(logsOf(norvi).count(QStringLiteral("Delete succeeded")), 4);
    const NorviResult removedFile =
        norvi.run({QStringLiteral("rm"), QStringLiteral("/Public folder/a_b_c.txt"), QStringLiteral("--yes")});
    // A file in the public folder is removed by its name with --yes.
    ASSERT_EQ(removedFile.status, 0) << removedFile;
    EXPECT_FALSE(QFileInfo::exists(stored));
}

// The whole-task restore records itself in the log too.
TEST(ExplorerCommands, RestoringATaskWritesItsLogRecord)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    NorviProgram norvi;
    ASSERT_EQ(norvi.useStorage(storage).status, 0);
    // A file stored under the task folder Whole. Restoring by the bare task name recreates
    // home/n.txt in the destination.
    ASSERT_TRUE(storage.writeFile(QStringLiteral("/vurezaradov/_mac/Whole/home/") +
                                      StringAdditions::remoteFilenameWithDate(QStringLiteral("n.txt"), Day1,
                                                                              QStringLiteral("fic")),
                                  "n"));
    QTemporaryDir destination;
    const NorviResult restore =
        norvi.run({QStringLiteral("restore"), QStringLiteral("Whole"), destination.path(), QStringLiteral("--overwrite")});
    ASSERT_EQ(restore.status, 0) << restore;
    EXPECT_EQ(contents(destination.filePath(QStringLiteral("home/n.txt"))), QByteArray("n"));
    EXPECT_EQ(logsOf(norvi).count(QStringLiteral("Restore succeeded")), 1);
}

TEST(ExplorerCommands, ExplorerCopyRefusesAnExistingCopyAndLeavesItAlone)
{
    NorviProgram norvi;
    QTemporaryDir folder;
    // explorer-copy needs no storage. It creates a "norvi Explorer" folder with an executable and
    // an embedded configuration.
    const NorviResult made = norvi.run({QStringLiteral("explorer-copy"), folder.path()});
    ASSERT_EQ(made.status, 0) << made;
    const QString copy = folder.filePath(QStringLiteral("norvi Explorer"));
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/norvi-explorer")).isExecutable());
    const QString embedded = copy + QStringLiteral("/Contents/Resources/com.norvi.backup.plist");
    EXPECT_EQ(fileMode(embedded), 0600);
    // The embedded configuration carries the task list but no PIN code.
    EXPECT_EQ(pythonOutput(QStringLiteral("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                          "print('Tasks' in d, 'AccountPinCode' in d)"),
                           embedded),
              QStringLiteral("True False"));
    const QByteArray before = contents(embedded);
    // A second copy into the same folder is refused with status 1. The embedded file keeps its
    // bytes, and the folder still holds only the first copy, hidden entries included.
    const NorviResult again = norvi.run({QStringLiteral("explorer-copy"), folder.path()});
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_EQ(contents(embedded), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("norvi Explorer")})
        << "nothing left of the refused copy";
}
