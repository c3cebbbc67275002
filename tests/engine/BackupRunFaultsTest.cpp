#include "BackupRunFixture.h"

#include "CuttingProxy.h"
#include "SystemLogCapture.h"
#include "engine/ArchivePrefetcher.h"
#include "engine/RunProgress.h"
#include "engine/TaskRemotePaths.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "storage/RemotePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Bytes of the file are on their way.
std::function<bool(BackupRun &)> isUploading(const QString &file = QString())
{
    return [file](BackupRun &run) {
        const NorviConnection *connection = run.connection();
        return run.action().startsWith(u"Uploading "_s + file) && connection && connection->progress() > 0 &&
               !connection->progressIsIndeterminate();
    };
}

class BackupRunFaultsTest : public BackupRunFixture
{
protected:
    void stop(BackupRun &run, int state = 9)
    {
        run.setConnectionState(state);
        run.stopBackup();
    }

    void expectStopped(const QString &cause = u"User cancelled"_s)
    {
        EXPECT_EQ(m_task->state(), u"Stopped"_s);
        EXPECT_EQ(m_task->error(), cause);
        EXPECT_EQ(m_run->connection(), nullptr);
        EXPECT_EQ(logLines().count(u"End task %1"_s.arg(m_name)), 1) << qPrintable(logLines().join(u'\n'));
    }

    int logins() const { return int(sshdLogSinceStart().count(u"Accepted password"_s)); }
};

} // namespace

TEST_F(BackupRunFaultsTest, AConnectionCutDuringAnUploadIsFollowedByAReconnectionAndNothingIsLost)
{
    Timers::setScale(0.01);
    const QByteArray big = randomBytes(24 * 1024 * 1024);
    const QStringList files{writeLocal(u"a.txt"_s, "before"), writeLocal(u"big.bin"_s, big),
                            writeLocal(u"z.txt"_s, "after")};
    m_task->setPaths(files);
    SystemLogCapture systemLog;
    int cuts = 0;
    ASSERT_TRUE(runTaskDoing(isUploading(files[1]), [&](BackupRun &) { cuts = storage().cutConnections(); }));
    ASSERT_GT(cuts, 0);

    EXPECT_EQ(m_task->state(), u"OK"_s) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->filesBackedUp(), 3);
    EXPECT_EQ(m_task->filesError(), 0);
    EXPECT_EQ(logLines().filter(u"successfully saved"_s).size(), 3);
    EXPECT_EQ(systemLog.lines().filter(u"Trying to reconnect"_s).size(), 1);
    EXPECT_EQ(logins(), 2);
    for (const QString &file : files) {
        EXPECT_EQ(storedNamesBeside(file).filter(StringAdditions::lastPathComponent(file)),
                  QStringList{storedNameOf(file)})
            << "stored once, without a partial copy beside it";
    }
    EXPECT_EQ(unpackedContent(dataPath(storedPathOf(files[1])), QString::fromLatin1(PinCode)), big);
}

TEST_F(BackupRunFaultsTest, AStorageThatStaysDownEndsTheRunWithAnErrorAndTheCountersSoFar)
{
    Timers::setScale(0.01);
    const QStringList files{writeLocal(u"a.txt"_s, "before"), writeLocal(u"big.bin"_s, randomBytes(24 << 20)),
                            writeLocal(u"z.txt"_s, "after")};
    m_task->setPaths(files);
    const bool ended = runTaskDoing(isUploading(files[1]), [&](BackupRun &) {
        storage().setReply(u"secure_server.php"_s, "down", 503);
        storage().cutConnections();
    });
    restoreLookup();
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_run->connectionState(), 2);
    EXPECT_EQ(m_task->state(), u"Error"_s);
    EXPECT_EQ(m_task->error(), u"Error while getting the server for your account: the service's reply (HTTP "
                               u"status 503) names no storage server"_s);
    EXPECT_TRUE(LogAdditions::report(m_run->log()).contains(u"Connection failed"_s));
    EXPECT_EQ(m_task->totalFiles(), 3);
    EXPECT_EQ(m_task->filesAnalysed(), 2);
    EXPECT_EQ(m_task->filesToBackup(), 2);
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_EQ(m_task->filesError(), 0);
}

