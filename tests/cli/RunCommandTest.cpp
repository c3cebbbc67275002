/*
 * Backs up and restores files through the norvi program against the shared local storage, and
 * checks what the runs print, what they record in the task list and what they leave on disk. The
 * StorageRun fixture gives each test a NorviProgram whose account is the storage, plus a temporary
 * sample folder. Tests write files there, add a task over the folder and run it, then inspect the
 * outputs, the task list the program updates, and the files the storage holds under its data
 * folder. Restore tests cover newest versions, PIN codes, links inside the destination and stored
 * entries that cannot become files. Other tests interrupt a run, fail one, time the report mail
 * and repeat runs.
 */
#include "LocalStorage.h"
#include "NorviProgram.h"
#include "QtPrinters.h"
#include "SharedLocalStorage.h"

#include "engine/TaskRemotePaths.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    // Missing parent folders are made first, so names such as sub/b.txt work; the result is true
    // only when all of the data was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // An unreadable file compares as "<missing>", which differs from any content the tests expect,
    // so a failed check shows why.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The stored files of a task on the storage, relative to its folder.
QStringList storedFiles(const LocalStorage &storage, const QString &task)
{
    const QString folder = storage.dataFolder() + QStringLiteral("/vurezaradov/_mac/") + task;
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Each path keeps what follows the folder prefix, so it starts with a slash; every stored
        // version counts as its own file, and sorting makes comparisons independent of directory
        // order.
        files.append(it.next().mid(folder.size()));
    }
    files.sort();
    return files;
}

QVariantMap storedTask(const NorviProgram &norvi, const QString &name)
{
    for (const QVariantMap &task : norvi.tasks()) {
        if (task.value(TaskName).toString() == name) {
            return task;
        }
    }
    // An empty map when no task has that name, so values read from it are null.
    return {};
}

// Writes the file with a modification time a few seconds ahead, so that a
// run made at once after the last one still sees a change.
bool writeNewerFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // writeFile closes the file, and setFileTime needs an open one, so it is reopened; five
    // seconds ahead keeps the time newer than what a run in the same second saw.
    return writeFile(path, data) && file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
}

// A folder of files to back up, removed at the end.
struct Sample {
    // QTemporaryDir removes the folder and everything in it when the Sample is destroyed.
    QTemporaryDir folder;
    QString path(const QString &name) const { return folder.filePath(name); }
};

// norvi with the shared local storage as its account.
class StorageRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without a working account.
        ASSERT_TRUE(storage.isRunning()) << storage.errorString().toStdString();
        ASSERT_EQ(norvi.useStorage(storage).status, 0);
    }

    // The sample folder with a.txt and sub/b.txt, backed up once by a task of that name.
    void backUpTwoFiles(const QString &task)
    {
        ASSERT_TRUE(writeFile(sample.path(QStringLiteral("a.txt")), "a\n"));
        ASSERT_TRUE(writeFile(sample.path(QStringLiteral("sub/b.txt")), "b\n"));
        // ASSERT inside a helper returns only from the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(norvi.run({QStringLiteral("task"), QStringLiteral("add"), task, QStringLiteral("--path"),
                             sample.folder.path()})
                      .status,
                  0);
        ASSERT_EQ(norvi.run({QStringLiteral("run"), task}).status, 0);
    }

    // The storage is shared by all tests, so each test uses task names of its own to keep its
    // stored files apart.
    LocalStorage &storage = sharedLocalStorage();
    NorviProgram norvi;
    Sample sample;
};

} // namespace

