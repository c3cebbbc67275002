#include "BackupRunFixture.h"
#include "FolderOpenings.h"

#include "SystemLogCapture.h"
#include "archives/StringAdditionsDigest.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "preferences/PreferencesManager.h"
#include "storage/RemotePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every file below a folder with its size and time, sorted.
QStringList storedTree(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        files.append(u"%1 %2 %3"_s.arg(file.filePath()).arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch()));
    }
    files.sort();
    return files;
}

// Nanoseconds: the uploads of one run follow each other closely.
qint64 modificationTime(const QString &path)
{
    struct stat status {
    };
    if (stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of one field of a multipart form body.
QString formField(const QByteArray &body, const QString &name)
{
    const QByteArray marker = "name=\"" + name.toUtf8() + "\"\r\n\r\n";
    const qsizetype start = body.indexOf(marker);
    if (start < 0) {
        return QString();
    }
    const qsizetype from = start + marker.size();
    return QString::fromUtf8(body.mid(from, body.indexOf("\r\n--", from) - from));
}

class BackupRunTest : public BackupRunFixture
{
};

} // namespace

TEST_F(BackupRunTest, FirstRunStoresEveryFileUnderItsDatedNameInAnArchiveThatOpensWithThePin)
{
    const QByteArray text = QByteArray("some text to keep\n").repeated(2000);
    const QByteArray random = randomBytes(300000);
    const QString a = writeLocal(u"a.txt"_s, text);
    const QString b = writeLocal(u"sub/b.bin"_s, random);
    const QString c = writeLocal(u"sub/deeper/empty"_s, QByteArray());
    QList<float> progressAtCleaning;
    QString lastAction;
    ASSERT_TRUE(runTask([&](BackupRun &run) {
        if (run.action() != lastAction && run.action() == u"Checking deleted files"_s) {
            progressAtCleaning.append(run.progress());
        }
        lastAction = run.action();
    }));

    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(m_task->error(), u"None"_s);
    EXPECT_EQ(m_run->connectionState(), 11);
    EXPECT_EQ(m_task->totalFiles(), 3);
    EXPECT_EQ(m_task->totalFilesSize(), quint64(text.size() + random.size()));
    EXPECT_EQ(m_task->filesAnalysed(), 3);
    EXPECT_EQ(m_task->filesToBackup(), 3);
    EXPECT_EQ(m_task->filesBackedUp(), 3);
    EXPECT_EQ(m_task->filesBackedUpSize(), quint64(text.size() + random.size()));
    EXPECT_EQ(m_task->filesError(), 0);
    EXPECT_EQ(m_task->filesDeleted(), 0);
    EXPECT_EQ(progressAtCleaning, QList<float>{80.0f});
    EXPECT_EQ(m_run->progress(), 100.0f);
    EXPECT_FALSE(m_task->timeExecution().isEmpty());
    EXPECT_EQ(m_run->connection(), nullptr);

    for (const auto &[path, content] : {std::pair{a, text}, std::pair{b, random}, std::pair{c, QByteArray()}}) {
        const QString stored = storedPathOf(path);
        EXPECT_TRUE(stored.startsWith(MacRemoteDirectory + u'/' + m_name + m_local.path()));
        const QDateTime date = StringAdditions::extractDate(StringAdditions::lastPathComponent(stored));
        EXPECT_LE(qAbs(date.msecsTo(QFileInfo(path).lastModified())), 500) << "the stored name carries the file's date";
        EXPECT_EQ(storedNamesBeside(path).filter(StringAdditions::lastPathComponent(path)),
                  QStringList{storedNameOf(path)});
        EXPECT_EQ(unpackedContent(dataPath(stored), QString::fromLatin1(PinCode)), content) << qPrintable(path);
    }
    const QStringList lines = logLines();
    EXPECT_EQ(lines.first(), u"Saved files"_s);
    EXPECT_EQ(lines.filter(u"successfully saved"_s).size(), 3);
    EXPECT_TRUE(lines.contains(u"End task %1"_s.arg(m_name)));
    EXPECT_FALSE(lines.contains(u"No modified files"_s));

    // Both logs reach the storage: the monthly one packed without password,
    // the latest-runs one as it is.
    const QString monthlyLog = m_run->log().log()->path();
    const QString zippedLog = dataPath(LogsRemoteDirectory + u'/' + QFileInfo(monthlyLog).fileName() + u".zip"_s);
    EXPECT_TRUE(unpackedContent(zippedLog, QString()).contains(m_name.toUtf8()));
    const QByteArray latestRuns = fileContent(dataPath(AccountRemoteDirectory + u"/lastlog.xml"_s));
    EXPECT_EQ(latestRuns, fileContent(Log::lastLog()->path()));
    EXPECT_TRUE(latestRuns.contains(m_name.toUtf8()));
}

TEST_F(BackupRunTest, ASecondRunWithoutChangesUploadsNothingAndListsEachFolderOnce)
{
    const QStringList files{writeLocal(u"one/a.txt"_s, "a"), writeLocal(u"one/b.txt"_s, "b"),
                            writeLocal(u"one/c.txt"_s, "c"), writeLocal(u"two/d.txt"_s, "d"),
                            writeLocal(u"two/e.txt"_s, "e")};
    ASSERT_TRUE(runTask());
    ASSERT_EQ(m_task->filesBackedUp(), 5);
    const QString taskFolder = dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, QString()));
    const QStringList storedBefore = storedTree(taskFolder);
    const QString one = dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, files[0]));
    const QString two = dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, files[3]));
    const QString top = dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, localPath(u"x"_s)));
    FolderOpenings listings({one, two, top});
    ASSERT_TRUE(listings.isValid());

    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(m_task->totalFiles(), 5);
    EXPECT_EQ(m_task->filesAnalysed(), 5);
    EXPECT_EQ(m_task->filesToBackup(), 0);
    EXPECT_EQ(m_task->filesBackedUp(), 0);
    EXPECT_EQ(m_task->filesDeleted(), 0);
    EXPECT_TRUE(logLines().contains(u"No modified files"_s));
    // One listing per folder: those of files while checking, the others of
    // the tree while cleaning, which takes the run's own listings again.
    EXPECT_EQ(listings.count(one), 1);
    EXPECT_EQ(listings.count(two), 1);
    EXPECT_EQ(listings.count(top), 1);
    EXPECT_EQ(storedTree(taskFolder), storedBefore) << "nothing is uploaded again";
}

