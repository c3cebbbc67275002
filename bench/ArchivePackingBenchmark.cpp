// Packs one file of half text and half random bytes at several levels with
// the product's packer, with libzip's own writer (what the product used
// before) and with 7-Zip, and prints the speeds, their ratios and the peak
// memory of the process, which must not grow with the file size. It also
// checks that libzip reads the product's archive back to the same bytes as
// its own.
//
//   bench_archives [size in MiB, default 200] [folder, default the system's temp folder] [runs, default 3]

#include "archives/FileManagerAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <zip.h>

namespace {

const QString Password = QStringLiteral("4711");

// Half text, half random bytes, as a typical mix of documents and media.
bool writeSample(const QString &path, qint64 mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray text;
    while (text.size() < 1024 * 1024) {
        text += "Quarterly figures, meeting notes and the odd recipe; nothing compresses like prose. ";
    }
    text.truncate(1024 * 1024);
    QByteArray random(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qint64 i = 0; i < mebibytes; ++i) {
        if (i % 2) {
            generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        }
        if (file.write(i % 2 ? random : text) != 1024 * 1024) {
            return false;
        }
    }
    return true;
}

long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Processor time of this process and its finished children, in milliseconds:
// on a shared machine it says more than the wall clock.
qint64 processorMilliseconds()
{
    qint64 total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }
    return total;
}

double megabytesPerSecond(qint64 bytes, qint64 milliseconds)
{
    return double(bytes) / 1e3 / double(std::max<qint64>(milliseconds, 1));
}

struct Speed {
    double wall = 0;
    double processor = 0;
};

// Runs the work a few times, prints its best figures and returns them: on a
// shared machine the best run is the one least disturbed. Exits when it fails.
int runs = 3;

Speed measure(const QByteArray &label, qint64 bytes, const QString &archive, const std::function<bool()> &work,
              int times = runs)
{
    Speed best;
    for (int run = 0; run < times; ++run) {
        const qint64 processorStart = processorMilliseconds();
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "%s failed\n", label.constData());
            std::exit(1);
        }
        best.wall = std::max(best.wall, megabytesPerSecond(bytes, timer.elapsed()));
        best.processor = std::max(best.processor, megabytesPerSecond(bytes, processorMilliseconds() - processorStart));
    }
    std::printf("%-30s %7.1f MB/s wall %7.1f MB/s processor  archive %5.1f%%  peak memory %ld MiB\n", label.constData(),
                best.wall, best.processor, 100.0 * double(QFileInfo(archive).size()) / double(bytes), peakMemoryMiB());
    std::fflush(stdout);
    return best;
}

void printRatio(const char *what, const Speed &fast, const Speed &slow)
{
    std::printf("  %-28s %5.2fx wall %5.2fx processor\n", what, fast.wall / slow.wall, fast.processor / slow.processor);
    std::fflush(stdout);
}

// How the product packed before: libzip's writer, which encrypts one AES block per call.
bool packWithLibzip(const QString &source, int level, const QString &toPath)
{
    QFile::remove(toPath);
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(toPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        return false;
    }
    zip_source_t *file = zip_source_file(archive, QFile::encodeName(source).constData(), 0, 0);
    const zip_int64_t index =
        file ? zip_file_add(archive, QFile::encodeName(QFileInfo(source).fileName()).constData(), file, 0) : -1;
    if (index < 0) {
        zip_source_free(file);
        zip_discard(archive);
        return false;
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 zip_uint32_t(level)) != 0 ||
        zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, Password.toUtf8().constData()) != 0) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

bool packWith7zip(const QString &source, int level, const QString &toPath)
{
    QFile::remove(toPath);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("7z"),
                  {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                   QStringLiteral("-mx=%1").arg(level), QStringLiteral("-p") + Password, toPath, source});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first entry's data, decrypted and inflated by libzip, read in slices.
