/*
 * Exercises a connected session's transfers against a storage folder: uploads that must make
 * missing folders, packed uploads that replace a stored file, uploads cut mid-way, restores of
 * several stored kinds, overwrite and PIN prompts, plain downloads and deletions. Each test starts
 * one operation on m_session and waits through finished() for the named delegate callback recorded
 * by m_recorder. It then checks that callback's error text and subject, the files on both sides,
 * and the session's status and progress. m_questions answers prompts from scripted lists and
 * records what was asked. SystemLogCapture lines show the order of the storage calls behind an
 * operation.
 */
#include "ScriptedQuestions.h"
#include "StorageTest.h"
#include "SystemLogCapture.h"

#include "archives/DataAdditions.h"
#include "archives/FileManagerAdditions.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnectionContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

// An archive of one file of that name and content, as the backup makes them; empty when it cannot be made.
QByteArray archiveOf(const QString &name, const QByteArray &content, const QString &password, const QString &work)
{
    const QString source = work + u'/' + name;
    const QString archive = source + QStringLiteral(".zip");
    // The && skips packing when the source cannot be written; either failure gives an empty array
    // instead of stopping the test.
    const bool made =
        StorageTest::writeFile(source, content) && FileManagerAdditions::stuffFileAtPath(source, password, 6, archive);
    return made ? StorageTest::readFile(archive) : QByteArray();
}

// Every test here runs on a session the base fixture has already connected, with prompts routed to
// m_questions.
class TransfersTest : public ConnectedStorageTest
{
protected:
    void SetUp() override
    {
        ConnectedStorageTest::SetUp();
        // Only a session the base setup made gets the questions; from then on its overwrite and
        // PIN prompts take their answers from m_questions and are recorded in its asked list.
        if (m_session) {
            m_session->setQuestions(&m_questions);
        }
    }

