#include "BackupRunFixture.h"

#include "engine/LocalVolumes.h"
#include "engine/TaskRemotePaths.h"
#include "platform/Clock.h"
#include "platform/StringAdditionsFileSystem.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "storage/RemotePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Root reads every folder: while this lives, the test thread and the threads
// it starts (the run's walk among them) pass over no permissions, as an
// ordinary user cannot. The rights come back when it goes.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        m_held = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_held = m_held && ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_held) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;
    bool isHeld() const { return m_held; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

class BackupRunSafetyTest : public BackupRunFixture
{
protected:
    // A local file made by its bytes, with an old modification date.
    QByteArray writeByBytes(const QByteArray &name, const QByteArray &data, const QDateTime &modified)
    {
        const QByteArray path = QFile::encodeName(m_local.path()) + '/' + name;
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(descriptor, 0) << std::strerror(errno);
        EXPECT_EQ(::write(descriptor, data.constData(), size_t(data.size())), ssize_t(data.size()));
        const timespec times[2] = {{0, UTIME_NOW}, {modified.toSecsSinceEpoch(), 0}};
        EXPECT_EQ(::futimens(descriptor, times), 0);
        ::close(descriptor);
        return path;
    }
};

} // namespace

// Stored copies are deleted only for files known to be gone: a path of the
// task that is not there now (removed, or on a disk that is not mounted) keeps
// all it stored, while a file deleted inside a path that is there still goes.
TEST_F(BackupRunSafetyTest, AMissingPathKeepsEveryStoredFileWithSynchronisationOn)
{
    const QString fstab = m_local.filePath(u"fstab"_s);
    const QString listedPoint = m_local.filePath(u"nas"_s);
    {
        QFile file(fstab);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("nas:/share " + QFile::encodeName(listedPoint) + " nfs defaults 0 0\n");
    }
    LocalVolumes::setMountTableFiles({fstab}, {m_local.filePath(u"no-units"_s)});

    const struct Case {
        const char *what;
        // Makes the path missing; returns the task path.
        std::function<QString()> arrange;
    } cases[] = {
        {"a folder removed",
         [this]() -> QString {
             const QString folder = m_local.filePath(u"removed"_s);
             writeLocal(u"removed/old.txt"_s, "soon gone");
             EXPECT_TRUE(QDir(folder).removeRecursively());
             return folder;
         }},
        {"a tmpfs unmounted outside the known places",
         [this]() -> QString {
             const QString volume = m_local.filePath(u"vol"_s);
             EXPECT_TRUE(QDir().mkpath(volume));
             if (mount("none", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0) {
                 ADD_FAILURE() << "mounting needs root: " << std::strerror(errno);
             } else {
                 writeLocal(u"vol/data/old.txt"_s, "on the volume");
                 EXPECT_EQ(umount(QFile::encodeName(volume).constData()), 0);
             }
             return volume + u"/data"_s;
         }},
        {"a path under an fstab entry that is not mounted",
         [&]() -> QString {
             EXPECT_TRUE(QDir().mkpath(listedPoint)); // the empty mount point is there
             return listedPoint;
         }},
        {"a volume under /media", []() -> QString { return u"/media/NorviMissingDisk-%1/docs"_s.arg(getpid()); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        m_task->setSyncTaskAfterBackup(true);
        m_task->setNumberOfDays(1);
        const QString missing = test.arrange();
        const QString present =
            m_local.filePath(u"present-%1"_s.arg(QString::number(qHash(QString::fromLatin1(test.what)))));
        writeLocal(QDir(m_local.path()).relativeFilePath(present) + u"/kept.txt"_s, "here");
        m_task->setPaths({missing, present});
        const QDateTime old = Clock::now().addDays(-400);
        const QStringList underMissing{missing + u"/old.txt"_s, missing + u"/deep/er/older.txt"_s};
        for (const QString &file : underMissing) {
            storeVersion(file, old);
        }
        storeVersion(present + u"/deleted-here.txt"_s, old);
        ASSERT_TRUE(runTask());

        for (const QString &file : underMissing) {
            EXPECT_EQ(storedNamesBeside(file).size(), 1) << qPrintable(file);
        }
        EXPECT_TRUE(storedNamesBeside(present + u"/deleted-here.txt"_s).filter(u"deleted-here"_s).isEmpty())
            << "a file deleted inside a path that is there is synchronised";
        const QStringList lines = logLines();
        EXPECT_TRUE(lines.contains(u"The file %1 doesn't exist any more and will not be saved"_s.arg(missing)))
            << qPrintable(lines.join(u'\n'));
        EXPECT_TRUE(lines.contains(u"Its stored copies are kept until %1 is back."_s.arg(missing)))
            << qPrintable(lines.join(u'\n'));
        EXPECT_TRUE(lines.filter(u"deleted when syncing"_s).filter(missing).isEmpty());
    }
    LocalVolumes::setMountTableFiles({}, {});
}

// Every entry of the walk is backed up or counted with its reason, and a file
// the storage keeps under an altered name is not taken for deleted.
TEST_F(BackupRunSafetyTest, OddNamesAreBackedUpOrFailedWithTheirReason)
{
    // Whole seconds: the file's date is set to the second.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(Clock::now().addDays(-400).toSecsSinceEpoch(), Qt::UTC);
    const QByteArray latin1 = writeByBytes("caf\xe9.txt", "old disk", old);
    const QString newline = writeLocal(u"two\nlines.txt"_s, "a new line");
    const QString tooLong = writeLocal(QString(255, u'n'), "long");
    m_task->setSyncTaskAfterBackup(true);
    m_task->setNumberOfDays(1);
    ASSERT_TRUE(runTask());

    EXPECT_EQ(m_task->filesBackedUp(), 2) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->filesError(), 1);
    EXPECT_EQ(m_task->totalFiles(), 3);
    const QStringList lines = logLines();
    const qsizetype failed = lines.indexOf(u"Error during upload of %1"_s.arg(tooLong));
    ASSERT_GE(failed, 0) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines.value(failed + 1).contains(u"too long"_s));
    // The Latin-1 name is stored under its lossy form, dated by the file.
    const QString latin1Path = StringAdditions::stringWithFileSystemRepresentation(latin1);
    EXPECT_TRUE(
        storedNamesBeside(latin1Path).contains(StringAdditions::remoteFilenameWithDate(u"caf?.txt"_s, old, u"zip"_s)))
        << qPrintable(storedNamesBeside(latin1Path).join(u'\n'));
    EXPECT_TRUE(storedNamesBeside(newline).contains(storedNameOf(newline)));

    // The next run finds it unchanged, and the synchronisation keeps it
    // although nothing is called "caf?.txt" here.
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->filesBackedUp(), 0);
    EXPECT_TRUE(
        storedNamesBeside(latin1Path).contains(StringAdditions::remoteFilenameWithDate(u"caf?.txt"_s, old, u"zip"_s)));
    EXPECT_TRUE(logLines().filter(u"deleted when syncing"_s).isEmpty()) << qPrintable(logLines().join(u'\n'));
    ::unlink(latin1.constData()); // a name Qt could not remove
}

