#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class FilesOutlineView;

// The first step of the task editor: the local disks as a tree with check
// boxes, and the count of what is chosen.
class TaskStepOneView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskStepOneView(QWidget *parent = nullptr);

    FilesOutlineView *filesView() const { return m_filesView; }
    QLabel *sizeInfoField() const { return m_sizeInfoField; }
    QPushButton *countButton() const { return m_countButton; }
    QPushButton *stopCountButton() const { return m_stopCountButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    // "Reload" (F5, and in the tree's context menu): lists the folder of the
    // current row again.
    QAction *reloadAction() const { return m_reloadAction; }

    // The count's buttons follow whether a count runs.
    void setComputingSizeInfo(bool computing);

private:
    FilesOutlineView *m_filesView = nullptr;
    QLabel *m_sizeInfoField = nullptr;
    QPushButton *m_countButton = nullptr;
    QPushButton *m_stopCountButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QAction *m_reloadAction = nullptr;
};