TEST_F(BackupRunTest, ListingsAreAskedForAWindowAheadAndEachFolderOnce)
{
    // More folders than the window: the listings of the last ones are asked
    // for only once the run has come near them.
    const qsizetype count = BackupRun::ListingWindow + 44;
    QStringList folders;
    for (qsizetype i = 0; i < count; ++i) {
        const QString file = writeLocal(u"f%1/a.txt"_s.arg(i, 3, 10, QLatin1Char('0')), "a");
        folders.append(dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, file)));
    }
    ASSERT_TRUE(runTask());
    ASSERT_EQ(m_task->filesBackedUp(), count);
    FolderOpenings listings(folders);
    ASSERT_TRUE(listings.isValid());

    // When the second file is checked, the listings asked for before have
    // all come: the session does one operation at a time.
    QStringList checked;
    qsizetype listedAtSecond = -1;
    ASSERT_TRUE(runTask([&](BackupRun &run) {
        const QString action = run.action();
        if (!action.startsWith(u"Checking /"_s) || checked.contains(action)) {
            return;
        }
        checked.append(action);
        if (checked.size() == 2) {
            listedAtSecond = std::count_if(folders.cbegin(), folders.cend(),
                                           [&](const QString &folder) { return listings.count(folder) > 0; });
        }
    }));
    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(m_task->filesToBackup(), 0);
    EXPECT_EQ(checked.size(), count);
    EXPECT_EQ(listedAtSecond, BackupRun::ListingWindow);
    for (const QString &folder : folders) {
        EXPECT_EQ(listings.count(folder), 1) << qPrintable(folder);
    }
}

TEST_F(BackupRunTest, AChangedFileGetsANewVersionAndLosesTheOldOneWithoutVersioning)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString a = writeLocal(u"a.txt"_s, "first", before);
    const QString b = writeLocal(u"b.txt"_s, "unchanged", before);
    ASSERT_TRUE(runTask());
    const QString firstName = storedNameOf(a);

    writeLocal(u"a.txt"_s, "second", before.addSecs(60));
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(m_task->filesToBackup(), 1);
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_EQ(m_task->totalFilesToDelete(), 1);
    EXPECT_EQ(m_task->filesDeleted(), 1);
    EXPECT_TRUE(logLines().contains(u"%1 successfully saved (6 B) (update)"_s.arg(a)))
        << qPrintable(logLines().join(u'\n'));
    QStringList expected{storedNameOf(a), storedNameOf(b)};
    expected.sort();
    EXPECT_EQ(storedNamesBeside(a), expected);
    EXPECT_NE(storedNameOf(a), firstName);
    EXPECT_EQ(unpackedContent(dataPath(storedPathOf(a)), QString::fromLatin1(PinCode)), "second");
}