    // The names in a folder of the storage.
    QStringList storedNames(const QString &remoteFolder) const
    {
        // Hidden is included so leftover dot-files show up, and . and .. are dropped; a QDir made
        // from a path sorts by name, so expected lists are written in name order.
        return QDir(onStorage(remoteFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Waits for the end of the operation in progress and gives its error text.
    QString finished(const QString &callback)
    {
        // A timeout is reported but does not stop the test; the text below then still gives
        // something to compare.
        EXPECT_TRUE(m_recorder.waitFor(callback));
        // With no event at all, "no event" is returned so that a test expecting success fails
        // instead of reading last() of an empty list; otherwise it is the newest recorded event's
        // error, empty on success.
        return m_recorder.events.isEmpty() ? QStringLiteral("no event") : m_recorder.last().error;
    }

    // Scripted answers for overwrite and PIN prompts, plus the record of each prompt shown and the
    // thread it came on.
    ScriptedQuestions m_questions;
};

TEST_F(TransfersTest, UploadCreatesTheMissingFoldersOneLevelAtATime)
{
    // Only /a exists, so both b and c have to be made.
    ASSERT_TRUE(storage().makeFolder(remote(QStringLiteral("a"))));
    const QByteArray content = randomBytes(100000, 1);
    ASSERT_TRUE(writeFile(local(QStringLiteral("f.zip")), content));
    // Capture starts before the upload so every folder creation it triggers is logged.
    SystemLogCapture log;

    const QString target = remote(QStringLiteral("a/b/c/f.zip"));
    m_session->uploadFile(local(QStringLiteral("f.zip")), content.size(), target);
    EXPECT_EQ(finished(QStringLiteral("connectionDidUploadFile")), QString());
    EXPECT_EQ(m_recorder.last().subject, local(QStringLiteral("f.zip")));

    EXPECT_EQ(readFile(onStorage(target)), content);
    EXPECT_EQ(storedNames(remote(QStringLiteral("a/b/c"))), QStringList{QStringLiteral("f.zip")});
    // /a/b/c cannot be made before /a/b; after /a/b the retry fails once more and makes /a/b/c.
    QStringList creations;
    // A line reads "didCreateDirectory <path> <error>", the error being "(null)" on success; e.g.
    // "didCreateDirectory /x/a/b (null)" becomes "/x/a/b/ ok".
    for (const QString &line : log.lines()) {
        if (line.startsWith(QStringLiteral("didCreateDirectory "))) {
            creations.append(
                line.section(u' ', 1, 1) + u'/' +
                (line.endsWith(QStringLiteral("(null)")) ? QStringLiteral(" ok") : QStringLiteral(" failed")));
        }
    }
    EXPECT_EQ(creations, (QStringList{remote(QStringLiteral("a/b/c/ failed")), remote(QStringLiteral("a/b/ ok")),
                                      remote(QStringLiteral("a/b/c/ ok"))}));
    // Once the upload has ended, progress must be back to a determinate state.
    EXPECT_FALSE(m_session->progressIsIndeterminate());
}

TEST_F(TransfersTest, UploadIntoAFolderThatCannotBeMadeFails)
{
    // The storage's top folder belongs to the service, not to the account.
    ASSERT_TRUE(writeFile(local(QStringLiteral("f.txt")), "x"));
    // Unlike the other targets, this path is not built with remote(), so it lies outside the
    // test's folder.
    m_session->uploadFile(local(QStringLiteral("f.txt")), 1, QStringLiteral("/forbidden/f.txt"));
    EXPECT_NE(finished(QStringLiteral("connectionDidUploadFile")), QString());
    // The failed creation must not leave the folder behind.
    EXPECT_FALSE(QFileInfo::exists(onStorage(QStringLiteral("/forbidden"))));
}

TEST_F(TransfersTest, PackAndUploadReplacesAStoredFileOnlyOnceTheNewOneIsComplete)
{
    const QString target = remote(QStringLiteral("report.pdf.zip"));
    // An old file already sits at the target, so the new one has to take its place.
    ASSERT_TRUE(storage().writeFile(target, "the old version"));
    const QByteArray content = randomBytes(300000, 2);
    ASSERT_TRUE(writeFile(local(QStringLiteral("docs/report.pdf")), content));
    QStringList statuses;
    // Every status is kept, because the packing status is cleared again by the end and only this
    // list proves it was shown.
    QObject::connect(m_session.get(), &NorviConnection::statusChanged, m_session.get(),
                     [&] { statuses.append(m_session->status()); });
    SystemLogCapture log;

    m_session->zipAndUploadFile(local(QStringLiteral("docs/report.pdf")), target, QStringLiteral("secret"));
    EXPECT_EQ(finished(QStringLiteral("connectionDidUploadFile")), QString());
    EXPECT_EQ(m_recorder.last().subject, local(QStringLiteral("docs/report.pdf")));
    // Only the final name is left; the ".temp" upload was renamed away.
    EXPECT_EQ(storedNames(m_folder), QStringList{QStringLiteral("report.pdf.zip")});

    // The stored archive opens with the password and holds the file.
    QDir out(local(QStringLiteral("out")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(onStorage(target), QStringLiteral("secret"), out.path()));
    EXPECT_EQ(readFile(out.filePath(QStringLiteral("report.pdf"))), content);

    // The rename onto the old file failed, the old file went, the second rename took its place.
    const QStringList lines = log.lines().filter(QRegularExpression(QStringLiteral("^(didRename|didDeleteFile) ")));
    // Checking the count first keeps at() within range; on a mismatch the captured lines are
    // printed.
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join(u'\n'));
    EXPECT_FALSE(lines.at(0).endsWith(QStringLiteral("(null)")));
    EXPECT_EQ(lines.at(1), QStringLiteral("didDeleteFile %1 (null)").arg(target));
    EXPECT_EQ(lines.at(2), QStringLiteral("didRename %1.temp %1 (null)").arg(target));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Zipping...")));
    // The status is empty again once the operation is over.
    EXPECT_EQ(m_session->status(), QString());
}

TEST_F(TransfersTest, PackingFailureIsReportedAndNothingIsSent)
{
    const QString missing = local(QStringLiteral("missing.txt"));
    // The source does not exist, so packing fails before any transfer starts.
    m_session->zipAndUploadFile(missing, remote(QStringLiteral("missing.txt.zip")), QString());
    EXPECT_EQ(finished(QStringLiteral("connectionDidUploadFile")), QStringLiteral("Error while zipping"));
    EXPECT_EQ(m_session->failureKind(), FailureKind::Other);
    EXPECT_EQ(m_recorder.last().subject, missing);
    // No archive and no ".temp" file reached the storage.
    EXPECT_TRUE(storedNames(m_folder).isEmpty());
    EXPECT_FALSE(m_session->progressIsIndeterminate());
}

TEST_F(TransfersTest, PackAndUploadWithoutPasswordMakesAPlainArchive)
{
    ASSERT_TRUE(writeFile(local(QStringLiteral("plain.txt")), "plain text"));
    const QString target = remote(QStringLiteral("plain.txt.zip"));
    m_session->zipAndUploadFile(local(QStringLiteral("plain.txt")), target, QString());
    EXPECT_EQ(finished(QStringLiteral("connectionDidUploadFile")), QString());
    // An empty password is not recorded in the session's context at all.
    EXPECT_FALSE(m_session->currentContext().contains(NorviConnectionContext::Password));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("out"))));
    // The stored archive opens with an empty password.
    ASSERT_TRUE(FileManagerAdditions::unstuffFileAtPath(onStorage(target), QString(), local(QStringLiteral("out"))));
    EXPECT_EQ(readFile(local(QStringLiteral("out/plain.txt"))), QByteArray("plain text"));
}