// A connection that keeps dropping: each new connection is cut again once a
// megabyte of the big file went up. The file is tried on five new
// connections, the wait before each one said in the progress, and then the
// run ends with an error; its counts stay those of the two files it saw.
TEST_F(BackupRunFaultsTest, AConnectionThatKeepsDroppingIsTriedFiveTimesMoreThenTheRunEndsWithAnError)
{
    Timers::setScale(1.0 / 60); // a second before each reconnection
    CuttingProxy proxy(quint16(storage().port()));
    ASSERT_TRUE(proxy.isListening());
    PreferencesManager::sharedManager().setPortNumber(proxy.port());
    proxy.setCutAfter(1 << 20);
    const QStringList files{writeLocal(u"a.txt"_s, "goes through"), writeLocal(u"big.bin"_s, randomBytes(4 << 20))};
    m_task->setPaths(files);
    QStringList waits;
    QObject::connect(m_run.get(), &BackupRun::actionChanged, [&] {
        if (m_run->action().startsWith(u"Connection lost"_s) && !waits.contains(m_run->action())) {
            waits.append(m_run->action());
        }
    });
    double highest = 0;
    bool reconnectingShown = false;
    QObject::connect(m_run.get(), &BackupRun::runProgressChanged, [&](const RunProgress &progress) {
        highest = std::max(highest, progress.fraction);
        EXPECT_LE(progress.filesDone, progress.filesToBackup);
        EXPECT_LE(progress.bytesDone, progress.bytesToSend);
        reconnectingShown |= progress.phase == RunProgress::Phase::Reconnecting &&
                             progress.action.startsWith(u"Connection lost; reconnecting in 1 s"_s);
    });
    ASSERT_TRUE(runTask());

    QStringList expected;
    for (int attempt = 1; attempt <= BackupRun::MaximumReconnections; ++attempt) {
        expected.append(u"Connection lost; reconnecting in 1 s, attempt %1 of 5"_s.arg(attempt));
    }
    EXPECT_EQ(waits, expected);
    EXPECT_TRUE(reconnectingShown);
    EXPECT_EQ(proxy.cuts(), BackupRun::MaximumReconnections + 1);
    EXPECT_EQ(logins(), BackupRun::MaximumReconnections + 1);
    EXPECT_EQ(m_task->state(), u"Error"_s) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->totalFiles(), 2);
    EXPECT_EQ(m_task->filesToBackup(), 2);
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_LE(m_task->filesAnalysed(), 2);
    EXPECT_LE(highest, 1.0);
    const QString report = LogAdditions::report(m_run->log());
    EXPECT_TRUE(report.contains(u"Files to backup :  2 files ("_s)) << qPrintable(report);
    EXPECT_EQ(storedNamesBeside(files[0]).filter(u"a.txt"_s), QStringList{storedNameOf(files[0])});
    EXPECT_FALSE(storedNamesBeside(files[1]).contains(storedNameOf(files[1])));
}

// Failures that stay whatever is tried again end their file at once, with
// their reason after the usual line; the timers keep their real length, so a
// wait for a reconnection would outlast the run's two minutes.
// The connection is lost just as the deletions are to begin: the run ends
// there, and the step it had planned next does not go on without a session.
// The session tells of the loss from within the hook, as it may between the
// choice and the first deletion: no real server drops at that very point.
TEST_F(BackupRunFaultsTest, AConnectionLostAsTheDeletionsBeginEndsTheRunThere)
{
    writeLocal(u"a.txt"_s, "a");
    BackupRun::setDeletionsHook([&](QVariantList &) {
        NorviConnection *session = m_run->connection();
        session->closeConnection(); // so that it goes, with its scratch files
        static_cast<NorviConnectionDelegate &>(*m_run).connectionDidDisconnect(session);
    });
    const bool ended = runTask();
    BackupRun::setDeletionsHook({});
    ASSERT_TRUE(ended);
    // What the run had posted for itself comes now.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_run->connectionState(), BackupRun::Cleaning);
    EXPECT_EQ(m_run->connection(), nullptr);
    EXPECT_EQ(m_task->filesBackedUp(), 1);
    EXPECT_NE(m_run->action(), u"Uploading logs"_s);
}

