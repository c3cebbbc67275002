#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// A function a test sets to hold or watch work at a chosen point, read from
// any thread; while none is set, a read costs one atomic load.
template <typename Signature>
class Seam
{
public:
    void set(std::function<Signature> function)
    {
        const std::lock_guard lock(m_mutex);
        m_function = std::move(function);
        m_set = bool(m_function);
    }

    // A copy: the caller may run it while a test sets another one.
    std::function<Signature> get() const
    {
        if (!m_set) {
            return {};
        }
        const std::lock_guard lock(m_mutex);
        return m_function;
    }

private:
    mutable std::mutex m_mutex;
    std::function<Signature> m_function;
    std::atomic_bool m_set = false;
};
