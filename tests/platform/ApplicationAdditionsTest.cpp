/*
 * Checks the folder helpers against a throwaway XDG_DATA_HOME. Each folder method must build its
 * path under the data home and create it, parents included, on first call. It must still return
 * that path when a plain file blocks it or nothing can be created, and a relative data home must
 * give way to ~/.local/share. Kernel release strings are parsed into a three-part version.
 * Clearing temp folders must empty this process's own folder, remove those of ended processes and
 * keep the rest.
 */
#include "platform/ApplicationAdditions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/utsname.h>

namespace {

// Points XDG_DATA_HOME at a folder for one test and puts it back afterwards.
class DataHome
{
public:
    // Saves the previous value before overwriting it, so the destructor can restore it when the
    // test's scope ends.
    explicit DataHome(const QString &path) : m_saved(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", path.toUtf8());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QByteArray m_saved;
};

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

TEST(ApplicationAdditions, EveryFolderMethodCreatesItsFoldersOnFirstCall)
{
    using Method = QString (*)();
    // The temp folder is per process: its last component is this process's pid, e.g. …/temp/4321
    // when the pid is 4321.
    const QString ownTemp =
        QStringLiteral("NorviBackupClient/temp/") + QString::number(QCoreApplication::applicationPid());
    const struct {
        Method method;
        QString folder;
    } cases[] = {
        {&ApplicationAdditions::supportDirectory, QStringLiteral("NorviBackupClient")},
        {&ApplicationAdditions::logsDirectory, QStringLiteral("NorviBackupClient/logs")},
        {&ApplicationAdditions::tempDirectory, ownTemp},
    };
    // Each case gets its own QTemporaryDir and DataHome, so every method starts with nothing on
    // disk and must make the support folder by itself.
    for (const auto &entry : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // A fresh account: not even the data home exists yet.
        const QString dataHome = root.path() + QStringLiteral("/fresh/share");
        DataHome scope(dataHome);
        const QString expected = dataHome + QLatin1Char('/') + entry.folder;

        // The first call must both return the path and have made it, since even fresh/share did
        // not exist beforehand.
        EXPECT_EQ(entry.method(), expected);
        EXPECT_TRUE(isFolder(expected)) << qPrintable(entry.folder);
        // The logs and temp folders sit under the support folder, so making them must also make
        // it.
        EXPECT_TRUE(isFolder(dataHome + QStringLiteral("/NorviBackupClient")));
        // Asking again finds the folder and answers the same.
        EXPECT_EQ(entry.method(), expected);
    }
}

TEST(ApplicationAdditions, PlainFileInTheWayIsReturnedAsTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    DataHome scope(root.path());
    const QString support = ApplicationAdditions::supportDirectory();
    // supportDirectory has already made the parent, so the logs path can be taken by a plain file
    // before logsDirectory is asked.
    QFile blocker(support + QStringLiteral("/logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    // The usual path comes back rather than an error or another name; the checks below confirm the
    // file was neither replaced by a folder nor overwritten.
    EXPECT_EQ(ApplicationAdditions::logsDirectory(), support + QStringLiteral("/logs"));
    EXPECT_FALSE(isFolder(support + QStringLiteral("/logs")));
    QFile kept(support + QStringLiteral("/logs"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a folder"));
}

TEST(ApplicationAdditions, FolderThatCannotBeMadeIsStillReturned)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Below a plain file nothing can be created, whoever runs the test.
    QFile file(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The data home lies below a plain file, e.g. <tmp>/file/share, so making any folder there
    // fails whatever the permissions.
    const QString dataHome = file.fileName() + QStringLiteral("/share");
    DataHome scope(dataHome);
    EXPECT_EQ(ApplicationAdditions::supportDirectory(), dataHome + QStringLiteral("/NorviBackupClient"));
    EXPECT_EQ(ApplicationAdditions::logsDirectory(), dataHome + QStringLiteral("/NorviBackupClient/logs"));
    EXPECT_EQ(ApplicationAdditions::tempDirectory(), dataHome + QStringLiteral("/NorviBackupClient/temp/") +
                                                         QString::number(QCoreApplication::applicationPid()));
    // Nothing was created along the way, so the data home is still absent.
    EXPECT_FALSE(QFileInfo::exists(dataHome));
}

TEST(ApplicationAdditions, RelativeDataHomeFallsBackToTheHomeFolder)
{
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and the
    // default under the home folder is used.
    DataHome scope(QStringLiteral("relative/share"));
    EXPECT_EQ(ApplicationAdditions::supportDirectory(),
              QDir::homePath() + QStringLiteral("/.local/share/NorviBackupClient"));
}

TEST(ApplicationAdditions, SystemVersionFromRelease)
{
    // The version is the first three dot-separated numbers. Missing parts become 0, leading zeros
    // are dropped, a part is read only up to its first non-digit, and a fourth part is ignored;
    // e.g. 6.8-rc3 gives 6, 8 and then 0.
    const struct {
        const char *release;
        const char *version;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"10.6.8", "10.6.8"},
        {"10.06.08", "10.6.8"},
        {"5.15.0-91-generic", "5.15.0"},
        {"6.8", "6.8.0"},
        {"6.8-rc3", "6.8.0"},
        {"4", "4.0.0"},
        {"6.1.0.7", "6.1.0"},
        {"6.", "6.0.0"},
        {"", "0.0.0"},
        {"linux", "0.0.0"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(ApplicationAdditions::systemVersionFromRelease(QString::fromLatin1(entry.release)).toStdString(),
                  entry.version)
            << entry.release;
    }
}

TEST(ApplicationAdditions, SystemVersionIsTheRunningKernel)
{
    struct utsname name {
    };
    ASSERT_EQ(::uname(&name), 0);
    const QString version = ApplicationAdditions::systemVersion();
    EXPECT_EQ(version, ApplicationAdditions::systemVersionFromRelease(QString::fromLatin1(name.release)));
    // The major.minor part of the result must also begin the raw release, e.g. 6.1 for
    // 6.1.0-18-amd64, so the parse is checked against the kernel and not only against itself.
    EXPECT_TRUE(QString::fromLatin1(name.release).startsWith(version.section(QLatin1Char('.'), 0, 1)));
}

TEST(ApplicationAdditions, ClearingTempFoldersKeepsThoseOfRunningPrograms)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    DataHome scope(root.path());
    // Calling tempDirectory makes this process's folder; its parent is the shared temp folder that
    // every process's folder sits in.
    const QString own = ApplicationAdditions::tempDirectory();
    const QString temp = QFileInfo(own).path();
    // Another program that runs (a child that waits), one that has ended, and
    // a folder no program names.
    QProcess running;
    // sleep 60 stays alive throughout the clear, and it is killed at the end so no child outlives
    // the test.
    running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // The pid is read before waiting, since QProcess::processId returns 0 once no process is
    // running.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString runningFolder = temp + u'/' + QString::number(running.processId());
    const QString endedFolder = temp + u'/' + QString::number(endedPid);
    const QString otherFolder = temp + QStringLiteral("/notes");
    // Each folder gets a subfolder, so the checks can tell a folder that was emptied from one that
    // was kept.
    for (const QString &folder : {own, runningFolder, endedFolder, otherFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    }

    // The decision goes by folder name. A folder named after a live pid keeps its files, and this
    // process's own folder is emptied but kept. A folder named after an ended pid is removed, and
    // a name that is not a pid is left alone.
    ApplicationAdditions::clearTempDirectories();
    EXPECT_TRUE(QDir(own).exists());
    EXPECT_TRUE(QDir(own).isEmpty()) << "its own folder is emptied";
    EXPECT_TRUE(QFileInfo::exists(runningFolder + QStringLiteral("/inside"))) << "a running program's files stay";
    EXPECT_FALSE(QFileInfo::exists(endedFolder)) << "an ended program's folder goes";
    EXPECT_TRUE(QFileInfo::exists(otherFolder + QStringLiteral("/inside")));
    running.kill();
    running.waitForFinished();
}