TEST_F(StorageRun, BacksUpAndRecordsTheResults)
{
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("notes.txt")), "first words\n"));
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("sub/data.bin")), QByteArray(200000, 'x')));
    ASSERT_EQ(
        norvi
            .run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("RunRecords"), QStringLiteral("--path"),
                  sample.folder.path(), QStringLiteral("--versions"), QStringLiteral("3")})
            .status,
        0);

    const NorviResult first = norvi.run({QStringLiteral("run"), QStringLiteral("RunRecords")});
    ASSERT_EQ(first.status, 0) << first;
    EXPECT_TRUE(first.out.contains(QStringLiteral("----- Summary :"))) << first;
    EXPECT_TRUE(first.out.contains(sample.path(QStringLiteral("notes.txt")) + QStringLiteral(" successfully saved")))
        << first;
    EXPECT_TRUE(first.err.contains(QStringLiteral("Task RunRecords ended: OK."))) << first;
    EXPECT_TRUE(first.err.contains(QStringLiteral("Connecting..."))) << "progress is shown\n" << first;
    // One stored file per backed-up file after the first run.
    EXPECT_EQ(storedFiles(storage, QStringLiteral("RunRecords")).size(), 2);

    // The run's results went back into the task list, as the service writes them.
    QVariantMap task = storedTask(norvi, QStringLiteral("RunRecords"));
    EXPECT_EQ(task.value(TaskState).toString(), QStringLiteral("OK"));
    EXPECT_EQ(task.value(TaskFilesBackedUp).toInt(), 2);
    EXPECT_TRUE(task.value(TaskLastExecution).toDateTime().isValid());

    // A changed file gets a second version, logged as an update.
    ASSERT_TRUE(writeNewerFile(sample.path(QStringLiteral("notes.txt")), "second words\n"));
    const NorviResult second = norvi.run({QStringLiteral("run"), QStringLiteral("RunRecords")});
    ASSERT_EQ(second.status, 0) << second;
    // notes.txt now holds "second words" and a newline, 13 bytes, the size the log line must show.
    EXPECT_TRUE(second.out.contains(QStringLiteral("notes.txt successfully saved (13 B) (update)"))) << second;
    // The old version stays beside the new one, so three files are stored: two versions of
    // notes.txt and one of data.bin.
    EXPECT_EQ(storedFiles(storage, QStringLiteral("RunRecords")).size(), 3);
    task = storedTask(norvi, QStringLiteral("RunRecords"));
    // TaskFilesBackedUp counts the last run only, so the unchanged data.bin is not in it.
    EXPECT_EQ(task.value(TaskFilesBackedUp).toInt(), 1);
}

TEST_F(StorageRun, RestoreGivesBackTheNewestVersions)
{
    // The files are packed with this PIN code, which the end of the test relies on.
    ASSERT_EQ(norvi.run({QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "1357\n").status, 0);
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("a.txt")), "old a\n"));
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("deep/er/b.txt")), "b\n"));
    ASSERT_EQ(
        norvi
            .run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("RunRestore"), QStringLiteral("--path"),
                  sample.folder.path(), QStringLiteral("--versions"), QStringLiteral("3")})
            .status,
        0);
    ASSERT_EQ(norvi.run({QStringLiteral("run"), QStringLiteral("RunRestore")}).status, 0);
    ASSERT_TRUE(writeNewerFile(sample.path(QStringLiteral("a.txt")), "new a\n"));
    // Two runs leave two versions of a.txt on the storage, "old a" and "new a".
    ASSERT_EQ(norvi.run({QStringLiteral("run"), QStringLiteral("RunRestore")}).status, 0);

    QTemporaryDir destination;
    const NorviResult restore =
        norvi.run({QStringLiteral("restore"), QStringLiteral("RunRestore"), destination.path()});
    ASSERT_EQ(restore.status, 0) << restore;
    // The restore recreates the sample folder's full absolute path below the destination.
    const QString restored = destination.path() + sample.folder.path();
    EXPECT_EQ(contents(restored + QStringLiteral("/a.txt")), QByteArray("new a\n"));
    EXPECT_EQ(contents(restored + QStringLiteral("/deep/er/b.txt")), QByteArray("b\n"));
    // Three versions are stored but only two files count, because only the newest a.txt is
    // restored.
    EXPECT_TRUE(restore.out.contains(QStringLiteral("Restored 2 of 2 files"))) << restore;

    // Without a terminal an existing file is kept unless --overwrite says otherwise.
    ASSERT_TRUE(writeFile(restored + QStringLiteral("/a.txt"), "edited here\n"));
    const NorviResult kept = norvi.run({QStringLiteral("restore"), QStringLiteral("RunRestore"), destination.path()});
    // The existing file makes the restore end with status 1 while leaving the edited content as it
    // is.
    EXPECT_EQ(kept.status, 1) << kept;
    EXPECT_EQ(contents(restored + QStringLiteral("/a.txt")), QByteArray("edited here\n"));
    const NorviResult replaced = norvi.run(
        {QStringLiteral("restore"), QStringLiteral("RunRestore"), destination.path(), QStringLiteral("--overwrite")});
    EXPECT_EQ(replaced.status, 0) << replaced;
    EXPECT_EQ(contents(restored + QStringLiteral("/a.txt")), QByteArray("new a\n"));

    // Files packed with another PIN code cannot be opened without a terminal to ask for it.
    ASSERT_EQ(norvi.run({QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "2468\n").status, 0);
    QTemporaryDir other;
    const NorviResult wrongPin = norvi.run({QStringLiteral("restore"), QStringLiteral("RunRestore"), other.path()});
    EXPECT_EQ(wrongPin.status, 1) << wrongPin;
    EXPECT_TRUE(wrongPin.err.contains(QStringLiteral("Could not restore"))) << wrongPin;
    EXPECT_TRUE(wrongPin.err.contains(QStringLiteral("the file was packed with another PIN code"))) << wrongPin;
    // A file that cannot be unpacked is not written at all.
    EXPECT_FALSE(QFile::exists(other.path() + sample.folder.path() + QStringLiteral("/a.txt")));
    // A script gives the PIN code the files were packed with.
    const NorviResult otherPin = norvi.run(
        {QStringLiteral("restore"), QStringLiteral("RunRestore"), other.path(), QStringLiteral("--pin-stdin")},
        "1357\n");
    EXPECT_EQ(otherPin.status, 0) << otherPin;
    EXPECT_EQ(contents(other.path() + sample.folder.path() + QStringLiteral("/a.txt")), QByteArray("new a\n"));
}

