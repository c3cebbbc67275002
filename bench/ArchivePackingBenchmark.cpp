// Packs and unpacks one large file at several levels and prints the speed and
// the peak memory of the process, which must not grow with the file size.
//
//   bench_archives [size in MiB, default 1024] [folder, default the system's temp folder]

#include "archives/FileManagerAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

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

struct Measure {
    QElapsedTimer timer;
    qint64 processorStart = 0;
    void start()
    {
        processorStart = processorMilliseconds();
        timer.start();
    }
};

double megabytesPerSecond(qint64 bytes, qint64 milliseconds)
{
    return milliseconds ? double(bytes) / 1e3 / double(milliseconds) : 0.0;
}

void report(const char *what, qint64 bytes, const Measure &measure, qint64 archiveBytes)
{
    std::printf("%-26s %7.1f MB/s wall %7.1f MB/s processor  archive %5.1f%%  peak memory %ld MiB\n", what,
                megabytesPerSecond(bytes, measure.timer.elapsed()),
                megabytesPerSecond(bytes, processorMilliseconds() - measure.processorStart),
                100.0 * double(archiveBytes) / double(bytes), peakMemoryMiB());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qint64 mebibytes = arguments.size() > 1 ? arguments.at(1).toLongLong() : 1024;
    QTemporaryDir folder(arguments.size() > 2 ? arguments.at(2) + QStringLiteral("/bench-XXXXXX")
                                              : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString sample = folder.filePath(QStringLiteral("sample.bin"));
    const QString archive = folder.filePath(QStringLiteral("sample.zip"));
    if (mebibytes <= 0 || !folder.isValid() || !writeSample(sample, mebibytes)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }
    const qint64 bytes = mebibytes * 1024 * 1024;
    std::printf("sample: %lld MiB, peak memory after writing it %ld MiB\n", static_cast<long long>(mebibytes),
                peakMemoryMiB());

    Measure timer;
    for (int level : {0, 1, 6, 9}) {
        timer.start();
        if (!FileManagerAdditions::stuffFileAtPath(sample, QStringLiteral("4711"), level, archive)) {
            std::fprintf(stderr, "packing failed at level %d\n", level);
            return 1;
        }
        const QByteArray label = "pack AES-256 level " + QByteArray::number(level);
        report(label.constData(), bytes, timer, QFileInfo(archive).size());
    }

    const QString restore = folder.filePath(QStringLiteral("restore"));
    QDir().mkpath(restore);
    timer.start();
    if (!FileManagerAdditions::unstuffFileAtPath(archive, QStringLiteral("4711"), restore)) {
        std::fprintf(stderr, "unpacking failed\n");
        return 1;
    }
    report("unpack AES-256 level 9", bytes, timer, QFileInfo(archive).size());
    if (QFileInfo(restore + QStringLiteral("/sample.bin")).size() != bytes) {
        std::fprintf(stderr, "the unpacked file has the wrong size\n");
        return 1;
    }
    QFile::remove(restore + QStringLiteral("/sample.bin"));

    QFile::remove(archive);
    timer.start();
    if (!FileManagerAdditions::zipFileAtPath(sample, QStringLiteral("4711"), 6, archive)) {
        std::fprintf(stderr, "the zip tool failed\n");
        return 1;
    }
    report("zip tool ZipCrypto level 6", bytes, timer, QFileInfo(archive).size());
    return 0;
}
