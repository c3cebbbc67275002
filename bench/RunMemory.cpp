/*
 * Runs a BackupRun of a task to its end inside a local event loop, and resets and reads the
 * kernel's peak resident memory of this process through /proc, so a benchmark can reset, run, then
 * read the growth.
 */
#include "RunMemory.h"

#include "engine/BackupRun.h"
#include "tasks/Task.h"

#include <QEventLoop>
#include <QFile>

#include <cstdio>

namespace RunMemory {

bool runTask(Task &task)
{
    BackupRun run(task);
    QEventLoop loop;
    QObject::connect(&run, &BackupRun::taskDidEnd, &loop, &QEventLoop::quit);
    run.startBackup();
    loop.exec();
    // Only the state "OK" counts as success; any other state is printed with the task's error.
    const bool ok = task.state() == QLatin1String("OK");
    if (!ok) {
        std::fprintf(stderr, "the run ended with %s: %s\n", qPrintable(task.state()), qPrintable(task.error()));
    }
    return ok;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // VmHWM is given in kB, so "VmHWM:   204800 kB" gives 200 MiB; a file without that
            // line gives -1.
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

} // namespace RunMemory
