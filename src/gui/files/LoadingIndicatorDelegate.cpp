/*
 * Paints file-tree rows with the standard item delegate, with one exception: the Name cell of a
 * loading placeholder node. That cell's text is drawn dimmed, as if disabled, and shifted right to
 * leave room for a twelve-spoke spinner where the icon would be. Which spoke is brightest comes
 * from the view's loadingPhase, so the spinner only turns while the view advances that phase and
 * repaints.
 */
#include "LoadingIndicatorDelegate.h"

#include "FileIcons.h"
#include "FileNode.h"
#include "FileTreeModel.h"
#include "FilesOutlineView.h"

#include <QApplication>
#include <QPainter>

LoadingIndicatorDelegate::LoadingIndicatorDelegate(FilesOutlineView *view) : QStyledItemDelegate(view), m_view(view) {}

void LoadingIndicatorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const FileTreeModel *files = m_view->fileModel();
    const FileNode *node = files ? files->nodeForIndex(index) : nullptr;
    // No model, no node or any other cell: plain painting. Files is only dereferenced here once a
    // node was found, which needs a model.
    if (!node || !node->isLoadingNode() || index.column() != files->columnOf(FileTreeModel::Column::Name)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem text = option;
    initStyleOption(&text, index);
    const int side = FileIcons::TitleIconSize;
    // A square of TitleIconSize, 2 px in from the cell's left edge and centred vertically one
    // pixel low; the text then starts 6 px past its right edge.
    const QRect indicator(option.rect.x() + 2, option.rect.center().y() - side / 2 + 1, side, side);
    text.rect.setLeft(indicator.right() + 6);
    text.palette.setColor(QPalette::Text, option.palette.color(QPalette::Disabled, QPalette::Text));
    text.state &= ~QStyle::State_Enabled;
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, option.widget);
    // Twelve spokes, the one at the current turn darkest.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Rotating about the square's centre turns each spoke in place; the save and restore keep this
    // transform and pen from leaking into later painting.
    painter->translate(QRectF(indicator).center());
    const QColor color = option.palette.color(QPalette::Text);
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor shade = color;
        // For phase 3, spoke 3 gets alpha 0.15, spoke 4 about 0.23, and spoke 2 gets 1.0; the +12
        // keeps the left side of % non-negative.
        shade.setAlphaF(0.15 + 0.85 * ((spoke - m_view->loadingPhase() + 12) % 12) / 11.0);
        painter->setPen(QPen(shade, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Each spoke runs from 22% to 45% of the side out from the centre, and twelve turns of 30
        // degrees make a full circle.
        painter->drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter->rotate(30);
    }
    painter->restore();
}
