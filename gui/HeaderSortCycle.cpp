/*
 * Cycles a table through ascending, descending and the model's own order as one header is clicked,
 * holding the state here and passing it to both the header and the proxy model.
 */
#include "HeaderSortCycle.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>

HeaderSortCycle::HeaderSortCycle(QHeaderView* header, QSortFilterProxyModel* model)
    : QObject(header), m_header(header), m_model(model)
{
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(false);
    connect(m_header, &QHeaderView::sectionClicked, this, &HeaderSortCycle::click);
}

void HeaderSortCycle::click(int column)
{
    if (column != m_column) {
        m_column = column;
        m_order = Qt::AscendingOrder;
    } else if (m_order == Qt::AscendingOrder) {
        m_order = Qt::DescendingOrder;
    } else {
        // m_order stays descending, but a click on a real column differs from -1 and so starts
        // ascending again.
        m_column = -1;
    }
    if (m_column < 0) {
        m_header->setSortIndicatorShown(false);
        m_model->sort(-1);
        return;
    }
    m_header->setSortIndicator(m_column, m_order);
    m_header->setSortIndicatorShown(true);
    m_model->sort(m_column, m_order);
}