TEST_F(StorageRun, RestoreWritesNothingThroughALinkInsideTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(backUpTwoFiles(QStringLiteral("RunLinked")));

    // The components of the absolute sample path, so a link can stand at any level of the path the
    // restore recreates below its destination.
    const QStringList components = sample.folder.path().split(u'/', Qt::SkipEmptyParts);
    const struct Case {
        const char *what;
        QString link;    // below the restore's folder, leading to the outside
        bool toAFolder;  // else to a file outside
        // For example, a link on the way to the sample folder stands above both a.txt and
        // sub/b.txt, giving 2; a link at sub stands above sub/b.txt alone, giving 1; a link at
        // a.txt is replaced with --overwrite, giving 0.
        qsizetype barred; // files that cannot be restored for it
    } cases[] = {
        {"the first folder on the way is a link", components.first(), true, 2},
        {"the sample folder itself is a link", components.join(u'/'), true, 2},
        {"a folder of the files is a link", components.join(u'/') + QStringLiteral("/sub"), true, 1},
        {"a restored file is a link to a file", components.join(u'/') + QStringLiteral("/a.txt"), false, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir destination;
        QTemporaryDir outside;
        const QString outsideFile = outside.filePath(QStringLiteral("keep.txt"));
        ASSERT_TRUE(writeFile(outsideFile, "outside\n"));
        const QString linkPath = destination.path() + u'/' + test.link;
        // The link's parent folders are made first, so it can sit deep below the destination.
        QDir().mkpath(QFileInfo(linkPath).absolutePath());
        // Folder cases lead to the outside folder and the file case to keep.txt, so anything
        // written through the link would show up beside or in keep.txt.
        ASSERT_TRUE(QFile::link(test.toAFolder ? outside.path() : outsideFile, linkPath));

        // Existing files are replaced: a link in the place of a file is replaced as itself.
        const NorviResult restore = norvi.run(
            {QStringLiteral("restore"), QStringLiteral("RunLinked"), destination.path(), QStringLiteral("--overwrite")});
        // Any barred file makes the restore end with status 1.
        EXPECT_EQ(restore.status, test.barred == 0 ? 0 : 1) << restore;
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")})
            << "something was written through the link\n"
            << restore;
        EXPECT_EQ(contents(outsideFile), QByteArray("outside\n"));
        // Each file is named with its reason.
        EXPECT_EQ(restore.err.count(QStringLiteral("a symbolic link or a file stands where")), test.barred) << restore;
        // With one barred file, for example, the report reads "Restored 1 of 2 files".
        EXPECT_TRUE(restore.out.contains(QStringLiteral("Restored %1 of 2 files").arg(2 - test.barred))) << restore;
        // The link itself is replaced by a regular file holding a.txt's content, while keep.txt
        // behind it stays as it was.
        if (!test.toAFolder) {
            EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
            EXPECT_EQ(contents(linkPath), QByteArray("a\n"));
        }
        // Nothing of the restore's own scratch is left beside the files.
        QDirIterator left(destination.path(), {QStringLiteral(".norvi-*")}, QDir::AllEntries | QDir::Hidden,
                          QDirIterator::Subdirectories);
        // The streamed message, and so left.next(), is evaluated only when the check fails.
        EXPECT_FALSE(left.hasNext()) << qPrintable(left.next());
    }
}

// Entries the storage holds that the restore cannot make a file of are
// counted and named with their reason, as are the files it tries and fails.
TEST_F(StorageRun, RestoreNamesEveryStoredFileItCannotRestore)
{
    ASSERT_NO_FATAL_FAILURE(backUpTwoFiles(QStringLiteral("RunOdd")));

    // A Task with only its name is enough to find where the storage keeps the folder of a.txt for
    // this task.
    const Task task(QVariantMap{{TaskName, QStringLiteral("RunOdd")}});
    const QString folder = TaskRemotePaths::remoteDirectoryForPath(task, sample.path(QStringLiteral("a.txt")));
    const QString stamp = QStringLiteral("DATET40e6000000000000-");
    // A stored name whose file name would be "..".
    ASSERT_TRUE(storage.writeFile(folder + u'/' + stamp + QStringLiteral("...zip"), "odd"));
    // A stored folder the account may not list.
    const QString locked = folder + QStringLiteral("/locked");
    ASSERT_TRUE(storage.writeFile(locked + u'/' + stamp + QStringLiteral("c.txt.zip"), "hidden"));
    const QByteArray lockedOnDisk = QFile::encodeName(storage.dataFolder() + locked);
    // Mode 0 keeps the account from listing the folder; it is set back to 0755 right after the
    // restore so the storage can still be cleaned.
    ASSERT_EQ(::chmod(lockedOnDisk.constData(), 0), 0);
    // A stored name that is no UTF-8, made by its bytes for the account.
    const QByteArray folderOnDisk = QFile::encodeName(storage.dataFolder() + folder);
    // The name is built and created from raw bytes, because a QString path would be encoded and
    // could not carry this byte as it is.
    const QByteArray latin1 = folderOnDisk + '/' + stamp.toLatin1() + "caf\xe9.txt.zip";
    struct stat owner;
    ASSERT_EQ(::stat(folderOnDisk.constData(), &owner), 0);
    // O_EXCL makes the call fail if the file already exists.
    const int descriptor = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(descriptor, 0);
    // A file made by the test process belongs to its user; fchown gives it the owner and group of
    // the folder it is in.
    ASSERT_EQ(::fchown(descriptor, owner.st_uid, owner.st_gid), 0);
    ::close(descriptor);

    QTemporaryDir destination;
    const NorviResult restore = norvi.run({QStringLiteral("restore"), QStringLiteral("RunOdd"), destination.path()});
    ::chmod(lockedOnDisk.constData(), 0755);
    EXPECT_EQ(restore.status, 1) << restore;
    // Five is the two real files plus the three planted entries; only a.txt and sub/b.txt come
    // back.
    EXPECT_TRUE(restore.out.contains(QStringLiteral("Restored 2 of 5 files"))) << restore;
    EXPECT_EQ(contents(destination.path() + sample.path(QStringLiteral("a.txt"))), QByteArray("a\n"));
    EXPECT_EQ(contents(destination.path() + sample.path(QStringLiteral("sub/b.txt"))), QByteArray("b\n"));
    const QStringList named = restore.err.split(u'\n').filter(QStringLiteral("Could not restore"));
    // Exactly one "Could not restore" line per planted entry, each with its own reason.
    EXPECT_EQ(named.size(), 3) << restore;
    EXPECT_EQ(named.filter(QStringLiteral("its name \"..\" cannot be that of a file or folder here")).size(), 1)
        << restore;
    EXPECT_EQ(named.filter(QStringLiteral("/locked (the folder could not be listed: ")).size(), 1) << restore;
    EXPECT_EQ(named.filter(QStringLiteral("(its stored name is not UTF-8, so it cannot be asked for)")).size(), 1)
        << restore;
    ::unlink(latin1.constData()); // a name Qt could not remove
}

TEST(RunCommand, FailsWhenTheStorageIsDown)
{
    NorviProgram norvi;
    {
        // A storage that stops before the run: nothing answers at its addresses any more.
        LocalStorage gone;
        ASSERT_TRUE(gone.isRunning()) << gone.errorString().toStdString();
        ASSERT_EQ(norvi.useStorage(gone).status, 0);
    }
    // The task is added after the storage has gone, so only the run needs the connection.
    ASSERT_EQ(norvi.addTask(QStringLiteral("Unreachable")).status, 0);

    const NorviResult result = norvi.run({QStringLiteral("run"), QStringLiteral("Unreachable")});
    EXPECT_EQ(result.status, 1) << result;
    // A failed run still writes its summary and records the Error state and a non-empty error in
    // the task list.
    EXPECT_TRUE(result.err.contains(QStringLiteral("Task Unreachable ended: Error ("))) << result;
    EXPECT_TRUE(result.out.contains(QStringLiteral("----- Summary :"))) << "the report of a failed run\n" << result;
    const QVariantMap task = storedTask(norvi, QStringLiteral("Unreachable"));
    EXPECT_EQ(task.value(TaskState).toString(), QStringLiteral("Error"));
    EXPECT_FALSE(task.value(TaskError).toString().isEmpty());
}

TEST_F(StorageRun, AnInterruptStopsTheRunAndKeepsItsResults)
{
    // The run is held after its first file, so the interrupt finds it among them.
    const int files = 20;
    for (int i = 0; i < files; ++i) {
        // Twenty files of 20000 bytes, each filled with the letter chosen by i % 26.
        ASSERT_TRUE(writeFile(sample.path(QStringLiteral("file%1.dat").arg(i)), QByteArray(20000, char('a' + i % 26))));
    }
    ASSERT_EQ(norvi
                  .run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("RunInterrupted"),
                        QStringLiteral("--path"), sample.folder.path()})
                  .status,
              0);

    QProcess process;
    // Inserted before start so the process gets it; any later run of this NorviProgram would get
    // it too.
    norvi.environment().insert(QStringLiteral("NORVI_HOLD_RUN_AFTER_FILES"), QStringLiteral("1"));
    norvi.start(process, {QStringLiteral("run"), QStringLiteral("RunInterrupted")});
    ASSERT_TRUE(process.waitForStarted());
    // With standard error as the read channel, waitForReadyRead wakes on the progress lines.
    process.setReadChannel(QProcess::StandardError);
    QByteArray errors;
    // Interrupted among the files: the run is held there until it comes.
    const auto amongTheFiles = [&errors] { return errors.contains("] Checking "); };
    // Reads until a "] Checking " line shows the run among its files, or until 60 seconds pass
    // without new output.
    while (!amongTheFiles() && process.waitForReadyRead(60000)) {
        errors += process.readAllStandardError();
    }
    ASSERT_TRUE(amongTheFiles()) << errors.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120000));
    errors += process.readAllStandardError();
    const QString output = QString::fromUtf8(process.readAllStandardOutput());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number 2, the usual status of a run ended by an interrupt;
    // NormalExit shows the program returned it rather than dying of the signal.
    EXPECT_EQ(process.exitCode(), 130) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Stopping the run")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Task RunInterrupted ended: Stopped (User cancelled).")) << errors.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("----- Summary :"))) << output.toStdString();
    const QVariantMap task = storedTask(norvi, QStringLiteral("RunInterrupted"));
    EXPECT_EQ(task.value(TaskState).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(task.value(TaskError).toString(), QStringLiteral("User cancelled"));
    // Fewer than all files were backed up, yet the total shows the analysis had counted all 20
    // before the stop.
    EXPECT_LT(task.value(TaskFilesBackedUp).toInt(), files);
    EXPECT_EQ(task.value(TaskTotalFiles).toInt(), files) << "the analysis had ended";
}