TEST_F(BackupRunTest, VersioningKeepsTheNewestVersionsOfAFile)
{
    m_task->setActivateVersioning(true);
    m_task->setNumberOfVersions(2);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString a = writeLocal(u"a.txt"_s, "current", now.addDays(-1));
    for (int days : {4, 3, 2}) {
        storeVersion(a, now.addDays(-days));
    }
    const QString older = StringAdditions::remoteFilenameWithDate(u"a.txt"_s, now.addDays(-2), u"zip"_s);
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_EQ(m_task->filesDeleted(), 2);
    EXPECT_EQ(storedNamesBeside(a), (QStringList{older, storedNameOf(a)}));
}

TEST_F(BackupRunTest, SynchronisationDeletesFilesGoneLocallyLongEnoughAgo)
{
    m_task->setSyncTaskAfterBackup(true);
    m_task->setNumberOfDays(30);
    const QString kept = writeLocal(u"docs/kept.txt"_s, "here");
    const QDateTime now = Clock::now();
    storeVersion(localPath(u"docs/old.txt"_s), now.addDays(-31));
    storeVersion(localPath(u"docs/young.txt"_s), now.addDays(-29));
    storeVersion(localPath(u"gone/old.txt"_s), now.addDays(-40));
    ASSERT_TRUE(runTask());

    EXPECT_EQ(m_task->state(), u"OK"_s);
    QStringList expected{storedNameOf(kept),
                         StringAdditions::remoteFilenameWithDate(u"young.txt"_s, now.addDays(-29), u"zip"_s)};
    expected.sort();
    EXPECT_EQ(storedNamesBeside(kept), expected);
    // The emptied folder goes after its file.
    EXPECT_FALSE(
        QFileInfo::exists(dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, localPath(u"gone/old.txt"_s)))));
    EXPECT_EQ(m_task->totalFilesToDelete(), 3);
    EXPECT_EQ(m_task->filesDeleted(), 3);
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(u"File %1 deleted when syncing"_s.arg(localPath(u"docs/old.txt"_s))));
    EXPECT_TRUE(lines.contains(u"File %1 deleted when syncing"_s.arg(localPath(u"gone/old.txt"_s))));
    EXPECT_TRUE(lines.filter(u"young.txt"_s).isEmpty());
}

// Folders that hold nothing of here now were not listed while checking files:
// the cleaning lists each once, judges everything in a folder before the
// folder itself, and a folder goes only when all it held goes.
TEST_F(BackupRunTest, TheCleaningGoesDownFoldersTheRunHadNotListedAndEmptiesThemFromTheBottom)
{
    m_task->setSyncTaskAfterBackup(true);
    m_task->setNumberOfDays(30);
    writeLocal(u"kept.txt"_s, "here");
    const QDateTime now = Clock::now();
    const struct Stored {
        QString file;
        QDateTime date;
    } old{localPath(u"gone/deep/er/old.txt"_s), now.addDays(-40)},
        oldBesideYoung{localPath(u"mixed/old.txt"_s), now.addDays(-31)},
        young{localPath(u"mixed/inner/young.txt"_s), now.addDays(-29)};
    for (const Stored &stored : {old, oldBesideYoung, young}) {
        storeVersion(stored.file, stored.date);
    }
    const auto storedPath = [this](const Stored &stored) -> QString {
        return TaskRemotePaths::remoteDirectoryForPath(*m_task, stored.file) + u'/' +
               StringAdditions::remoteFilenameWithDate(StringAdditions::lastPathComponent(stored.file), stored.date,
                                                       u"zip"_s);
    };
    const auto folder = [this](const QString &relativePath) -> QString {
        return TaskRemotePaths::remoteDirectoryForPath(*m_task, localPath(relativePath + u"/x"_s));
    };
    const QStringList notListedBefore{folder(u"gone"_s), folder(u"gone/deep"_s), folder(u"gone/deep/er"_s),
                                      folder(u"mixed"_s), folder(u"mixed/inner"_s)};
    QStringList watched;
    for (const QString &remote : notListedBefore) {
        watched.append(dataPath(remote));
    }
    FolderOpenings listings(watched);
    ASSERT_TRUE(listings.isValid());
    QStringList chosen;
    BackupRun::setDeletionsHook([&](QVariantList &deletions) {
        for (const QVariant &entry : deletions) {
            chosen.append(entry.toMap().value(u"path"_s).toString());
        }
    });
    const bool ended = runTask();
    BackupRun::setDeletionsHook({});
    ASSERT_TRUE(ended);

    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(chosen, (QStringList{storedPath(old), folder(u"gone/deep/er"_s), folder(u"gone/deep"_s),
                                   folder(u"gone"_s), storedPath(oldBesideYoung)}));
    EXPECT_EQ(m_task->totalFilesToDelete(), 5);
    EXPECT_EQ(m_task->filesDeleted(), 5);
    EXPECT_FALSE(QFileInfo::exists(dataPath(folder(u"gone"_s))));
    EXPECT_FALSE(QFileInfo::exists(dataPath(storedPath(oldBesideYoung))));
    EXPECT_TRUE(QFileInfo::exists(dataPath(storedPath(young))));
    for (qsizetype i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(listings.count(watched[i]), 1) << qPrintable(notListedBefore[i]);
    }
}

