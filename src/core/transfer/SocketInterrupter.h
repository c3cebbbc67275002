#pragma once

#include <mutex>

// Lets the main thread break off blocking network calls of a worker at once: it shuts down
// the worker's socket, which makes every pending and later call on it fail. Holds its own
// duplicate of the socket, so it never touches a descriptor number that was reused.
class SocketInterrupter
{
public:
    SocketInterrupter() = default;
    ~SocketInterrupter();
    SocketInterrupter(const SocketInterrupter &) = delete;
    SocketInterrupter &operator=(const SocketInterrupter &) = delete;

    // Worker: watch this socket (shut down at once if an interruption is pending).
    void watch(int socket);
    // Worker: the socket is about to be closed.
    void forget();
    // Worker, before a new connection: forget earlier interruptions.
    void reset();
    // Main thread.
    void interrupt();
    bool isInterrupted() const;

private:
    mutable std::mutex m_mutex;
    int m_socket = -1;
    bool m_interrupted = false;
};