// The relay gets the report mail of every run, good or failed, and norvi
// leaves only once the relay has answered.
TEST_F(StorageRun, EveryRunWaitsForTheAnswerToItsReportMail)
{
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("a.txt")), "a\n"));
    ASSERT_EQ(norvi
                  .run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("Mailed"),
                        QStringLiteral("--path"), sample.folder.path()})
                  .status,
              0);
    QVariantMap preferences = norvi.preferences();
    // Turning SettingsSendLogs on makes each run send its report mail to the relay.
    preferences.insert(SettingsSendLogs, true);
    ASSERT_TRUE(norvi.writePreferences(preferences));
    const QString relay = QStringLiteral("api_smtp_relay.php");
    const struct {
        const char *what;
        double delay;
        bool wrongPassword;
        int status;
    } cases[] = {
        {"answered at once, good run", 0, false, 0},
        {"answered at once, failed login", 0, true, 1},
        {"answered within a second, good run", 0.8, false, 0},
        {"answered after three seconds, good run", 3, false, 0},
        {"answered after three seconds, failed login", 3, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The storage holds its answer at the relay for the case's number of seconds.
        ASSERT_TRUE(storage.setReplyDelay(relay, c.delay));
        QVariantMap account = norvi.preferences();
        account.insert(AccountPassword, c.wrongPassword ? QStringLiteral("wrong") : storage.password());
        ASSERT_TRUE(norvi.writePreferences(account));
        // Comparing counts before and after each run shows exactly one mail per run.
        const qsizetype before = storage.receivedRequests(u'/' + relay).size();
        QElapsedTimer clock;
        clock.start();
        const NorviResult result = norvi.run({QStringLiteral("run"), QStringLiteral("Mailed")});
        EXPECT_EQ(result.status, c.status) << result;
        EXPECT_EQ(storage.receivedRequests(u'/' + relay).size(), before + 1) << result;
        // A delay of 0.8 needs at least 800 ms, so a run that ends sooner did not wait for the
        // answer.
        EXPECT_GE(clock.elapsed(), qint64(c.delay * 1000)) << "norvi left before the relay answered";
    }
    // Resets the delay so later tests on the shared storage are not slowed.
    storage.setReplyDelay(relay, 0);
}

