/*
 * Keeps a duplicate of the worker's socket and a sticky interrupted flag under one mutex;
 * interrupt() sets the flag and shuts the duplicate down, and watch() applies a flag that was
 * already set as soon as a socket is given.
 */
#include "SocketInterrupter.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

SocketInterrupter::~SocketInterrupter()
{
    forget();
}

void SocketInterrupter::watch(int socket)
{
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    // Shutting the duplicate down ends the connection it shares with the worker's descriptor,
    // while closing the duplicate leaves that descriptor open.
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_interrupted && m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

void SocketInterrupter::forget()
{
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void SocketInterrupter::reset()
{
    const std::lock_guard lock(m_mutex);
    m_interrupted = false;
}

void SocketInterrupter::interrupt()
{
    const std::lock_guard lock(m_mutex);
    m_interrupted = true;
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

bool SocketInterrupter::isInterrupted() const
{
    const std::lock_guard lock(m_mutex);
    return m_interrupted;
}
