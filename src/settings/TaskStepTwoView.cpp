/*
 * Builds the second page of the task editor, with schedule and options, and keeps it in step with
 * a Task. setTask stores the task, and updateFields copies each task value into the controls while
 * m_updating is set, so the controls' value-change handlers do not write those values back. As the
 * user edits, each control's handler writes one value to the task. Day cells carry their number in
 * a "tag" property, which selectedWeekDays and selectedMonthDays read back; no handler here writes
 * the chosen days to the task. updateEnabledStates shows or enables controls from the task's
 * current values and runs after each change that affects them.
 */
#include "TaskStepTwoView.h"

#include "platform/Localization.h"
#include "tasks/Task.h"
#include "transformers/ArrayToValuesTransformer.h"
#include "transformers/PeriodTransformer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A time of day kept the way the schedule reads it: today's date at that
// local time.
QDateTime dateWithTime(const QTime &time)
{
    // For example, 09:30 local time in a UTC+2 zone becomes today at 07:30 UTC; updateFields turns
    // the value back with toLocalTime.
    return QDateTime(QDate::currentDate(), time).toUTC();
}

QToolButton *dayCell(const QString &text, int tag, QWidget *parent)
{
    auto *cell = new QToolButton(parent);
    cell->setText(text);
    cell->setCheckable(true);
    // The day number is kept both as the "tag" property, read by selectedTags, and in the object
    // name, so day 3 is "day3".
    cell->setProperty("tag", tag);
    cell->setObjectName(QStringLiteral("day%1").arg(tag));
    cell->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return cell;
}

QList<int> selectedTags(const QList<QAbstractButton *> &cells)
{
    // Tags come back in the order of the cells, which is day order because the cells are appended
    // in that order.
    QList<int> tags;
    for (const QAbstractButton *cell : cells) {
        if (cell->isChecked()) {
            tags.append(cell->property("tag").toInt());
        }
    }
    return tags;
}

// A check box followed by the control it turns on, and a word after it.
QHBoxLayout *optionRow(QCheckBox *button, QWidget *control, const QString &after = QString())
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(button);
    row->addWidget(control);
    if (!after.isEmpty()) {
        // The label shares the control's parent, so it lives in the same group box.
        row->addWidget(new QLabel(after, control->parentWidget()));
    }
    row->addStretch();
    return row;
}

} // namespace