// Run after run, norvi ends by returning from main with the status of its
// outcome, never by a signal (NORVI_RUN_ROUNDS sets how many, 20 by default;
// scripts/runs-in-a-row does the same outside the tests).
TEST_F(StorageRun, RunsInARowEachEndWithTheirStatus)
{
    ASSERT_TRUE(writeFile(sample.path(QStringLiteral("a.txt")), "a\n"));
    ASSERT_EQ(norvi
                  .run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("InARow"),
                        QStringLiteral("--path"), sample.folder.path()})
                  .status,
              0);
    QVariantMap preferences = norvi.preferences();
    preferences.insert(SettingsSendLogs, true);
    const QVariantMap good = preferences;
    preferences.insert(AccountPassword, QStringLiteral("wrong"));
    const QVariantMap wrong = preferences;
    bool set = false;
    // When NORVI_RUN_ROUNDS is unset, set stays false and 20 rounds run.
    const int rounds = qEnvironmentVariableIntValue("NORVI_RUN_ROUNDS", &set);
    for (int round = 0; round < (set ? rounds : 20); ++round) {
        // A good run that stores a changed file, an unchanged one, then a failed login.
        const bool failing = round % 3 == 2;
        if (round % 3 == 0) {
            // The round number as content makes each change differ from the one before.
            ASSERT_TRUE(writeNewerFile(sample.path(QStringLiteral("a.txt")), QByteArray::number(round)));
        }
        ASSERT_TRUE(norvi.writePreferences(failing ? wrong : good));
        const NorviResult result = norvi.run({QStringLiteral("run"), QStringLiteral("InARow")});
        // ASSERT stops at the first wrong status, and the round number in the message says which
        // one it was.
        ASSERT_EQ(result.status, failing ? 1 : 0) << "round " << round << "\n" << result;
        EXPECT_TRUE(result.err.contains(QStringLiteral("Task InARow ended: "))) << result;
    }
}

