#include "SharedFileLock.h"

#include "platform/ApplicationAdditions.h"
#include "platform/Localization.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One flock per process, however many holders nest.
struct ProcessLock {
    std::recursive_mutex mutex;
    int depth = 0;
    int descriptor = -1;
};

ProcessLock &processLock()
{
    static ProcessLock lock;
    return lock;
}

int lockedDescriptor(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Without a lock file the change is made anyway, as before locking
        // existed: losing it would be worse than a race.
        std::fprintf(stderr, "%s\n", qUtf8Printable(localized("Could not open the lock file %1.").arg(path)));
        return -1;
    }
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    unsigned long pause = 1;
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(localized("Could not lock the file %1.").arg(path)));
            return descriptor;
        }
        if (!told && waited.elapsed() >= SharedFileLock::PatienceMilliseconds) {
            std::fprintf(stderr, "%s\n",
                         qUtf8Printable(localized("Waiting for another program to finish changing the shared files "
                                                  "(lock %1).")
                                            .arg(path)));
            std::fflush(stderr);
            told = true;
        }
        // Polled, so that the waiting can be told; short at first, since
        // holders keep the lock for a read and a write only.
        QThread::msleep(pause);
        pause = std::min(pause * 2, 50ul);
    }
    return descriptor;
}

} // namespace

SharedFileLock::SharedFileLock()
{
    ProcessLock &lock = processLock();
    lock.mutex.lock();
    if (lock.depth++ == 0) {
        const QString path = lockFile();
        lock.descriptor = path.isEmpty() ? -1 : lockedDescriptor(path);
    }
}

SharedFileLock::~SharedFileLock()
{
    ProcessLock &lock = processLock();
    if (--lock.depth == 0 && lock.descriptor >= 0) {
        // Closing the only descriptor of the file releases the flock.
        ::close(lock.descriptor);
        lock.descriptor = -1;
    }
    lock.mutex.unlock();
}

QString SharedFileLock::lockFile()
{
    const QString support = ApplicationAdditions::supportDirectory();
    return support.isEmpty() ? QString() : support + QStringLiteral("/stores.lock");
}