TEST_F(TransfersTest, ACutConnectionLeavesTheStoredFileIntact)
{
    const QString target = remote(QStringLiteral("big.bin"));
    const QByteArray old = randomBytes(1 << 20, 3);
    ASSERT_TRUE(storage().writeFile(target, old));
    // 96 << 20 is 100663296 bytes, large enough for progress reports to fall between 5 and 95
    // while the transfer is still running.
    const QByteArray content = randomBytes(96 << 20, 4);
    ASSERT_TRUE(writeFile(local(QStringLiteral("big.bin")), content));

    int cut = 0;
    // The cut == 0 check makes the handler cut only once, at the first report strictly between 5
    // and 95.
    QObject::connect(m_session.get(), &NorviConnection::progressChanged, m_session.get(), [&] {
        if (cut == 0 && m_session->progress() > 5 && m_session->progress() < 95) {
            cut = storage().cutConnections();
        }
    });
    m_session->uploadFile(local(QStringLiteral("big.bin")), content.size(), target);
    const QString error = finished(QStringLiteral("connectionDidUploadFile"));
    // A cut count of zero means the transfer finished before any report fell in that range, which
    // would make the rest meaningless.
    ASSERT_GT(cut, 0) << "the upload ended before it could be cut";
    EXPECT_NE(error, QString());
    // Losing the connection also ends the session's connection to the host.
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect")));

    // The old 1 MiB content is untouched because the new bytes were going to a ".temp" name.
    EXPECT_EQ(readFile(onStorage(target)), old);
    QStringList names = storedNames(m_folder);
    // A partial ".temp" file may or may not be left; either way it is ignored.
    names.removeAll(QStringLiteral("big.bin.temp"));
    EXPECT_EQ(names, QStringList{QStringLiteral("big.bin")});
    // The session is destroyed inside the test body, before the fixture's teardown runs.
    m_session.reset();
}

// One kind of stored file; name becomes the suffix of the instantiated test's name.
struct RestoreCase {
    const char *name;
    // The stored file's extension and how its content is made from the original.
    QString extension;
    std::function<QByteArray(const QByteArray &original, const QString &workFolder)> store;
};