// What the storage refuses to delete is said with its reason and not counted
// as deleted; a folder that cannot be listed keeps all it holds, and says so.
TEST_F(BackupRunTest, RefusedDeletionsAndUnlistedFoldersAreSaidAndNotCountedAsDeleted)
{
    m_task->setSyncTaskAfterBackup(true);
    m_task->setNumberOfDays(30);
    writeLocal(u"kept.txt"_s, "here");
    const QDateTime now = Clock::now();
    const QString refused = localPath(u"refused/old.txt"_s);
    const QString unlisted = localPath(u"unlisted/old.txt"_s);
    storeVersion(refused, now.addDays(-40));
    storeVersion(unlisted, now.addDays(-40));
    const auto storedFolderOf = [this](const QString &file) -> QString {
        return dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, file));
    };
    const auto storedFileOf = [&](const QString &file) -> QString {
        return storedFolderOf(file) + u'/' +
               StringAdditions::remoteFilenameWithDate(u"old.txt"_s, now.addDays(-40), u"zip"_s);
    };
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // The storage's account may not change the first folder, nor open the second.
    ASSERT_TRUE(QFile::setPermissions(storedFolderOf(refused), open & ~QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(storedFolderOf(unlisted), QFile::Permissions()));
    const bool ended = runTask();
    QFile::setPermissions(storedFolderOf(refused), open);
    QFile::setPermissions(storedFolderOf(unlisted), open);
    ASSERT_TRUE(ended);

    EXPECT_EQ(m_task->totalFilesToDelete(), 2) << "the refused file and its folder";
    EXPECT_EQ(m_task->filesDeleted(), 0);
    EXPECT_TRUE(QFileInfo::exists(storedFileOf(refused)));
    EXPECT_TRUE(QFileInfo::exists(storedFileOf(unlisted)));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(u"Delete failed: "_s).size(), 2) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(lines.filter(u"Kept on the storage, its folder could not be listed: "_s).size(), 1)
        << qPrintable(lines.join(u'\n'));
}

// The files of a disk that is not plugged in are not deleted files.
TEST_F(BackupRunTest, FilesOfAVolumeThatIsNotMountedAreKeptWhateverTheirAge)
{
    m_task->setSyncTaskAfterBackup(true);
    m_task->setNumberOfDays(1);
    const QString volume = u"/mnt/norvi-engine-run-%1"_s.arg(getpid());
    ASSERT_TRUE(QDir().mkpath(volume)); // the empty folder of an unplugged disk
    const QDateTime old = Clock::now().addDays(-400);
    const QStringList onVolumes{volume + u"/docs/report.txt"_s, u"/Volumes/NorviMissingDisk/report.txt"_s};
    for (const QString &file : onVolumes) {
        storeVersion(file, old);
    }
    storeVersion(localPath(u"report.txt"_s), old);
    ASSERT_TRUE(runTask());
    QDir().rmdir(volume);

    for (const QString &file : onVolumes) {
        EXPECT_EQ(storedNamesBeside(file).size(), 1) << qPrintable(file);
    }
    EXPECT_TRUE(storedNamesBeside(localPath(u"report.txt"_s)).isEmpty()) << "a file of this disk does go";
}

TEST_F(BackupRunTest, TheKeyIsEscrowedBeforeAnyFileAndItsLocalCopyRemoved)
{
    PreferencesManager::sharedManager().setSaveKeyOnServer(true);
    writeLocal(u"a.txt"_s, "a");
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"OK"_s);

    const QString key = PreferencesManager::sharedManager().encryptionKey();
    const QString escrowName = StringAdditions::hexString(key) + u".secure.zip"_s;
    const QString escrow = dataPath(LogsRemoteDirectory + u'/' + escrowName);
    EXPECT_EQ(unpackedContent(escrow, u"keytorva730612"_s), key.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(ApplicationAdditions::logsDirectory() + u'/' + StringAdditions::hexString(key)));
    EXPECT_LT(modificationTime(escrow), modificationTime(dataPath(storedPathOf(localPath(u"a.txt"_s)))))
        << "the key goes first";
}

