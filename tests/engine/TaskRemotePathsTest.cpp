/*
 * Checks how a task's local paths map to folders under its remote folder and back.
 * remoteDirectoryForPath and remoteDirectoryForFolder give the folder a file is stored in.
 * pathForRemotePath and localPath turn a stored path back into a local one. The StringAdditions
 * helpers make and read the dated file names in between. Characters outside ISO Latin 1 become
 * '?', and SystemLogCapture records the INFO line each such conversion writes.
 */
#include "QtPrinters.h"
#include "SystemLogCapture.h"

#include "engine/TaskRemotePaths.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// A fixed UTC instant; the round trip expects extractDate to give exactly this value back from a
// name built with it.
const QDateTime June15(QDate(2010, 6, 15), QTime(12, 34, 56), QTimeZone::utc());

// Replaces the {stamp} placeholder with the fixed stamp prefix so the case tables stay readable; a
// path without the placeholder comes back unchanged.
QString stored(const char *path)
{
    return QString::fromUtf8(path).replace(QStringLiteral("{stamp}"), QStringLiteral("DATET40e3b310c6bb5aa5-"));
}

} // namespace

TEST(TaskRemotePaths, LocalFoldersAreMirroredBelowTheTaskFolder)
{
    const Task task({{TaskName, QStringLiteral("Docs")}});
    const struct {
        QString local;
        const char *remote;
    } cases[] = {
        {QStringLiteral("/Users/ann/Documents/a.txt"), "/vurezaradov/_mac/Docs/Users/ann/Documents"},
        {QString(), "/vurezaradov/_mac/Docs"},
        {QStringLiteral("/a.txt"), "/vurezaradov/_mac/Docs"},
        {QStringLiteral("//home//ann/x/y.txt"), "/vurezaradov/_mac/Docs/home/ann/x"},
        {QStringLiteral("/home/\u00e9l\u00e8ve/r\u00e9sum\u00e9.txt"), "/vurezaradov/_mac/Docs/home/\u00e9l\u00e8ve"},
    };
    // None of these paths is outside Latin 1, so the capture must stay empty at the end.
    SystemLogCapture log;
    // Doubled slashes collapse, and a file directly under the root maps to the task folder itself,
    // as does an empty path.
    for (const auto &c : cases) {
        EXPECT_EQ(TaskRemotePaths::remoteDirectoryForPath(task, c.local), QString::fromUtf8(c.remote))
            << c.local.toStdString();
        // The same from the file's folder as the work list holds it (up to
        // its last "/").
        const QString folder = c.local.left(c.local.lastIndexOf(u'/') + 1);
        // For "/a.txt" the folder is "/", and for the empty path lastIndexOf gives -1, so left(0)
        // is empty; both must still give the task folder.
        EXPECT_EQ(TaskRemotePaths::remoteDirectoryForFolder(task, folder), QString::fromUtf8(c.remote))
            << folder.toStdString();
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(TaskRemotePaths, StoredPathsGiveBackTheLocalPath)
{
    const Task task({{TaskName, QStringLiteral("Docs")}});
    const struct {
        const char *remote;
        const char *local;
    } cases[] = {
        {"/vurezaradov/_mac/Docs/Users/ann/Documents/{stamp}a.txt.zip", "/Users/ann/Documents/a.txt"},
        {"/vurezaradov/_mac/Docs/{stamp}top.zip", "/top"},
        {"/vurezaradov/_mac/Docs/home/ann", "/home/ann"},
        // Another task whose name only starts like this one keeps its folder.
        {"/vurezaradov/_mac/Docs2/home/{stamp}b.txt.zip", "/vurezaradov/_mac/Docs2/home/b.txt"},
        {"/vurezaradov/_share/{stamp}c.txt.fic", "/vurezaradov/_share/c.txt"},
    };
    // Under this task's folder the task prefix, stamp and extension go; any other path, another
    // task's or the share's, keeps its folders and loses only stamp and extension, and a plain
    // folder path is only stripped of the prefix.
    for (const auto &c : cases) {
        EXPECT_EQ(TaskRemotePaths::pathForRemotePath(task, stored(c.remote)), QString::fromUtf8(c.local)) << c.remote;
    }
}

TEST(TaskRemotePaths, LocalFilesRoundTripThroughTheirStoredPath)
{
    const Task task({{TaskName, QStringLiteral("My Backup")}});
    const QString paths[] = {
        QStringLiteral("/home/ann/report.pdf"),
        QStringLiteral("/home/ann/.bashrc"),
        QStringLiteral("/home/ann/Makefile"),
        QStringLiteral("/home/ann/my-notes.v2.tar.gz"),
        QStringLiteral("/home/ann/Fotos/\u00e9t\u00e9 \u00e0 la mer.jpg"),
        QStringLiteral("/srv/x-y/DATET-looking-name.txt"),
    };
    // Builds the stored path as a backup would: remote folder plus dated name with a zip
    // extension. Names with several dots, a leading dot, no extension or a DATET-like start must
    // all come back whole, with the date.
    for (const QString &path : paths) {
        const QString remote = StringAdditions::stringByAppendingPathComponent(
            TaskRemotePaths::remoteDirectoryForPath(task, path),
            StringAdditions::remoteFilenameWithDate(StringAdditions::lastPathComponent(path), June15,
                                                    QStringLiteral("zip")));
        EXPECT_EQ(TaskRemotePaths::pathForRemotePath(task, remote), path) << remote.toStdString();
        EXPECT_EQ(StringAdditions::extractDate(StringAdditions::lastPathComponent(remote)), June15);
    }
}

TEST(TaskRemotePaths, FoldersOutsideLatin1UseTheSameSubstituteAsNames)
{
    const Task task({{TaskName, QStringLiteral("Docs")}});
    SystemLogCapture log;
    const QString directory =
        TaskRemotePaths::remoteDirectoryForPath(task, QStringLiteral("/home/ann/Zdj\u0119cia/p.jpg"));
    // Only the folder part is converted; the log line names the path before conversion.
    EXPECT_EQ(directory, QStringLiteral("/vurezaradov/_mac/Docs/home/ann/Zdj?cia"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("INFO : Converting unsupported ISO Latin 1 characters in "
                                                      "/vurezaradov/_mac/Docs/home/ann/Zdj\u0119cia")});

    const QString name =
        StringAdditions::remoteFilenameWithDate(QStringLiteral("Zdj\u0119cia"), June15, QStringLiteral("zip"));
    // A file name made from the same folder name must extract to the same substitute, so a folder
    // and a file of one name still match.
    EXPECT_EQ(StringAdditions::extractFilename(name), StringAdditions::lastPathComponent(directory));
}

TEST(TaskRemotePaths, ATaskNameOutsideLatin1StillOwnsItsStoredFiles)
{
    const Task task({{TaskName, QStringLiteral("Kopia \u0142")}});
    SystemLogCapture log;
    // The task name itself is converted, and a stored path under the converted name is still
    // recognised as this task's.
    EXPECT_EQ(TaskRemotePaths::remoteDirectoryForPath(task, QString()), QStringLiteral("/vurezaradov/_mac/Kopia ?"));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(TaskRemotePaths::pathForRemotePath(task, stored("/vurezaradov/_mac/Kopia ?/home/ann/{stamp}b.txt.zip")),
              QStringLiteral("/home/ann/b.txt"));
}

TEST(TaskRemotePaths, LocalPathOfStoredPaths)
{
    const struct {
        const char *stored;
        const char *local;
    } cases[] = {
        {"/vurezaradov/_mac/Docs/Users/ann/Documents/DATET40e3b310c6bb5aa5-a.txt.zip",
         "Docs/Users/ann/Documents/a.txt"},
        {"/vurezaradov/_share/photos/DATET40e3b310c6bb5aa5-b.jpg.fic", "/vurezaradov/_share/photos/b.jpg"},
        {"/vurezaradov/_mac/Docs/home/folder", "Docs/home/folder"},
        {"/vurezaradov/_macintosh/x.txt", "/vurezaradov/_macintosh/x.txt"},
        {"DATET40e3b310c6bb5aa5-c.zip", "c"},
    };
    for (const auto &c : cases) {
        // localPath needs no task: under _mac the task name stays as the first component,
        // elsewhere the full path is kept, and a bare stamped name loses stamp and extension.
        // _macintosh does not count as _mac.
        EXPECT_EQ(TaskRemotePaths::localPath(QLatin1String(c.stored)), QLatin1String(c.local)) << c.stored;
    }
}
