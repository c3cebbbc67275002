// Loads arbitrary bytes as a log file, walks the tree as the log window and
// the report do, writes to it and saves it: nothing may crash, and what we
// save must always read back.
#include "logs/Log.h"
#include "logs/LogAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void walk(const LogElement &node)
{
    LogAdditions::displayName(node);
    if (node.name() == QLatin1String("execution")) {
        LogAdditions::report(node);
        LogAdditions::addDetailLine(node, QStringLiteral("fuzz \u0416 & <line>"));
    }
    LogAdditions::isLeaf(node);
    for (const LogElement &child : node.children()) {
        walk(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Memory-backed when possible: every save syncs its file to disk.
    static QTemporaryDir folder(
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/norvi-log-fuzz-XXXXXX"));
    const QString path = folder.path() + QStringLiteral("/05-2011.xml");
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".corrupt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            abort();
        }
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const std::shared_ptr<Log> log = Log::withPath(path);
    const bool loaded = !log->rootElement().isNull();
    // A file is either taken or kept aside, never lost.
    if (loaded == QFileInfo::exists(path + QStringLiteral(".corrupt"))) {
        abort();
    }
    walk(log->rootElement());
    LogAdditions::addDetailLine(log->createRestore(), QStringLiteral("fuzz"));
    if (!log->save()) {
        abort();
    }
    // What we wrote must read back.
    if (Log::withPath(path)->rootElement().isNull()) {
        abort();
    }
    return 0;
}