TEST_F(BackupRunTest, TheReportGoesToTheRelayWithItsFiveFieldsAndTheirKey)
{
    PreferencesManager::sharedManager().setSendLogs(true);
    writeLocal(u"a.txt"_s, "a");
    const qsizetype before = storage().receivedRequests(u"/api_smtp_relay.php"_s).size();
    ASSERT_TRUE(runTask());
    QList<LocalStorage::Request> requests;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        requests = storage().receivedRequests(u"/api_smtp_relay.php"_s).mid(before);
        return !requests.isEmpty();
    }));
    ASSERT_EQ(requests.size(), 1);
    const QByteArray body = requests.first().body;
    const QString task = formField(body, u"tache"_s);
    const QString subject = formField(body, u"objet"_s);
    const QString message = formField(body, u"message"_s);
    EXPECT_EQ(formField(body, u"login"_s), storage().user());
    EXPECT_EQ(task, m_name);
    EXPECT_EQ(subject, u"Report of task %1"_s.arg(m_name));
    EXPECT_EQ(message, LogAdditions::report(savedRecord()));
    EXPECT_TRUE(message.contains(u"a.txt successfully saved"_s));
    EXPECT_EQ(formField(body, u"key"_s), StringAdditions::MD5(u"*"_s + task + subject + message + u"*"_s));
}

TEST_F(BackupRunTest, ARelayRefusalIsWrittenToTheSystemLog)
{
    PreferencesManager::sharedManager().setSendLogs(true);
    ASSERT_TRUE(storage().setReply(u"api_smtp_relay.php"_s,
                                   "<?xml version=\"1.0\"?><document><send>0</send><erreur>"
                                   "<lastErrorComment>mailbox full</lastErrorComment></erreur></document>"));
    SystemLogCapture systemLog;
    const bool ended = runTask();
    const bool logged =
        QTest::qWaitFor([&] { return systemLog.lines().contains(u"Error sending mail : mailbox full"_s); });
    storage().setReply(u"api_smtp_relay.php"_s, "<?xml version=\"1.0\"?><document><send>1</send></document>");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(logged) << qPrintable(systemLog.lines().join(u'\n'));
    EXPECT_EQ(m_task->state(), u"OK"_s) << "the mail does not change the outcome";
}

TEST_F(BackupRunTest, AFailedConnectionEndsTheRunWithItsMessageAndStillMailsTheReport)
{
    PreferencesManager::sharedManager().setSendLogs(true);
    writeLocal(u"a.txt"_s, "a");
    const qsizetype before = storage().receivedRequests(u"/api_smtp_relay.php"_s).size();
    ASSERT_TRUE(storage().setReply(u"secure_server.php"_s, "<?xml version=\"1.0\"?><reponse></reponse>"));
    const bool ended = runTask();
    restoreLookup();
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_run->connectionState(), 2);
    EXPECT_EQ(m_task->state(), u"Error"_s);
    EXPECT_EQ(m_task->error(), u"Error while getting the server for your account: the service's reply (HTTP "
                               u"status 200) names no storage server"_s);
    EXPECT_TRUE(LogAdditions::report(m_run->log()).contains(u"Connection failed"_s));
    EXPECT_EQ(m_task->totalFiles(), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return storage().receivedRequests(u"/api_smtp_relay.php"_s).size() == before + 1; }));
}

TEST_F(BackupRunTest, ATaskWithoutPathsStillConnectsCleansAndEndsWell)
{
    m_task->setPaths({});
    storeVersion(u"/nowhere/old.txt"_s, Clock::now().addDays(-1));
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"OK"_s);
    EXPECT_EQ(m_task->error(), u"None"_s);
    EXPECT_EQ(logLines().mid(0, 2), (QStringList{u"Saved files"_s, u"No modified files"_s}));
    // Versions are kept without synchronisation.
    EXPECT_EQ(storedNamesBeside(u"/nowhere/old.txt"_s).size(), 1);
}

TEST_F(BackupRunTest, AMissingPathIsCountedAndTheRunEndsWithFilesMissing)
{
    writeLocal(u"a.txt"_s, "a");
    m_task->setPaths({m_local.path(), m_local.path() + u"/gone"_s});
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"Error"_s);
    EXPECT_EQ(m_task->error(), u"Files missing"_s);
    EXPECT_EQ(m_task->filesMissing(), 1);
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_TRUE(logLines().contains(
        u"The file %1 doesn't exist any more and will not be saved"_s.arg(m_local.path() + u"/gone"_s)));
}
