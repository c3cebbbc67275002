/*
 * Hosts both editor steps as children of one step area and shows one at a time through
 * WindowAdditions' transitions. An event filter on the area resizes the shown step to fill it
 * whenever the area is resized. The modal dialog's minimum size fits the larger of the two steps'
 * hints, and is never smaller than 560 by 480.
 */
#include "TaskWindow.h"

#include "TaskStepOneView.h"
#include "TaskStepTwoView.h"
#include "WindowAdditions.h"
#include "platform/Localization.h"

#include <QEvent>
#include <QVBoxLayout>

TaskWindow::TaskWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("taskWindow"));
    setWindowTitle(localized("Backup task"));
    setModal(true);
    m_stepArea = new QWidget(this);
    m_stepArea->installEventFilter(this);
    m_stepOneView = new TaskStepOneView(m_stepArea);
    m_stepTwoView = new TaskStepTwoView(m_stepArea);
    // Both start hidden; showStepOne or slideTo reveals one.
    m_stepOneView->hide();
    m_stepTwoView->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stepArea);
    // Room for the taller step; both take the whole area.
    const QSize hint = m_stepOneView->sizeHint().expandedTo(m_stepTwoView->sizeHint());
    // E.g. hints of 500x520 and 540x400 give 540x520, which the floor widens to 560x520.
    m_stepArea->setMinimumSize(hint.expandedTo(QSize(560, 480)));
}

void TaskWindow::showStepOne()
{
    m_stepTwoView->hide();
    WindowAdditions::makeTransitionToView(m_stepArea, m_stepOneView, -1);
    // The geometry is set here because the resize filter only sizes a step once the area itself is
    // resized.
    m_stepOneView->setGeometry(m_stepArea->rect());
    m_stepOneView->show();
}

void TaskWindow::slideTo(QWidget *step, int direction)
{
    WindowAdditions::makeTransitionToView(m_stepArea, step, direction);
}

QWidget *TaskWindow::shownStep() const
{
    return WindowAdditions::shownView(m_stepArea);
}

bool TaskWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the step area matter; every other event goes on to QDialog's filter
    // unchanged.
    if (watched == m_stepArea && event->type() == QEvent::Resize) {
        if (QWidget *step = shownStep()) {
            step->setGeometry(m_stepArea->rect());
        }
    }
    return QDialog::eventFilter(watched, event);
}
