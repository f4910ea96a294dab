/*
 * Holds the rows read for an import with a tick for each, and presents them as a flat table whose
 * first column carries the check boxes. m_ticked runs parallel to the rows and is rebuilt with
 * them in setRows(), so one index serves both. Ticks change through setRows() and setData(), and
 * both emit ticksChanged() for whoever shows the counts.
 */
#include "dialogs/ImportPreviewModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

ImportPreviewModel::ImportPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void ImportPreviewModel::setRows(SiteImport::Read read)
{
    beginResetModel();
    m_read = std::move(read);
    m_ticked.clear();
    m_ticked.reserve(m_read.rows.size());
    for (const SiteImport::Row& row : m_read.rows)
        m_ticked.append(row.mark == SiteImport::Mark::Ready);
    endResetModel();
    // Sent after the reset has ended, so that a listener asking for counts meets the new rows and
    // ticks.
    emit ticksChanged();
}

QList<SiteEntry> ImportPreviewModel::tickedSites() const
{
    QList<SiteEntry> sites;
    for (qsizetype i = 0; i < m_read.rows.size(); ++i) {
        const SiteImport::Row& row = m_read.rows.at(i);
        // The entry takes the row's key and settings but not its group, which is for display only.
        if (m_ticked.at(i) && row.addable())
            sites.append({kNoSite, row.key, row.settings});
    }
    return sites;
}

int ImportPreviewModel::tickedCount() const
{
    return int(std::count(m_ticked.cbegin(), m_ticked.cend(), true));
}

int ImportPreviewModel::count(SiteImport::Mark mark) const
{
    return int(std::count_if(m_read.rows.cbegin(), m_read.rows.cend(),
                             [mark](const SiteImport::Row& r) { return r.mark == mark; }));
}

QString ImportPreviewModel::remark(const SiteImport::Row& row)
{
    switch (row.mark) {
    case SiteImport::Mark::Ready:
        return QString();
    case SiteImport::Mark::Duplicate:
        return QStringLiteral("已在列表中（网址和关键字相同）");
    case SiteImport::Mark::Empty:
        return QStringLiteral("有空项");
    case SiteImport::Mark::BadAddress:
        return QStringLiteral("网址有误：%1").arg(row.problem);
    }
    // The switch has no default, so a compiler can point out a new mark without a text; this line
    // answers for values outside the enum.
    return QString();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a cell, and a table has none.
    return parent.isValid() ? 0 : int(m_read.rows.size());
}

int ImportPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_read.rows.size())
        return {};
    const SiteImport::Row& row = m_read.rows.at(index.row());
    if (role == Qt::CheckStateRole && index.column() == Tick)
        return m_ticked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Tick:
            // The record number stands beside the check box and gets no tooltip. Both branches are
            // wrapped in QVariant because the conditional needs one common type.
            return role == Qt::DisplayRole ? QVariant(row.record) : QVariant();
        case Name:
            return row.key.name;
        case Address:
            return row.key.url;
        case Keyword:
            return row.key.keyword;
        case Group:
            return row.group;
        case Remark:
            return remark(row);
        }
    }
    // The colour does not depend on the column, so the whole row takes it: dark yellow for a
    // duplicate, red for a row with an empty field or a bad address.
    if (role == Qt::ForegroundRole && row.mark != SiteImport::Mark::Ready)
        return QBrush(row.mark == SiteImport::Mark::Duplicate ? QColor(0x80, 0x60, 0x00)
                                                              : QColor(0xC0, 0x00, 0x00));
    return {};
}

bool ImportPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The index is tested before the row is looked up, and || stops at the first true part, so an
    // invalid index never reaches at().
    if (role != Qt::CheckStateRole || index.column() != Tick || !index.isValid() ||
        !m_read.rows.at(index.row()).addable())
        return false;
    m_ticked[index.row()] = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ticksChanged();
    return true;
}

Qt::ItemFlags ImportPreviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Uses the same condition as setData(), so a box that looks tickable is one whose change will
    // be accepted.
    if (index.column() == Tick && m_read.rows.at(index.row()).addable())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Tick:
        return QStringLiteral("行");
    case Name:
        return QStringLiteral("名称");
    case Address:
        return QStringLiteral("网址");
    case Keyword:
        return QStringLiteral("关键字");
    case Group:
        return QStringLiteral("分组");
    case Remark:
        return QStringLiteral("说明");
    }
    return {};
}
