#include "engine/ArchivePrefetcher.h"

#include "RandomBytes.h"
#include "platform/ApplicationAdditions.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Password = u"2468"_s;

QString writeFile(const QString &path, const QByteArray &data, const QDateTime &modified)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    return path;
}

QByteArray unpacked(const QString &archive)
{
    QProcess sevenZip;
    sevenZip.start(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + Password, archive});
    sevenZip.waitForFinished();
    return sevenZip.exitCode() == 0 ? sevenZip.readAllStandardOutput() : QByteArray("7z failed");
}

struct Handed {
    QString archive;
    quint64 size = 0;
};

// Takes the archive and waits until it is handed over.
std::optional<Handed> take(ArchivePrefetcher &prefetcher, const QString &path)
{
    std::optional<Handed> handed;
    prefetcher.takeArchive(path, [&](const QString &archive, quint64 size) { handed = Handed{archive, size}; });
    if (!QTest::qWaitFor([&] { return handed.has_value(); }, 30000)) {
        ADD_FAILURE() << "nothing was handed over for " << qPrintable(path);
    }
    return handed;
}

// What the prefetchers' folders hold: archives, and the files of packings
// under way.
QStringList scratchFiles()
{
    QStringList files;
    QDir temp(ApplicationAdditions::tempDirectory());
    for (const QString &folder : temp.entryList({u"prefetch-*"_s}, QDir::Dirs)) {
        files += QDir(temp.filePath(folder)).entryList(QDir::Files | QDir::Hidden);
    }
    return files;
}

} // namespace

TEST(ArchivePrefetcherTest, HandsOverTheArchiveOfEachFileInTurn)
{
    QTemporaryDir dir;
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QString a = writeFile(dir.filePath(u"a.txt"_s), QByteArray("first file\n").repeated(1000), date);
    const QString b = writeFile(dir.filePath(u"b.txt"_s), "second file", date);
    ArchivePrefetcher prefetcher(Password, 9);
    prefetcher.prefetch(a);
    prefetcher.prefetch(b);
    prefetcher.prefetch(a); // once is enough
    EXPECT_EQ(prefetcher.pendingCount(), 2);

    for (const QString &path : {a, b}) {
        const std::optional<Handed> handed = take(prefetcher, path);
        ASSERT_TRUE(handed && !handed->archive.isEmpty()) << qPrintable(path);
        EXPECT_EQ(handed->size, quint64(QFileInfo(handed->archive).size()));
        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(unpacked(handed->archive), source.readAll());
        EXPECT_FALSE(prefetcher.contains(path)) << "the archive belongs to the caller now";
    }
    EXPECT_EQ(prefetcher.pendingCount(), 0);
}

// An archive is used only for the very file that was packed: a file written
// since (or while) it was packed is packed again by the caller.
TEST(ArchivePrefetcherTest, AFileChangedSinceItWasPackedGetsNoArchive)
{
    QTemporaryDir dir;
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QString a = writeFile(dir.filePath(u"a.txt"_s), "old content", date);
    ArchivePrefetcher prefetcher(Password, 9);
    prefetcher.prefetch(a);
    // Packed by now: a file is packed in well under a second.
    QTest::qWait(1000);
    writeFile(a, "new content", date.addSecs(30));
    const std::optional<Handed> handed = take(prefetcher, a);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->archive.isEmpty());
}

TEST(ArchivePrefetcherTest, AMissingFileGetsNoArchive)
{
    QTemporaryDir dir;
    ArchivePrefetcher prefetcher(Password, 9);
    prefetcher.prefetch(dir.filePath(u"gone.txt"_s));
    const std::optional<Handed> handed = take(prefetcher, dir.filePath(u"gone.txt"_s));
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->archive.isEmpty());
    // A file never asked for has none either, at once.
    bool called = false;
    prefetcher.takeArchive(dir.filePath(u"other.txt"_s),
                           [&](const QString &archive, quint64) { called = archive.isEmpty(); });
    EXPECT_TRUE(called);
}

TEST(ArchivePrefetcherTest, DiscardedAndStoppedFilesLeaveNoArchiveBehind)
{
    QTemporaryDir dir;
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        files.append(writeFile(dir.filePath(u"f%1.bin"_s.arg(i)), QByteArray(200000, char('a' + i)), date));
    }
    QString folder;
    {
        ArchivePrefetcher prefetcher(Password, 9);
        for (const QString &file : files) {
            prefetcher.prefetch(file);
        }
        const std::optional<Handed> first = take(prefetcher, files[0]);
        ASSERT_TRUE(first && !first->archive.isEmpty());
        folder = QFileInfo(first->archive).path();
        QFile::remove(first->archive);
        prefetcher.discard(files[1]);
        prefetcher.discard(files[2]);
        prefetcher.stop();
        EXPECT_EQ(prefetcher.pendingCount(), 0);
        QTest::qWait(500); // a packing under way ends and is thrown away
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder goes with the prefetcher";
}

// Every worker is held in the middle of a packing (its file half written)
// until the stop reaches that packing: the stop must end them all, and no
// file of theirs may stay behind.
TEST(ArchivePrefetcherTest, AStopWhileEveryWorkerPacksEndsThePackingsAndLeavesNoFile)
{
    QTemporaryDir dir;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::set<std::thread::id> held;
    ArchivePrefetcher::setPackingSeam([&](const std::stop_token &stop) {
        std::unique_lock lock(mutex);
        held.insert(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, stop, [] { return false; });
    });
    {
        ArchivePrefetcher prefetcher(Password, 9);
        const int workers = prefetcher.workerCount();
        EXPECT_EQ(workers, std::clamp(QThread::idealThreadCount(), 1, 8));
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (int i = 0; i <= workers; ++i) {
            prefetcher.prefetch(writeFile(dir.filePath(u"f%1.bin"_s.arg(i)), randomBytes(3 << 20, quint32(i)), date));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return int(held.size()) == workers;
            },
            60000));
        EXPECT_EQ(scratchFiles().filter(u".norvi-pack-"_s).size(), workers) << "each holds its half-written file";

        prefetcher.stop();
        EXPECT_TRUE(QTest::qWaitFor([] { return scratchFiles().isEmpty(); }, 60000)) << qPrintable(
            scratchFiles().join(u' '));
        EXPECT_EQ(prefetcher.pendingCount(), 0);
    }
    ArchivePrefetcher::setPackingSeam({});
    EXPECT_TRUE(scratchFiles().isEmpty());
}
