#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
#include "tasks/Task.h"

// One tile of the task list: the task's name, its schedule, its next run and
// the outcome of its last run with its state image. Mouse events go through to
// the list, which selects the tile and opens the editor on a double click.
class TaskView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskView(Task *task, QWidget *parent = nullptr);

    Task *task() const { return m_task; }
    // Selected tiles draw their texts in the highlight's colour.
    void setSelected(bool selected);
    // Shows what the task holds now.
    void updateFields();

    // The texts of the tile, for the tile and its tests.
    static QString scheduleText(const Task &task);
    static QString nextRunText(const Task &task);
    static QString lastRunText(const Task &task);

private:
    QPointer<Task> m_task;
    QLabel *m_stateImage = nullptr;
    QLabel *m_nameField = nullptr;
    QLabel *m_scheduleField = nullptr;
    QLabel *m_nextRunField = nullptr;
    QLabel *m_lastRunField = nullptr;
};
