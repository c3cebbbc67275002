/*
 * Implements the self-pipe pattern. The C signal handler writes each signal number as one byte
 * into a process-wide pipe. A QSocketNotifier on the read end calls readSignals on the event loop,
 * and readSignals emits activated once for each byte. The pipe is a file-scope global, so a second
 * instance returns early and stays without a notifier.
 */
#include "UnixSignalNotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end and write end of the pipe; -1 while no notifier exists.
int signalPipe[2] = {-1, -1};

extern "C" void writeSignalNumber(int signalNumber)
{
    // The handler can interrupt any code, so the errno that write may change is put back before
    // returning.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the signal: plenty of the same are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignalNotifier::UnixSignalNotifier(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent), m_signalNumbers(signalNumbers)
{
    if (signalPipe[0] != -1) {
        qWarning("UnixSignalNotifier: there is one already");
        return;
    }
    // O_NONBLOCK lets the handler's write fail instead of blocking, and lets the drain loop stop
    // on an empty pipe. O_CLOEXEC keeps both ends out of executed child programs.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("UnixSignalNotifier: no pipe for the signals");
        // The descriptors are reset so that a later instance can try again.
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : std::as_const(m_signalNumbers)) {
        if (::sigaction(number, &action, nullptr) != 0) {
            qWarning("UnixSignalNotifier: cannot handle signal %d", number);
        }
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalNotifier::readSignals);
}

UnixSignalNotifier::~UnixSignalNotifier()
{
    // An instance whose setup returned early owns no pipe, so it must leave the pipe of the
    // working instance open.
    if (!m_notifier) {
        return;
    }
    for (const int number : std::as_const(m_signalNumbers)) {
        ::signal(number, SIG_DFL);
    }
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // The default handlers were restored before the close, so no handler writes to a closed
    // descriptor; the reset lets a new instance be created.
    signalPipe[0] = signalPipe[1] = -1;
}

void UnixSignalNotifier::readSignals()
{
    unsigned char byte = 0;
    // Drains every pending byte, so two signals that arrived before the event loop ran emit
    // activated twice.
    while (::read(signalPipe[0], &byte, 1) == 1) {
        Q_EMIT activated(byte);
    }
}
