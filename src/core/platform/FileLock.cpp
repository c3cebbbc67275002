/*
 * Implements FileLock in two layers. A recursive mutex orders holders inside the process, and a
 * depth count means only the outermost lock() or tryLock() opens and flocks the file, while only
 * the last unlock() closes it. The mutex is locked once per call and unlocked once per unlock(),
 * so every lock() and every successful tryLock() needs exactly one unlock(). lock() reports open
 * and lock failures on stderr and still returns as if it held the lock.
 */
#include "FileLock.h"

#include "platform/ApplicationAdditions.h"
#include "platform/Localization.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

void tell(const QString &text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

} // namespace

FileLock::FileLock(const QString &path) : FileLock([path] { return path; }) {}

FileLock::FileLock(std::function<QString()> path) : m_path(std::move(path)) {}

FileLock::~FileLock()
{
    // Drops every nesting level, closing the descriptor when the count reaches zero.
    while (m_depth > 0) {
        unlock();
    }
}

FileLock &FileLock::stores()
{
    // Never destroyed: a store may still save while the program's statics go.
    static auto *lock = new FileLock([] {
        const QString support = ApplicationAdditions::supportDirectory();
        return support.isEmpty() ? QString() : support + QStringLiteral("/stores.lock");
    });
    return *lock;
}

int FileLock::openFile() const
{
    const QString path = m_path();
    if (path.isEmpty()) {
        return -1;
    }
    QDir().mkpath(QFileInfo(path).path());
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

void FileLock::lock()
{
    m_mutex.lock();
    // A nested call only counts a level; the descriptor taken by the outermost call already holds
    // the flock.
    if (m_depth++ > 0) {
        return;
    }
    const int descriptor = openFile();
    // Even without a descriptor, m_depth counts this holder, so unlock() stays balanced and the
    // mutex still guards the process. An empty path, meaning no support folder, returns without a
    // message.
    if (descriptor < 0) {
        if (!m_path().isEmpty()) {
            tell(localized("Could not open the lock file %1.").arg(m_path()));
        }
        return;
    }
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    unsigned long pause = 1;
    // Non-blocking so the wait can be timed. EWOULDBLOCK and EINTR retry; any other error gives
    // up, with the mutex held and isLocked() false.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            tell(localized("Could not lock the file %1.").arg(m_path()));
            ::close(descriptor);
            return;
        }
        if (!told && waited.elapsed() >= PatienceMilliseconds) {
            tell(localized("Waiting for another program to finish changing the shared files (lock %1).")
                     .arg(m_path()));
            told = true;
        }
        // Polled, so that the waiting can be told; short at first, since
        // holders mostly keep the lock for a read and a write only.
        QThread::msleep(pause);
        // Pauses run 1, 2, 4, 8, 16, 32 ms (63 ms in all), then stay at 50 ms, so the 3000 ms
        // notice comes after about 65 polls.
        pause = std::min(pause * 2, 50ul);
    }
    m_descriptor = descriptor;
}

bool FileLock::tryLock()
{
    if (!m_mutex.try_lock()) {
        return false;
    }
    if (m_depth > 0) {
        ++m_depth;
        return true;
    }
    const int descriptor = openFile();
    // Unlike lock(), an unopenable file is a failure here, and the mutex is released so the caller
    // holds nothing.
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        m_mutex.unlock();
        return false;
    }
    m_descriptor = descriptor;
    m_depth = 1;
    return true;
}

void FileLock::unlock()
{
    if (--m_depth == 0 && m_descriptor >= 0) {
        // Closing the only descriptor of the file releases the flock.
        ::close(std::exchange(m_descriptor, -1));
    }
    m_mutex.unlock();
}
