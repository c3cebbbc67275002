#pragma once

#include <QDialog>

class TaskStepOneView;
class TaskStepTwoView;

// The task editor's window: one step at a time, sliding from one to the other.
class TaskWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TaskWindow(QWidget *parent = nullptr);

    TaskStepOneView *stepOneView() const { return m_stepOneView; }
    TaskStepTwoView *stepTwoView() const { return m_stepTwoView; }
    // The area the steps slide in.
    QWidget *stepArea() const { return m_stepArea; }

    // Without a slide, for a window that opens.
    void showStepOne();
    // direction as WindowAdditions::makeTransitionToView.
    void slideTo(QWidget *step, int direction);
    QWidget *shownStep() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_stepArea = nullptr;
    TaskStepOneView *m_stepOneView = nullptr;
    TaskStepTwoView *m_stepTwoView = nullptr;
};
