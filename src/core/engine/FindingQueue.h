#pragma once

#include "engine/AnalysisWalk.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>

// The findings of a walk on their way from its thread to the run's. Only so
// many wait at a time: a walk that runs ahead of the run, or goes on while
// the run connects, waits for room rather than holding the findings of the
// whole tree.
class FindingQueue
{
public:
    explicit FindingQueue(std::size_t capacity) : m_capacity(capacity) {}

    // On the walk's thread: waits for room, or until a stop, which drops the
    // finding. True when it is the only one waiting: the run is to be told.
    bool push(const AnalysisWalk::Finding &finding, const std::stop_token &stop);
    // On the run's thread: every finding waiting, in the order found.
    std::deque<AnalysisWalk::Finding> takeAll();

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable_any m_room;
    std::deque<AnalysisWalk::Finding> m_findings;
};
