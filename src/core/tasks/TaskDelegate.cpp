/*
 * Destroying a delegate clears it from each living task that still points at it.
 */
#include "TaskDelegate.h"

#include "Task.h"

TaskDelegate::~TaskDelegate()
{
    for (const QPointer<Task> &task : std::as_const(m_delegatingTasks)) {
        // Skips destroyed tasks and leaves tasks that have since taken another delegate.
        if (task && task->m_delegate == this) {
            task->m_delegate = nullptr;
        }
    }
}