TEST_F(BackupRunFaultsTest, APermanentFailureEndsItsFileAtOnceWithItsReason)
{
    const struct Case {
        const char *what;
        // Prepares the failure for the file; returns how to undo it.
        std::function<std::function<void()>(const QString &)> arrange;
        QString reason;
    } cases[] = {
        {"a stored folder the account may not write",
         [this](const QString &file) -> std::function<void()> {
             const QString folder = TaskRemotePaths::remoteDirectoryForPath(*m_task, file);
             EXPECT_TRUE(storage().makeFolder(folder));
             const QByteArray onDisk = QFile::encodeName(dataPath(folder));
             EXPECT_EQ(chmod(onDisk.constData(), 0555), 0);
             return [onDisk] { chmod(onDisk.constData(), 0755); };
         },
         u"Permission denied"_s},
        {"a full local scratch folder",
         [](const QString &) -> std::function<void()> {
             const QByteArray scratch = QFile::encodeName(ApplicationAdditions::tempDirectory());
             QDir().mkpath(ApplicationAdditions::tempDirectory());
             if (mount("none", scratch.constData(), "tmpfs", 0, "size=64k") != 0) {
                 ADD_FAILURE() << "mounting a small scratch folder needs root: " << std::strerror(errno);
                 return [] {};
             }
             return [scratch] { umount2(scratch.constData(), MNT_DETACH); };
         },
         u"is full"_s},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Incompressible and larger than the small scratch folder.
        const QString bad = writeLocal(u"%1/locked/a.bin"_s.arg(QString::fromLatin1(test.what)), randomBytes(200000));
        const QString good = writeLocal(u"%1/open/b.txt"_s.arg(QString::fromLatin1(test.what)), "goes");
        m_task->setPaths({bad, good});
        const std::function<void()> undo = test.arrange(bad);
        SystemLogCapture systemLog;
        const int loginsBefore = logins();
        const bool ended = runTask();
        undo();
        ASSERT_TRUE(ended);

        EXPECT_TRUE(systemLog.lines().filter(u"Trying to reconnect"_s).isEmpty());
        EXPECT_EQ(logins() - loginsBefore, 1) << "no reconnection";
        EXPECT_EQ(m_task->filesError(), 1);
        EXPECT_EQ(m_task->filesErrorSize(), 200000u);
        EXPECT_EQ(m_task->filesBackedUp(), 1);
        EXPECT_EQ(m_task->state(), u"Error"_s);
        EXPECT_EQ(m_task->error(), u"Files not uploaded"_s);
        const QStringList lines = logLines();
        const qsizetype first = lines.indexOf(u"Error during upload of %1"_s.arg(bad));
        ASSERT_GE(first, 0) << qPrintable(lines.join(u'\n'));
        ASSERT_LT(first + 1, lines.size());
        EXPECT_TRUE(lines.at(first + 1).contains(test.reason)) << qPrintable(lines.join(u'\n'));
        EXPECT_TRUE(lines.filter(u"enough free space"_s).isEmpty()) << "the storage is not full";
        EXPECT_EQ(storedNamesBeside(good), QStringList{storedNameOf(good)});
    }
}