TEST(RunCommand, RefusesWhatCannotRun)
{
    // No useStorage here: the program has no account, which the second and third checks rely on.
    NorviProgram norvi;
    const NorviResult unknown = norvi.run({QStringLiteral("run"), QStringLiteral("Nope")});
    EXPECT_EQ(unknown.status, 1) << unknown;
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("norvi: There is no task named Nope"))) << unknown;

    ASSERT_EQ(norvi.addTask(QStringLiteral("NoAccount")).status, 0);
    const NorviResult noAccount = norvi.run({QStringLiteral("run"), QStringLiteral("NoAccount")});
    EXPECT_EQ(noAccount.status, 1) << noAccount;
    EXPECT_TRUE(noAccount.err.startsWith(QStringLiteral("norvi: No account is set"))) << noAccount;
    // A run refused for lack of an account leaves the task without a TaskState, unlike a run that
    // failed.
    EXPECT_FALSE(storedTask(norvi, QStringLiteral("NoAccount")).contains(TaskState)) << "nothing ran";

    const NorviResult restore = norvi.run({QStringLiteral("restore"), QStringLiteral("NoAccount"), QDir::tempPath()});
    EXPECT_EQ(restore.status, 1) << restore;
    EXPECT_TRUE(restore.err.startsWith(QStringLiteral("norvi: No account is set"))) << restore;
}