TaskStepTwoView::TaskStepTwoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepTwoView"));

    auto *scheduleBox = new QGroupBox(localized("Schedule"), this);
    m_nameField = new QLineEdit(scheduleBox);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
        if (m_task && !m_updating) {
            QString name = m_nameField->text();
            // The name is passed to validateName before it is stored, and the field is then reset
            // to the stored name so it shows the same text the task keeps.
            m_task->validateName(name);
            m_task->setName(name);
            m_nameField->setText(name);
        }
    });
    m_periodField = new QComboBox(scheduleBox);
    m_periodField->setObjectName(QStringLiteral("periodField"));
    for (int period = 1; period <= 4; ++period) {
        // Item data is the period number from 1 to 4, and its text comes from PeriodTransformer;
        // updateFields finds the item by this data.
        m_periodField->addItem(PeriodTransformer::transformedValue(period).toString(), period);
    }
    connect(m_periodField, &QComboBox::currentIndexChanged, this, [this] {
        if (m_task && !m_updating) {
            m_task->setPeriod(m_periodField->currentData().toInt());
            // The days of another period mean nothing for this one.
            clearDays();
            updateEnabledStates();
        }
    });
    m_executionHourField = new QTimeEdit(scheduleBox);
    m_executionHourField->setObjectName(QStringLiteral("executionHourField"));
    m_executionHourField->setDisplayFormat(QStringLiteral("HH:mm"));
    connect(m_executionHourField, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        if (m_task && !m_updating) {
            m_task->setExecutionHour(dateWithTime(time));
        }
    });
    auto *whenRow = new QHBoxLayout;
    whenRow->addWidget(m_periodField);
    whenRow->addWidget(new QLabel(localized("at"), scheduleBox));
    whenRow->addWidget(m_executionHourField);
    whenRow->addStretch();

    m_weekDaysMatrix = new QWidget(scheduleBox);
    auto *weekDays = m_weekDaysMatrix;
    weekDays->setObjectName(QStringLiteral("weekDaysMatrix"));
    auto *weekLayout = new QHBoxLayout(weekDays);
    weekLayout->setContentsMargins(0, 0, 0, 0);
    weekLayout->setSpacing(2);
    for (int day = 1; day <= 7; ++day) {
        // QLocale numbers days from 1 for Monday to 7 for Sunday, so each week cell's tag is that
        // day number.
        QToolButton *cell = dayCell(QLocale().dayName(day, QLocale::ShortFormat), day, weekDays);
        weekLayout->addWidget(cell);
        m_weekDayCells.append(cell);
    }
    m_monthDaysMatrix = new QWidget(scheduleBox);
    auto *monthDays = m_monthDaysMatrix;
    monthDays->setObjectName(QStringLiteral("monthDaysMatrix"));
    auto *monthLayout = new QGridLayout(monthDays);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->setSpacing(2);
    for (int day = 1; day <= 31; ++day) {
        QToolButton *cell = dayCell(QString::number(day), day, monthDays);
        // The grid has eight columns: day 1 sits at row 0, column 0, day 9 at row 1, column 0, and
        // day 31 at row 3, column 6.
        monthLayout->addWidget(cell, (day - 1) / 8, (day - 1) % 8);
        m_monthDayCells.append(cell);
    }

    m_stopTaskButton = new QCheckBox(localized("Stop the backup at"), scheduleBox);
    m_stopTaskButton->setObjectName(QStringLiteral("stopTaskButton"));
    // clicked is emitted only for user clicks, not for setChecked in updateFields, so the
    // check-box handlers need no m_updating test.
    connect(m_stopTaskButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setStopTask(on);
            updateEnabledStates();
        }
    });
    m_stopTaskAtTimeField = new QTimeEdit(scheduleBox);
    m_stopTaskAtTimeField->setObjectName(QStringLiteral("stopTaskAtTimeField"));
    m_stopTaskAtTimeField->setDisplayFormat(QStringLiteral("HH:mm"));
    // The stop time is stored the same way as the execution hour, as today's date at that local
    // time in UTC.
    connect(m_stopTaskAtTimeField, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        if (m_task && !m_updating) {
            m_task->setStopTaskAtTime(dateWithTime(time));
        }
    });

    auto *scheduleForm = new QFormLayout(scheduleBox);
    scheduleForm->addRow(localized("Name:"), m_nameField);
    scheduleForm->addRow(localized("Runs:"), whenRow);
    // Only the days of the period chosen are shown.
    scheduleForm->addRow(QString(), m_weekDaysMatrix);
    scheduleForm->addRow(QString(), m_monthDaysMatrix);
    scheduleForm->addRow(QString(), optionRow(m_stopTaskButton, m_stopTaskAtTimeField));

    auto *optionsBox = new QGroupBox(localized("Options"), this);
    m_activateVersioningButton = new QCheckBox(localized("Keep"), optionsBox);
    m_activateVersioningButton->setObjectName(QStringLiteral("activateVersioningButton"));
    connect(m_activateVersioningButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setActivateVersioning(on);
            updateEnabledStates();
        }
    });
    m_numberOfVersionsField = new QSpinBox(optionsBox);
    m_numberOfVersionsField->setObjectName(QStringLiteral("numberOfVersionsField"));
    // Versions range from 1 to 999, and setValue in updateFields clamps a stored value outside
    // that range.
    m_numberOfVersionsField->setRange(1, 999);
    connect(m_numberOfVersionsField, &QSpinBox::valueChanged, this, [this](int versions) {
        if (m_task && !m_updating) {
            m_task->setNumberOfVersions(versions);
        }
    });
    m_syncTaskAfterBackupButton = new QCheckBox(localized("Delete from the account the files deleted here after"),
                                                optionsBox);
    m_syncTaskAfterBackupButton->setObjectName(QStringLiteral("syncTaskAfterBackupButton"));
    connect(m_syncTaskAfterBackupButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setSyncTaskAfterBackup(on);
            // Only this option is announced outside the view, with the new state.
            Q_EMIT synchronizationModeChanged(on);
        }
    });
    m_numberOfDaysField = new QSpinBox(optionsBox);
    m_numberOfDaysField->setObjectName(QStringLiteral("numberOfDaysField"));
    // Days range from 0 to 3650, and out-of-range stored values are clamped the same way.
    m_numberOfDaysField->setRange(0, 3650);
    connect(m_numberOfDaysField, &QSpinBox::valueChanged, this, [this](int days) {
        if (m_task && !m_updating) {
            m_task->setNumberOfDays(days);
        }
    });
    m_excludeFileExtensionsButton = new QCheckBox(localized("Leave out the extensions"), optionsBox);
    m_excludeFileExtensionsButton->setObjectName(QStringLiteral("excludeFileExtensionsButton"));
    connect(m_excludeFileExtensionsButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setExcludeFileExtensions(on);
            updateEnabledStates();
        }
    });
    m_fileExtensionsExcludedField = new QLineEdit(optionsBox);
    m_fileExtensionsExcludedField->setObjectName(QStringLiteral("fileExtensionsExcludedField"));
    m_fileExtensionsExcludedField->setPlaceholderText(localized("tmp, log, iso"));
    connect(m_fileExtensionsExcludedField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_task && !m_updating) {
            // textChanged fires on every keystroke, so the task's list is parsed again from the
            // whole text each time.
            m_task->setFileExtensionsExcluded(ArrayToValuesTransformer::reverseTransformedValue(text).toStringList());
        }
    });
    m_shutdownComputerButton = new QCheckBox(localized("Shut the computer down after the backup"), optionsBox);
    m_shutdownComputerButton->setObjectName(QStringLiteral("shutdownComputerButton"));
    connect(m_shutdownComputerButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setShutdownComputer(on);
        }
    });
    m_launchTaskAtStartButton = new QCheckBox(localized("Run the backup when the service starts"), optionsBox);
    m_launchTaskAtStartButton->setObjectName(QStringLiteral("launchTaskAtStartButton"));
    connect(m_launchTaskAtStartButton, &QCheckBox::clicked, this, [this](bool on) {
        if (m_task) {
            m_task->setLaunchTaskAtStart(on);
        }
    });
    auto *optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->addLayout(
        optionRow(m_activateVersioningButton, m_numberOfVersionsField, localized("versions of each file")));
    optionsLayout->addLayout(optionRow(m_syncTaskAfterBackupButton, m_numberOfDaysField, localized("days")));
    auto *extensionsRow = new QHBoxLayout;
    extensionsRow->addWidget(m_excludeFileExtensionsButton);
    extensionsRow->addWidget(m_fileExtensionsExcludedField, 1);
    optionsLayout->addLayout(extensionsRow);
    optionsLayout->addWidget(m_shutdownComputerButton);
    optionsLayout->addWidget(m_launchTaskAtStartButton);

    m_backButton = new QPushButton(localized("&Back"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_cancelButton = new QPushButton(localized("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new QPushButton(localized("&Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_backButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(scheduleBox);
    layout->addWidget(optionsBox);
    layout->addStretch();
    layout->addLayout(buttons);
}

void TaskStepTwoView::setTask(Task *task)
{
    // A null task is stored, but updateFields then returns early, so the controls keep their
    // previous values.
    m_task = task;
    updateFields();
}

void TaskStepTwoView::updateFields()
{
    if (!m_task) {
        return;
    }
    // Set before any control changes, so that handlers which test m_updating ignore the signals
    // these setters emit.
    m_updating = true;
    const Task &task = *m_task;
    m_nameField->setText(task.name());
    // findData gives -1 for a period outside 1 to 4, which std::max turns into the first item.
    m_periodField->setCurrentIndex(std::max(0, m_periodField->findData(task.period())));
    m_executionHourField->setTime(task.executionHour().toLocalTime().time());
    // All cells are cleared first, then only the days of the task's own period are checked; a day
    // number with no cell is skipped.
    clearDays();
    if (task.isWeekly()) {
        for (int day : task.weekDays()) {
            if (QAbstractButton *cell = weekDayCell(day)) {
                cell->setChecked(true);
            }
        }
    }
    if (task.isMonthly()) {
        for (int day : task.monthDays()) {
            if (QAbstractButton *cell = monthDayCell(day)) {
                cell->setChecked(true);
            }
        }
    }
    m_stopTaskButton->setChecked(task.stopTask());
    m_stopTaskAtTimeField->setTime(task.stopTaskAtTime().toLocalTime().time());
    m_activateVersioningButton->setChecked(task.activateVersioning());
    m_numberOfVersionsField->setValue(task.numberOfVersions());
    m_syncTaskAfterBackupButton->setChecked(task.syncTaskAfterBackup());
    m_numberOfDaysField->setValue(task.numberOfDays());
    m_excludeFileExtensionsButton->setChecked(task.excludeFileExtensions());
    m_fileExtensionsExcludedField->setText(
        ArrayToValuesTransformer::transformedValue(task.fileExtensionsExcluded()).toString());
    m_shutdownComputerButton->setChecked(task.shutdownComputer());
    m_launchTaskAtStartButton->setChecked(task.launchTaskAtStart());
    // Cleared before updateEnabledStates, which changes only enabled and visible states and writes
    // nothing to the task.
    m_updating = false;
    updateEnabledStates();
}

void TaskStepTwoView::updateEnabledStates()
{
    if (!m_task) {
        return;
    }
    // A manual task has no execution time to edit.
    m_executionHourField->setEnabled(!m_task->isManually());
    m_weekDaysMatrix->setVisible(m_task->isWeekly());
    m_monthDaysMatrix->setVisible(m_task->isMonthly());
    m_stopTaskAtTimeField->setEnabled(m_task->stopTask());
    m_numberOfVersionsField->setEnabled(m_task->activateVersioning());
    m_fileExtensionsExcludedField->setEnabled(m_task->excludeFileExtensions());
}

void TaskStepTwoView::clearDays()
{
    // The two lists are joined into a temporary, so each week and month cell is unchecked in one
    // loop.
    for (QAbstractButton *cell : m_weekDayCells + m_monthDayCells) {
        cell->setChecked(false);
    }
}

QList<int> TaskStepTwoView::selectedWeekDays() const
{
    return selectedTags(m_weekDayCells);
}

QList<int> TaskStepTwoView::selectedMonthDays() const
{
    return selectedTags(m_monthDayCells);
}