// The storage keeps nothing of it either, though the upload before it may have
// prepared its own.
TEST_F(BackupRunFaultsTest, AFileThatVanishesBeforeItsUploadIsCountedInErrorAndTheRunGoesOn)
{
    for (const int vanishing : {1, 2}) {
        SCOPED_TRACE(vanishing);
        const QString folder = u"run%1/"_s.arg(vanishing);
        const QStringList files{writeLocal(folder + u"a.txt"_s, "stays"), writeLocal(folder + u"b.txt"_s, "vanishes"),
                                writeLocal(folder + u"c.txt"_s, "vanishes")};
        m_task->setPaths(files);
        ASSERT_TRUE(runTask([&](BackupRun &run) {
            if (run.action() == u"Checking %1"_s.arg(files[vanishing])) {
                QFile::remove(files[vanishing]);
            }
        }));
        EXPECT_EQ(m_task->filesError(), 1);
        EXPECT_EQ(m_task->filesErrorSize(), 8u);
        EXPECT_EQ(m_task->filesBackedUp(), 2);
        EXPECT_EQ(m_task->state(), u"Error"_s);
        EXPECT_EQ(m_task->error(), u"Files not uploaded"_s);
        EXPECT_TRUE(
            logLines().contains(u"The file %1 doesn't exist any more and will not be saved"_s.arg(files[vanishing])));
        QStringList expected{storedNameOf(files[0]), storedNameOf(files[3 - vanishing])};
        expected.sort();
        EXPECT_EQ(storedNamesBeside(files[0]), expected);
    }
}

// The service stops a run by setting the state and calling stopBackup, from
// its event loop; whatever the phase, the run ends once, as stopped.
TEST_F(BackupRunFaultsTest, AStopDuringEachPhaseEndsTheRunOnce)
{
    struct Phase {
        const char *name;
        std::function<bool(BackupRun &)> when;
        bool saveKey;
        QString state;
        QString error;
    };
    const QList<Phase> phases{
        {"connecting", [](BackupRun &run) { return run.connection() && run.connection()->connection(); }, false,
         u"Stopped"_s, u"User cancelled"_s},
        {"saving the key", [](BackupRun &run) { return run.connectionState() == 3; }, true, u"Stopped"_s,
         u"User cancelled"_s},
        {"uploading", isUploading(), false, u"Stopped"_s, u"User cancelled"_s},
        {"cleaning", [](BackupRun &run) { return run.connectionState() == 6; }, false, u"Stopped"_s,
         u"User cancelled"_s},
        // The backup itself is complete by then: its outcome stays.
        {"uploading the logs", [](BackupRun &run) { return run.connectionState() == 7; }, false, u"OK"_s, u"None"_s},
    };
    const QString big = writeLocal(u"big.bin"_s, randomBytes(16 << 20));
    for (qsizetype i = 0; i < phases.size(); ++i) {
        const Phase &phase = phases[i];
        SCOPED_TRACE(phase.name);
        PreferencesManager::sharedManager().setSaveKeyOnServer(phase.saveKey);
        // A new date each time, so the file is to upload each time.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1)), QFileDevice::FileModificationTime);
        file.close();
        ASSERT_TRUE(runTaskDoing(phase.when, [this](BackupRun &run) { stop(run); }));
        EXPECT_EQ(m_run->connectionState(), 9);
        EXPECT_EQ(m_task->state(), phase.state);
        EXPECT_EQ(m_task->error(), phase.error);
        EXPECT_EQ(m_run->connection(), nullptr);
        EXPECT_EQ(logLines().count(u"End task %1"_s.arg(m_name)), 1);
        EXPECT_EQ(QDir(ApplicationAdditions::logsDirectory()).entryList(QDir::Files).filter(u".xml"_s).size(),
                  QDir(ApplicationAdditions::logsDirectory()).entryList(QDir::Files).size())
            << "no clear copy of the key is left behind";
    }
}

TEST_F(BackupRunFaultsTest, AStopWhileTheSessionLooksUpItsServerEndsTheRunOnce)
{
    writeLocal(u"a.txt"_s, "a");
    m_ended = 0;
    m_run->startBackup();
    stop(*m_run, 10);
    ASSERT_TRUE(waitForEnd());
    expectStopped(u"End date expired"_s);
    QTest::qWait(500);
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(m_task->filesBackedUp(), 0);
    EXPECT_EQ(m_task->totalFiles(), 0) << "the analysis never starts";
}

