#pragma once

#include <QList>
#include <QPointer>

class Task;

// Told when a run of a task has ended, after its results were recorded. A task
// never owns its delegate; a delegate that goes away first clears itself from
// the tasks that still point at it, so no task calls into a dead delegate.
class TaskDelegate
{
public:
    TaskDelegate() = default;
    TaskDelegate(const TaskDelegate &) = delete;
    TaskDelegate &operator=(const TaskDelegate &) = delete;
    virtual ~TaskDelegate();

    virtual void taskDidEnd(Task *task) { Q_UNUSED(task); }

private:
    friend class Task;
    QList<QPointer<Task>> m_delegatingTasks;
};
