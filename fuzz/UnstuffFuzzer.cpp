// Unpacks arbitrary bytes as a zip archive into a fresh folder and checks that
// nothing was written beside it.

#include "archives/FileManagerAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Made and removed for every input, so that no run leaves anything behind.
    const QString scratch = QDir::tempPath() + QStringLiteral("/norvi-fuzz-%1").arg(QCoreApplication::applicationPid());
    const QString archive = scratch + QStringLiteral("/archive.zip");
    const QString destination = scratch + QStringLiteral("/destination");
    QDir().mkpath(destination);

    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::abort();
    }
    file.close();

    FileManagerAdditions::unstuffFileAtPath(archive, QStringLiteral("4711"), destination);

    const QStringList beside =
        QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("archive.zip"), QStringLiteral("destination")}) {
        std::fprintf(stderr, "written outside the destination: %s\n", qPrintable(beside.join(QLatin1Char(' '))));
        std::abort();
    }
    QDir(scratch).removeRecursively();
    return 0;
}
