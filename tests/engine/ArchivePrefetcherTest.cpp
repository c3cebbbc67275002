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

// Holds the workers of the prefetchers at one point of their packings (of
// every file but the one excepted) until the test lets them go or the
// packing is stopped; tells how many packings it holds.
class PackingHolds
{
public:
    explicit PackingHolds(ArchivePrefetcher::PackingPoint point, const QString &except = {})
    {
        ArchivePrefetcher::setPackingSeam(
            [this, point, except](const QString &path, ArchivePrefetcher::PackingPoint reached,
                                  const std::stop_token &stop) {
                if (reached != point || path == except) {
                    return;
                }
                std::unique_lock lock(m_mutex);
                m_held.insert(path);
                m_changed.wait(lock, stop, [this] { return m_released; });
                m_held.erase(path);
            });
    }
    // Called once every prefetcher has gone: their workers are joined then.
    ~PackingHolds() { ArchivePrefetcher::setPackingSeam({}); }

    // Waits until that many packings are held.
    bool waitForHeld(int count)
    {
        return QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(m_mutex);
                return int(m_held.size()) == count;
            },
            60000);
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::set<QString> m_held;
    bool m_released = false;
};

// An archive is used only for the very file that was packed: a file written
// while it was packed, or since, is packed again by the caller. Each packing
// is held at the point where the file changes.
TEST(ArchivePrefetcherTest, AFileChangedWhileOrSinceItWasPackedGetsNoArchive)
{
    const struct {
        const char *what;
        ArchivePrefetcher::PackingPoint point;
    } cases[] = {
        {"while it was packed", ArchivePrefetcher::PackingPoint::Slice},
        {"since it was packed", ArchivePrefetcher::PackingPoint::Packed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
        const QString a = writeFile(dir.filePath(u"a.txt"_s), "old content", date);
        const QString b = writeFile(dir.filePath(u"b.txt"_s), "kept content", date);
        PackingHolds holds(c.point);
        {
            ArchivePrefetcher prefetcher(Password, 9);
            prefetcher.prefetch(a);
            prefetcher.prefetch(b);
            ASSERT_TRUE(holds.waitForHeld(std::min(prefetcher.workerCount(), 2)));
            writeFile(a, "new content", date.addSecs(30));
            holds.release();
            const std::optional<Handed> changed = take(prefetcher, a);
            ASSERT_TRUE(changed);
            EXPECT_TRUE(changed->archive.isEmpty());
            const std::optional<Handed> unchanged = take(prefetcher, b);
            ASSERT_TRUE(unchanged);
            EXPECT_EQ(unpacked(unchanged->archive), "kept content") << "the file left alone keeps its archive";
        }
    }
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

// Packings that end after their file was discarded or the prefetcher
// stopped leave no archive: every worker is held with a finished archive
// while the files are discarded and the prefetcher stops.
TEST(ArchivePrefetcherTest, DiscardedAndStoppedFilesLeaveNoArchiveBehind)
{
    QTemporaryDir dir;
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    QStringList files{writeFile(dir.filePath(u"f0.bin"_s), QByteArray(200000, 'a'), date)};
    QString folder;
    PackingHolds holds(ArchivePrefetcher::PackingPoint::Packed, files[0]);
    {
        ArchivePrefetcher prefetcher(Password, 9);
        const int workers = prefetcher.workerCount();
        // One file handed over, one per worker held packed, one still queued.
        for (int i = 1; i < workers + 2; ++i) {
            files.append(writeFile(dir.filePath(u"f%1.bin"_s.arg(i)), QByteArray(200000, char('a' + i)), date));
        }
        for (const QString &file : files) {
            prefetcher.prefetch(file);
        }
        const std::optional<Handed> first = take(prefetcher, files[0]);
        ASSERT_TRUE(first && !first->archive.isEmpty());
        folder = QFileInfo(first->archive).path();
        QFile::remove(first->archive);
        ASSERT_TRUE(holds.waitForHeld(workers));
        ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), workers) << "the held packings are complete";

        prefetcher.discard(files[1]);
        prefetcher.stop();
        EXPECT_EQ(prefetcher.pendingCount(), 0);
        // The stops let the held workers go; their results are thrown away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(folder).entryList(QDir::Files).isEmpty(); }, 60000))
            << qPrintable(QDir(folder).entryList(QDir::Files).join(u' '));
        ASSERT_TRUE(holds.waitForHeld(0));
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