// A folder the user may not list hides every file in it: it is logged and
// counted as a file that cannot be read, and the rest is backed up.
TEST_F(BackupRunSafetyTest, AFolderThatCannotBeListedIsLoggedAndCounted)
{
    const QString open = writeLocal(u"open.txt"_s, "readable");
    writeLocal(u"locked/inside.txt"_s, "hidden");
    const QString locked = localPath(u"locked"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    bool ended = false;
    {
        const WithoutPermissionOverride ordinaryUser;
        ASSERT_TRUE(ordinaryUser.isHeld()) << std::strerror(errno);
        ended = runTask();
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ASSERT_TRUE(ended);

    EXPECT_EQ(m_task->filesBackedUp(), 1) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->filesMissing(), 1);
    EXPECT_TRUE(logLines().contains(u"You don't have read rights for the file %1 so it will not be saved"_s.arg(locked)))
        << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(storedNamesBeside(open), QStringList{storedNameOf(open)});
}

// The longest name the storage is sent is a stored name while it is uploaded:
// "DATET", 16 digits, "-", the file's name, ".zip.temp". Exactly 255 bytes of
// it are taken; a byte more fails its file at once with its reason, without
// a wait or a new connection (at their real length the waits would outlast
// the run's two minutes).
TEST_F(BackupRunSafetyTest, TheStorageTakesNamesOfUpTo255BytesAsSent)
{
    const struct Case {
        const char *what;
        QString name;
        bool taken;
    } cases[] = {
        {"255 bytes", QString(224, u'm'), true},
        {"256 bytes", QString(225, u'n'), false},
        {"255 bytes with two-byte characters", QString(112, u'\u00e9'), true},
        {"256 bytes with two-byte characters", QString(112, u'\u00e8') + u'x', false},
    };
    QStringList paths;
    for (const Case &test : cases) {
        paths.append(writeLocal(test.name, test.what));
    }
    const int loginsBefore = int(sshdLogSinceStart().count(u"Accepted password"_s));
    ASSERT_TRUE(runTask());
    EXPECT_EQ(int(sshdLogSinceStart().count(u"Accepted password"_s)) - loginsBefore, 1) << "no reconnection";
    EXPECT_EQ(m_task->filesBackedUp(), 2) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->filesError(), 2);
    const QStringList lines = logLines();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QString stored = storedNameOf(paths[i]);
        EXPECT_EQ(stored.toUtf8().size() + StringAdditions::UploadSuffix.size(), cases[i].taken ? 255 : 256);
        EXPECT_EQ(storedNamesBeside(paths[i]).contains(stored), cases[i].taken);
        const qsizetype failed = lines.indexOf(u"Error during upload of %1"_s.arg(paths[i]));
        EXPECT_EQ(failed >= 0, !cases[i].taken) << qPrintable(lines.join(u'\n'));
        if (failed >= 0) {
            EXPECT_TRUE(lines.value(failed + 1).contains(u"too long for the storage"_s)) << qPrintable(lines.join(u'\n'));
            EXPECT_TRUE(lines.value(failed + 1).contains(u"256 bytes"_s)) << qPrintable(lines.join(u'\n'));
        }
    }
}

