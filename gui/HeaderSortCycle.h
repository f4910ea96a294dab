#pragma once

#include <QObject>

class QHeaderView;
class QSortFilterProxyModel;

// A click on a column's header sorts the table by it, a second click the
// other way round, a third gives the file's order back. Only the view's
// order changes: web.ini keeps its own.
class HeaderSortCycle : public QObject
{
    Q_OBJECT
public:
    HeaderSortCycle(QHeaderView* header, QSortFilterProxyModel* model);

    void click(int column);
    // The column sorted by, or -1 for the file's order.
    int column() const { return m_column; }
    Qt::SortOrder order() const { return m_order; }

private:
    QHeaderView* m_header;
    QSortFilterProxyModel* m_model;
    int m_column = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