// Runs the restore test once for each RestoreCase below.
class RestoreTest : public TransfersTest, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(RestoreTest, RestoresIntoAFolderThatDoesNotExistYet)
{
    const QByteArray original = randomBytes(200000, 5);
    // Only the extension differs between the cases, and the session receives no other hint of the
    // stored kind beyond the path.
    const QString stored = remote(QStringLiteral("DATET40e3b310c6bb5aa5-notes.txt.") + GetParam().extension);
    ASSERT_TRUE(storage().writeFile(stored, GetParam().store(original, local(QStringLiteral("work")))));
    // Neither restored nor restored/deep exists yet, so the restore must make both.
    const QString destination = local(QStringLiteral("restored/deep/notes.txt"));

    m_session->downloadAndUnzipFile(stored, 0, destination);
    EXPECT_EQ(finished(QStringLiteral("connectionDidDownloadFile")), QString());
    EXPECT_EQ(m_recorder.last().subject, destination);
    EXPECT_EQ(readFile(destination), original);
    // Only the restored file is left in the destination: no archive, no temporary file and, for
    // the renamed case, no draft-3.txt.
    EXPECT_EQ(
        QDir(local(QStringLiteral("restored/deep"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("notes.txt")});
    // The session's scratch folder is emptied after the restore.
    EXPECT_TRUE(QDir(m_session->tempDirectory()).isEmpty());
    // Nothing is asked because the destination is new and every packed case uses the preferences'
    // own encryption key.
    EXPECT_TRUE(m_questions.asked.isEmpty());
    EXPECT_EQ(m_session->status(), QString());
}

// Four kinds, named e.g. Kinds/RestoreTest.RestoresIntoAFolderThatDoesNotExistYet/Container.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RestoreTest,
    ::testing::Values(RestoreCase{"Archive", QStringLiteral("zip"),
                                  [](const QByteArray &original, const QString &work) {
                                      // Packed with the preferences' encryption key, so no PIN
                                      // prompt is expected on restore.
                                      return archiveOf(QStringLiteral("notes.txt"), original,
                                                       PreferencesManager::sharedManager().encryptionKey(), work);
                                  }},
                      // Packed when the file had another name: it comes back under the stored one.
                      RestoreCase{"ArchiveOfAnotherName", QStringLiteral("zip"),
                                  [](const QByteArray &original, const QString &work) {
                                      return archiveOf(QStringLiteral("draft-3.txt"), original,
                                                       PreferencesManager::sharedManager().encryptionKey(), work);
                                  }},
                      RestoreCase{"StoredAsItIs", QStringLiteral("fic"),
                                  [](const QByteArray &original, const QString &) { return original; }},
                      RestoreCase{"Container", QStringLiteral("bkp"),
                                  [](const QByteArray &original, const QString &) {
                                      // Deflated, then encrypted with the preferences' key; if
                                      // either step gives nothing, an empty array is stored.
                                      const std::optional<QByteArray> packed = DataAdditions::zlibDeflate(original, 6);
                                      const std::optional<QByteArray> sealed =
                                          packed ? DataAdditions::dataEncryptedWithPassword(
                                                       *packed, PreferencesManager::sharedManager().encryptionKey())
                                                 : std::nullopt;
                                      return sealed.value_or(QByteArray());
                                  }}),
    [](const ::testing::TestParamInfo<RestoreCase> &info) { return std::string(info.param.name); });

// The session's scratch folder and the restore's folder on different disks:
// a file stored as it is cannot be moved over and is copied instead.
TEST_F(TransfersTest, AFileStoredAsItIsIsCopiedToAnotherDisk)
{
    const QString disk = local(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // A 4 MiB tmpfs holds the 1.5 MB file; mounting needs root, and without it the test stops here
    // with errno's text.
    ASSERT_EQ(::mount("none", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m"), 0)
        << "mounting a disk needs root: " << std::strerror(errno);
    const QByteArray original = randomBytes(1500000, 7);
    const QString stored = remote(QStringLiteral("DATET40e3b310c6bb5aa5-film.mov.fic"));
    ASSERT_TRUE(storage().writeFile(stored, original));
    const QString destination = disk + QStringLiteral("/film.mov");

    // The disk folder is passed as the last argument, next to the size that the stored file really
    // has.
    m_session->downloadAndUnzipFile(stored, quint64(original.size()), destination, disk);
    const QString error = finished(QStringLiteral("connectionDidDownloadFile"));
    const QByteArray restored = readFile(destination);
    // All results are gathered while the disk is still mounted, because the lazy unmount that
    // follows hides its files from this path.
    const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(restored, original);
    // Only the copied file is on the disk; nothing partial was left beside it.
    EXPECT_EQ(left, QStringList{QStringLiteral("film.mov")});
    EXPECT_TRUE(QDir(m_session->tempDirectory()).isEmpty());
}

// The parameter is the answer given to the overwrite prompt.
class ExistingFileTest : public TransfersTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ExistingFileTest, TheUserDecidesWhetherItIsReplaced)
{
    const bool overwrite = GetParam();
    const QString stored = remote(QStringLiteral("DATET40e3b310c6bb5aa5-a.txt.fic"));
    ASSERT_TRUE(storage().writeFile(stored, "new content"));
    const QString destination = local(QStringLiteral("a.txt"));
    ASSERT_TRUE(writeFile(destination, "old content"));
    // Exactly one overwrite answer is queued for the one prompt expected.
    m_questions.overwriteAnswers = {overwrite};

    // 11 is the length of "new content".
    m_session->downloadAndUnzipFile(stored, 11, destination);
    EXPECT_EQ(finished(QStringLiteral("connectionDidDownloadFile")), QString());
    // Asked exactly once, with the destination path.
    EXPECT_EQ(m_questions.asked, QStringList{QStringLiteral("overwrite ") + destination});
    // The prompt has to come on the main thread.
    EXPECT_FALSE(m_questions.offMainThread);
    EXPECT_EQ(readFile(destination), overwrite ? QByteArray("new content") : QByteArray("old content"));
    EXPECT_TRUE(QDir(m_session->tempDirectory()).isEmpty());
}

// Names the instances OK for true and Cancel for false.
INSTANTIATE_TEST_SUITE_P(Answers, ExistingFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "OK" : "Cancel");
                         });

TEST_F(TransfersTest, AnArchiveOfAnotherPinCodeAsksForItUntilItFits)
{
    const QByteArray original = randomBytes(50000, 6);
    const QString stored = remote(QStringLiteral("DATET40e3b310c6bb5aa5-photo.jpg.zip"));
    // Packed with "2468", not with the preferences' key, so the restore must ask for a PIN.
    ASSERT_TRUE(storage().writeFile(stored, archiveOf(QStringLiteral("photo.jpg"), original, QStringLiteral("2468"),
                                                      local(QStringLiteral("work")))));
    const QString destination = local(QStringLiteral("photos/photo.jpg"));
    ASSERT_TRUE(writeFile(destination, "the photo before"));
    m_questions.overwriteAnswers = {true};
    // The first PIN does not open the archive, so the prompt has to come again; the second one
    // fits.
    m_questions.pinCodeAnswers = {QStringLiteral("1357"), QStringLiteral("2468")};

    // The overwrite prompt is answered before any PIN is asked.
    m_session->downloadAndUnzipFile(stored, 0, destination);
    EXPECT_EQ(finished(QStringLiteral("connectionDidDownloadFile")), QString());
    // The existing file is asked about once, the PIN code until it fits.
    EXPECT_EQ(m_questions.asked,
              (QStringList{QStringLiteral("overwrite ") + destination, QStringLiteral("pinCode ") + destination,
                           QStringLiteral("pinCode ") + destination}));
    EXPECT_EQ(readFile(destination), original);
}

TEST_F(TransfersTest, GivingUpThePinCodeKeepsTheExistingFile)
{
    const QString stored = remote(QStringLiteral("DATET40e3b310c6bb5aa5-letter.txt.zip"));
    ASSERT_TRUE(storage().writeFile(stored, archiveOf(QStringLiteral("letter.txt"), "secret letter",
                                                      QStringLiteral("9999"), local(QStringLiteral("work")))));
    const QString destination = local(QStringLiteral("letter.txt"));
    ASSERT_TRUE(writeFile(destination, "my own letter"));
    m_questions.overwriteAnswers = {true};
    // std::nullopt stands for giving up at the PIN prompt.
    m_questions.pinCodeAnswers = {std::nullopt};

    m_session->downloadAndUnzipFile(stored, 0, destination);
    EXPECT_EQ(finished(QStringLiteral("connectionDidDownloadFile")),
              QStringLiteral("Error while unzipping: the file was packed with another PIN code"));
    // Giving up is classed as a wrong password, not as another failure.
    EXPECT_EQ(m_session->failureKind(), FailureKind::WrongPassword);
    EXPECT_EQ(readFile(destination), QByteArray("my own letter"));
    // Only the existing file and archiveOf's work folder remain; nothing was extracted beside
    // them.
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("letter.txt"), QStringLiteral("work")}));
    EXPECT_TRUE(QDir(m_session->tempDirectory()).isEmpty());
}