// Whatever chose it, a deletion outside the task's folder does not happen.
TEST_F(BackupRunSafetyTest, ADeletionOutsideTheTaskFolderIsRefused)
{
    const QString other = MacRemoteDirectory + u"/%1_Other/home/photo.jpg"_s.arg(m_name);
    ASSERT_TRUE(storage().writeFile(other, "the only copy"));
    writeLocal(u"a.txt"_s, "a");
    const QString detour =
        TaskRemotePaths::remoteDirectoryForPath(*m_task, QString()) + u"/../%1_Other/home/photo.jpg"_s.arg(m_name);
    BackupRun::setDeletionsHook([&](QVariantList &deletions) {
        for (const QString &path : {other, detour}) {
            deletions.append(QVariantMap{{u"path"_s, path}, {u"name"_s, u"photo.jpg"_s}});
        }
    });
    const bool ended = runTask();
    BackupRun::setDeletionsHook({});
    ASSERT_TRUE(ended);

    EXPECT_TRUE(QFileInfo::exists(dataPath(other)));
    EXPECT_EQ(logLines().filter(u"Refused to delete"_s).size(), 2) << qPrintable(logLines().join(u'\n'));
    EXPECT_EQ(m_task->filesDeleted(), 0);
}

TEST_F(BackupRunSafetyTest, ATaskNamedToLeaveItsFolderDoesNotRun)
{
    writeLocal(u"a.txt"_s, "a");
    m_task->setName(u".."_s);
    const int loginsBefore = int(sshdLogSinceStart().count(u"Accepted password"_s));
    ASSERT_TRUE(runTask());
    EXPECT_EQ(m_task->state(), u"Error"_s);
    EXPECT_TRUE(m_task->error().contains(u"norvi task rename"_s)) << qPrintable(m_task->error());
    EXPECT_EQ(int(sshdLogSinceStart().count(u"Accepted password"_s)), loginsBefore);
    EXPECT_FALSE(QFileInfo::exists(dataPath(MacRemoteDirectory + u"/a.txt"_s)));
}
