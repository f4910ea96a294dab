#pragma once

#include <QStyledItemDelegate>

// The site table's cells, drawn as Qt's item delegate draws them, pixel for
// pixel, but a cell's text is laid out once instead of three times (twice
// when it must be elided): the style lays it out to place it, again to see
// whether it needs eliding and again to draw it, which was most of what the
// table's first paint cost (209 cells at start-up). A cell with a check box
// or an icon, or whose text takes more than one line, is left to the style.
class SiteCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
