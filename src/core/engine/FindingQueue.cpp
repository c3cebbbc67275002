#include "engine/FindingQueue.h"

bool FindingQueue::push(const AnalysisWalk::Finding &finding, const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    if (!m_room.wait(lock, stop, [this] { return m_findings.size() < m_capacity; })) {
        return false;
    }
    m_findings.push_back(finding);
    return m_findings.size() == 1;
}

std::deque<AnalysisWalk::Finding> FindingQueue::takeAll()
{
    std::deque<AnalysisWalk::Finding> taken;
    {
        const std::lock_guard lock(m_mutex);
        taken.swap(m_findings);
    }
    m_room.notify_all();
    return taken;
}