TEST_F(TransfersTest, AFailedDownloadIsReportedWithoutQuestions)
{
    const QString destination = local(QStringLiteral("nothing.txt"));
    // Nothing was stored under this name, so the download itself fails.
    m_session->downloadAndUnzipFile(remote(QStringLiteral("DATET40e3b310c6bb5aa5-nothing.txt.zip")), 0, destination);
    EXPECT_NE(finished(QStringLiteral("connectionDidDownloadFile")), QString());
    EXPECT_EQ(m_recorder.last().subject, destination);
    // No prompt is shown for a download that never arrived.
    EXPECT_TRUE(m_questions.asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(QDir(m_session->tempDirectory()).isEmpty());
}

TEST_F(TransfersTest, PlainDownloadKeepsTheRemoteName)
{
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("summary.txt")), "summary"));
    // The destination is a folder, so the file keeps its remote name there; 7 is the length of
    // "summary".
    m_session->downloadFile(remote(QStringLiteral("summary.txt")), 7, m_local.path());
    EXPECT_EQ(finished(QStringLiteral("connectionDidDownloadFile")), QString());
    EXPECT_EQ(m_recorder.last().subject, local(QStringLiteral("summary.txt")));
    EXPECT_EQ(readFile(local(QStringLiteral("summary.txt"))), QByteArray("summary"));
}