TEST_F(BackupRunFaultsTest, AStopDuringTheAnalysisEndsItWithoutAnUpload)
{
    for (int i = 0; i < 200; ++i) {
        writeLocal(u"many/f%1.txt"_s.arg(i), "x");
    }
    // Stopped from within the first finding: the walk is surely still going.
    ASSERT_TRUE(runTask([this](BackupRun &run) {
        if (run.action().startsWith(u"Analysing "_s) && run.connectionState() == 4) {
            stop(run);
        }
    }));
    expectStopped();
    EXPECT_LT(m_task->totalFiles(), 200);
    EXPECT_EQ(m_task->filesAnalysed(), 0);
    EXPECT_TRUE(logLines().filter(u"Saved files"_s).isEmpty());
}

TEST_F(BackupRunFaultsTest, AStopDuringTheWaitBeforeAReconnectionEndsTheRunAndNoReconnectionFollows)
{
    Timers::setScale(1.0 / 60); // a second between the loss and the reconnection
    const QString big = writeLocal(u"big.bin"_s, randomBytes(24 * 1024 * 1024));
    m_task->setPaths({big});
    int cuts = 0;
    QString waiting;
    const auto uploading = isUploading(big);
    const bool ended = runTaskDoing(
        [&](BackupRun &run) {
            if (cuts == 0 && uploading(run)) {
                cuts = storage().cutConnections();
            }
            if (run.action().startsWith(u"Connection lost"_s)) {
                waiting = run.action();
                return true;
            }
            return false;
        },
        [this](BackupRun &run) { stop(run); });
    QTest::qWait(1500); // past the moment the reconnection was due
    ASSERT_TRUE(ended);
    ASSERT_GT(cuts, 0);
    // The wait says what it waits for.
    EXPECT_EQ(waiting, u"Connection lost; reconnecting in 1 s, attempt 1 of 5"_s);
    expectStopped();
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(logins(), 1);
}

// Every worker of the packer is held in the middle of a file it packs ahead,
// its archive half written, until the stop reaches that packing. The stop of
// the run must end them all and leave no scratch file behind.
TEST_F(BackupRunFaultsTest, AStopWhileEveryPackingWorkerPacksEndsTheRunAndLeavesNoScratchFile)
{
    std::mutex mutex;
    std::condition_variable_any changed;
    std::set<std::thread::id> held;
    ArchivePrefetcher::setPackingSeam([&](const QString &, ArchivePrefetcher::PackingPoint point,
                                          const std::stop_token &stop) {
        if (point != ArchivePrefetcher::PackingPoint::Slice) {
            return;
        }
        std::unique_lock lock(mutex);
        held.insert(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, stop, [] { return false; });
    });
    const int workers = std::clamp(QThread::idealThreadCount(), 1, 8);
    for (int i = 0; i < workers + 3; ++i) {
        writeLocal(u"big/f%1.bin"_s.arg(i), randomBytes(3 << 20));
    }
    const auto scratchFiles = [] {
        QStringList files;
        QDirIterator entries(ApplicationAdditions::tempDirectory(), QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            files.append(entries.next());
        }
        return files;
    };
    QStringList whileHeld;
    const bool ended = runTaskDoing(
        [&](BackupRun &) {
            const std::lock_guard lock(mutex);
            return int(held.size()) == workers;
        },
        [&](BackupRun &run) {
            whileHeld = scratchFiles();
            stop(run);
        });
    ArchivePrefetcher::setPackingSeam({});
    ASSERT_TRUE(ended);
    expectStopped();
    // The session packs the first file itself meanwhile.
    EXPECT_EQ(whileHeld.filter(u"/prefetch-"_s).filter(u"/.norvi-pack-"_s).size(), workers)
        << qPrintable(whileHeld.join(u'\n'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scratchFiles().isEmpty(); }, 30000))
        << qPrintable(scratchFiles().join(u'\n'));
}
