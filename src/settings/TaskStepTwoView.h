#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
#include "tasks/Task.h"

// The second step of the task editor: the task's name, schedule and options,
// each control writing into the edited task as soon as it changes.
class TaskStepTwoView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskStepTwoView(QWidget *parent = nullptr);

    // Shows the task and edits it from now on (not owned). The day cells
    // show the task's days only when its period uses them.
    void setTask(Task *task);

    // The tags (1 Monday to 7 Sunday; 1 to 31) of the selected day cells, ascending.
    QList<int> selectedWeekDays() const;
    QList<int> selectedMonthDays() const;
    // Controls show the task's values.
    void updateFields();

    QPushButton *backButton() const { return m_backButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QCheckBox *syncButton() const { return m_syncTaskAfterBackupButton; }
    QComboBox *periodField() const { return m_periodField; }
    QLineEdit *fileExtensionsExcludedField() const { return m_fileExtensionsExcludedField; }
    QAbstractButton *weekDayCell(int tag) const { return m_weekDayCells.value(tag - 1); }
    QAbstractButton *monthDayCell(int tag) const { return m_monthDayCells.value(tag - 1); }

Q_SIGNALS:
    // The user has just turned the synchronisation option on or off.
    void synchronizationModeChanged(bool on);

private:
    void updateEnabledStates();
    void clearDays();

    QPointer<Task> m_task;
    bool m_updating = false;

    QLineEdit *m_nameField = nullptr;
    QComboBox *m_periodField = nullptr;
    QTimeEdit *m_executionHourField = nullptr;
    QWidget *m_weekDaysMatrix = nullptr;
    QWidget *m_monthDaysMatrix = nullptr;
    QList<QAbstractButton *> m_weekDayCells;
    QList<QAbstractButton *> m_monthDayCells;
    QCheckBox *m_stopTaskButton = nullptr;
    QTimeEdit *m_stopTaskAtTimeField = nullptr;
    QCheckBox *m_activateVersioningButton = nullptr;
    QSpinBox *m_numberOfVersionsField = nullptr;
    QCheckBox *m_syncTaskAfterBackupButton = nullptr;
    QSpinBox *m_numberOfDaysField = nullptr;
    QCheckBox *m_excludeFileExtensionsButton = nullptr;
    QLineEdit *m_fileExtensionsExcludedField = nullptr;
    QCheckBox *m_shutdownComputerButton = nullptr;
    QCheckBox *m_launchTaskAtStartButton = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};