TEST_F(TransfersTest, DeletesFilesAndEmptyFolders)
{
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("old/one.zip")), "1"));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("old/two.zip")), "2"));

    // A folder that still holds files stays.
    m_session->deleteDirectory(remote(QStringLiteral("old")));
    // Deleting a folder that still holds two files is reported as a failure.
    EXPECT_NE(finished(QStringLiteral("connectionDidDeletePath")), QString());
    EXPECT_EQ(m_recorder.last().subject, remote(QStringLiteral("old")));

    for (const QString &name : {QStringLiteral("old/one.zip"), QStringLiteral("old/two.zip")}) {
        m_session->deleteFile(remote(name));
        // Each file delete succeeds and names the deleted path as its subject.
        EXPECT_EQ(finished(QStringLiteral("connectionDidDeletePath")), QString());
        EXPECT_EQ(m_recorder.last().subject, remote(name));
    }
    m_session->deleteDirectory(remote(QStringLiteral("old")));
    // Now that the folder is empty, deleting it succeeds.
    EXPECT_EQ(finished(QStringLiteral("connectionDidDeletePath")), QString());
    EXPECT_FALSE(QFileInfo::exists(onStorage(remote(QStringLiteral("old")))));

    // Deleting a file that is already gone reports an error.
    m_session->deleteFile(remote(QStringLiteral("old/one.zip")));
    EXPECT_NE(finished(QStringLiteral("connectionDidDeletePath")), QString());
    // Progress is back to a determinate state even after a failed delete.
    EXPECT_FALSE(m_session->progressIsIndeterminate());
}

} // namespace
