/*
 * Builds one tile of the task list from labels in a grid: the state image spans both rows on the
 * left, the name sits over the schedule in the middle, and the next run sits over the last run on
 * the right. The constructor connects the task's dictionaryChanged to updateFields, so the tile
 * redraws itself whenever the task's values change. The static text functions take any task, and
 * updateFields fills the labels from them. setSelected only switches palette roles, so colours
 * follow whatever palette is current.
 */
#include "TaskView.h"

#include "platform/Localization.h"
#include "tasks/Task.h"
#include "transformers/PeriodTransformer.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>

namespace {

// Hours and minutes: the schedule knows no seconds.
QString timeText(const QDateTime &date)
{
    return date.toLocalTime().time().toString(QStringLiteral("HH:mm"));
}

// The locale's short date, a space, then the 24-hour time from timeText, all in local time, e.g. a
// short date followed by " 14:05".
QString dateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ') + timeText(date);
}

} // namespace

TaskView::TaskView(Task *task, QWidget *parent) : QWidget(parent), m_task(task)
{
    // The tile takes no clicks itself, so presses and double clicks reach the list underneath,
    // which selects the row and opens the editor.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stateImage = new QLabel(this);
    m_stateImage->setFixedSize(16, 16);
    m_nameField = new QLabel(this);
    QFont nameFont = m_nameField->font();
    nameFont.setBold(true);
    m_nameField->setFont(nameFont);
    m_scheduleField = new QLabel(this);
    m_nextRunField = new QLabel(this);
    m_lastRunField = new QLabel(this);
    m_nextRunField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lastRunField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(2);
    layout->addWidget(m_stateImage, 0, 0, 2, 1, Qt::AlignVCenter);
    layout->addWidget(m_nameField, 0, 1);
    layout->addWidget(m_scheduleField, 1, 1);
    layout->addWidget(m_nextRunField, 0, 2);
    layout->addWidget(m_lastRunField, 1, 2);
    // Only the middle column stretches, so the name and schedule take the spare width while the
    // run texts keep their natural width on the right.
    layout->setColumnStretch(1, 1);

    connect(task, &Task::dictionaryChanged, this, &TaskView::updateFields);
    // Sets the initial foreground roles, including the dimmed schedule, before the first texts are
    // shown.
    setSelected(false);
    updateFields();
}

void TaskView::setSelected(bool selected)
{
    for (QLabel *field : {m_nameField, m_scheduleField, m_nextRunField, m_lastRunField}) {
        field->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
    }
    // An unselected tile dims its schedule with the placeholder colour; a selected one draws all
    // four texts in the highlighted text colour.
    if (!selected) {
        m_scheduleField->setForegroundRole(QPalette::PlaceholderText);
    }
}

QString TaskView::scheduleText(const Task &task)
{
    const QString period = PeriodTransformer::transformedValue(task.period()).toString();
    // When isManually() is true the text is the period alone; otherwise the hour follows, e.g. the
    // period plus " at 09:30".
    if (task.isManually()) {
        return period;
    }
    return localized("%1 at %2").arg(period, timeText(task.executionHour()));
}

QString TaskView::nextRunText(const Task &task)
{
    const QDateTime next = task.nextBackup();
    // An invalid next date yields an empty string, which leaves the label blank.
    return next.isValid() ? localized("Next: %1").arg(dateText(next)) : QString();
}

QString TaskView::lastRunText(const Task &task)
{
    const QDateTime last = task.lastExecution();
    if (!last.isValid()) {
        return localized("Never run");
    }
    return localized("Last: %1, %2").arg(dateText(last), task.state());
}

void TaskView::updateFields()
{
    // m_task is a QPointer, so once the task is destroyed nothing is read from it.
    if (!m_task) {
        return;
    }
    m_nameField->setText(m_task->name());
    m_scheduleField->setText(scheduleText(*m_task));
    m_nextRunField->setText(nextRunText(*m_task));
    m_lastRunField->setText(lastRunText(*m_task));
    const QString state = m_task->state();
    // No image without a valid last execution or with an empty state; otherwise a green dot when
    // the state equals the localized "OK", and a red dot for any other text.
    if (!m_task->lastExecution().isValid() || state.isEmpty()) {
        m_stateImage->clear();
    } else {
        m_stateImage->setPixmap(QPixmap(state == localized("OK") ? QStringLiteral(":/images/GreenDot.svg")
                                                                 : QStringLiteral(":/images/RedDot.svg")));
    }
}
