#pragma once

#include <QThread>

#include <memory>

// A thread whose owner stops it: quits its event loop and waits for it before deleting it.
struct QuitAndWaitThread {
    void operator()(QThread *thread) const
    {
        thread->quit();
        thread->wait();
        delete thread;
    }
};
using WorkerThread = std::unique_ptr<QThread, QuitAndWaitThread>;
