#pragma once

#include <QStyledItemDelegate>

class FilesOutlineView;

// Draws the rows of a file tree; a "Loading..." row gets a small spinning
// indicator where a file's icon would be, turned by its view.
class LoadingIndicatorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LoadingIndicatorDelegate(FilesOutlineView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    FilesOutlineView *m_view;
};