class EntryContent
{
public:
    explicit EntryContent(const QString &path)
    {
        int error = 0;
        m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (m_archive && zip_set_default_password(m_archive, Password.toUtf8().constData()) == 0) {
            m_file = zip_fopen_index(m_archive, 0, 0);
        }
    }
    ~EntryContent()
    {
        if (m_file) {
            zip_fclose(m_file);
        }
        if (m_archive) {
            zip_discard(m_archive);
        }
    }
    // An empty slice at the end; none on a read error.
    std::optional<QByteArray> next()
    {
        QByteArray slice(1024 * 1024, Qt::Uninitialized);
        const zip_int64_t read = m_file ? zip_fread(m_file, slice.data(), zip_uint64_t(slice.size())) : -1;
        if (read < 0) {
            return std::nullopt;
        }
        slice.truncate(qsizetype(read));
        return slice;
    }

private:
    zip_t *m_archive = nullptr;
    zip_file_t *m_file = nullptr;
};

bool sameContent(const QString &first, const QString &second)
{
    EntryContent a(first);
    EntryContent b(second);
    for (;;) {
        const std::optional<QByteArray> sliceA = a.next();
        const std::optional<QByteArray> sliceB = b.next();
        if (!sliceA || !sliceB || *sliceA != *sliceB) {
            return false;
        }
        if (sliceA->isEmpty()) {
            return true;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qint64 mebibytes = arguments.size() > 1 ? arguments.at(1).toLongLong() : 200;
    runs = arguments.size() > 3 ? std::max(arguments.at(3).toInt(), 1) : runs;
    QTemporaryDir folder(arguments.size() > 2 ? arguments.at(2) + QStringLiteral("/bench-XXXXXX")
                                              : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString sample = folder.filePath(QStringLiteral("sample.bin"));
    const QString archive = folder.filePath(QStringLiteral("sample.zip"));
    const QString reference = folder.filePath(QStringLiteral("reference.zip"));
    if (mebibytes <= 0 || !folder.isValid() || !writeSample(sample, mebibytes)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }
    const qint64 bytes = mebibytes * 1024 * 1024;
    std::printf("sample: %lld MiB, peak memory after writing it %ld MiB\n", static_cast<long long>(mebibytes),
                peakMemoryMiB());

    QMap<int, Speed> packedAt;
    for (int level : {0, 1, 6, 9}) {
        const QByteArray suffix = " level " + QByteArray::number(level);
        const Speed packed = measure("pack AES-256" + suffix, bytes, archive, [&] {
            return FileManagerAdditions::stuffFileAtPath(sample, Password, level, archive);
        });
        const Speed libzip = measure("libzip AES-256" + suffix, bytes, reference,
                                     [&] { return packWithLibzip(sample, level, reference); });
        printRatio("packer / libzip", packed, libzip);
        std::printf("  unpacks to the same bytes as libzip's: %s\n", sameContent(archive, reference) ? "yes" : "NO");
        packedAt.insert(level, packed);
    }
    // 7-Zip's level 9 runs its own, much slower deflate; level 0 compares the encryption alone.
    for (int level : {0, 9}) {
        const QByteArray label = "7z a -tzip -mem=AES256 -mx=" + QByteArray::number(level);
        // A run at -mx=9 takes about a minute: once is enough.
        const Speed sevenZip = measure(
            label, bytes, reference, [&] { return packWith7zip(sample, level, reference); }, level ? 1 : runs);
        printRatio(level ? "packer level 9 / 7z -mx=9" : "packer level 0 / 7z -mx=0", packedAt.value(level), sevenZip);
    }

    const QString restore = folder.filePath(QStringLiteral("restore"));
    QDir().mkpath(restore);
    measure("unpack AES-256 level 9", bytes, archive,
            [&] { return FileManagerAdditions::unstuffFileAtPath(archive, Password, restore); });
    if (QFileInfo(restore + QStringLiteral("/sample.bin")).size() != bytes) {
        std::fprintf(stderr, "the unpacked file has the wrong size\n");
        return 1;
    }
    QFile::remove(restore + QStringLiteral("/sample.bin"));

    measure("zip tool ZipCrypto level 6", bytes, archive, [&] {
        // The tool would add to the archive of the run before.
        QFile::remove(archive);
        return FileManagerAdditions::zipFileAtPath(sample, Password, 6, archive);
    });
    return 0;
}
