/*
 * Builds the first page of the task editor: a files tree, a row with Count and Stop buttons and a
 * size label, and Cancel and Next buttons. It only creates and lays out the widgets and hands them
 * out through accessors; their signals are connected elsewhere. setComputingSizeInfo keeps exactly
 * one of the two count buttons enabled, and the constructor calls it with false so a fresh view
 * offers Count.
 */
#include "TaskStepOneView.h"

#include "files/FileIcons.h"
#include "files/FilesOutlineView.h"
#include "platform/Localization.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TaskStepOneView::TaskStepOneView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepOneView"));
    auto *title = new QLabel(localized("Choose the files and folders to back up:"), this);
    m_filesView = new FilesOutlineView(this);
    m_filesView->setObjectName(QStringLiteral("filesView"));
    m_filesView->setHeaderHidden(true);
    m_filesView->setUniformRowHeights(true);
    m_filesView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Contents-sized sections with the last one stretched let the single column fill the width,
    // with no header shown.
    m_filesView->header()->setStretchLastSection(true);
    m_filesView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_reloadAction = new QAction(FileIcons::themeIcon(QStringLiteral("view-refresh")), localized("Reload"), this);
    m_reloadAction->setObjectName(QStringLiteral("reloadAction"));
    m_reloadAction->setToolTip(localized("List the selected folder again"));
    m_reloadAction->setShortcut(QKeySequence(Qt::Key_F5));
    // With this context, F5 fires only while focus is in this view or one of its children, not
    // elsewhere in the window.
    m_reloadAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the view is what makes its shortcut active; the menu below offers the
    // same action in the tree's context menu.
    addAction(m_reloadAction);
    auto *menu = new QMenu(this);
    menu->addAction(m_reloadAction);
    m_filesView->setMenu(menu);

    m_countButton = new QPushButton(localized("C&ount"), this);
    m_countButton->setObjectName(QStringLiteral("countButton"));
    m_countButton->setToolTip(localized("Counts the files and bytes of what is chosen."));
    m_stopCountButton = new QPushButton(localized("S&top"), this);
    m_stopCountButton->setObjectName(QStringLiteral("stopCountButton"));
    m_sizeInfoField = new QLabel(this);
    m_sizeInfoField->setObjectName(QStringLiteral("sizeInfoField"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(m_countButton);
    countRow->addWidget(m_stopCountButton);
    countRow->addSpacing(6);
    // The stretch factor of 1 gives the size label all the width left after the two buttons.
    countRow->addWidget(m_sizeInfoField, 1);

    m_cancelButton = new QPushButton(localized("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_nextButton = new QPushButton(localized("&Next"), this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    // As the default button, Next is triggered by Enter.
    m_nextButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_nextButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_filesView, 1);
    layout->addLayout(countRow);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    setComputingSizeInfo(false);
}

void TaskStepOneView::setComputingSizeInfo(bool computing)
{
    m_countButton->setEnabled(!computing);
    m_stopCountButton->setEnabled(computing);
}
