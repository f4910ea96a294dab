/*
 * Holds the site rows and presents them to Qt views as a flat table. Callers use row numbers from
 * 1, while Qt indexes and m_rows count from 0, so the conversion happens at the edge of each
 * method. Rows are shared pointers: code that works across waits keeps the pointer, and the
 * setters find its present position through notifyCell. Changes to shown data must go through
 * these methods, since writing to a SiteRow directly tells no view.
 */
#include "sites/SiteTableModel.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
struct ColumnSpec
{
    const char* header;
    int widthTwips;
};

// Header texts and widths (twips) of the eleven columns.
constexpr ColumnSpec kColumns[SiteTableModel::ColumnCount] = {
    {"", 300},          {"序号", 550},        {"网站名称", 1200},
    {"监控网址", 1800}, {"检测关键词", 1800}, {"挂马检测", 900},
    {"状态", 550},      {"正常", 550},        {"出错", 550},
    {"报警", 550},      {"服务器状态", 1950},
};

// Falls back to black without a QGuiApplication, since the palette belongs to the application
// object.
QColor windowTextColor()
{
    if (qGuiApp)
        return QGuiApplication::palette().color(QPalette::WindowText);
    return QColor(Qt::black);
}
} // namespace

SiteTableModel::SiteTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int SiteTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SiteTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SiteTableModel::headerText(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    // The table holds plain char literals, so the Chinese headers must be decoded as UTF-8 here.
    return QString::fromUtf8(kColumns[column].header);
}

int SiteTableModel::columnWidthTwips(int column)
{
    if (column < 0 || column >= ColumnCount)
        return 0;
    return kColumns[column].widthTwips;
}

QVariant SiteTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    const SiteRow& row = *m_rows.at(index.row());
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.cells[col].text;
    case Qt::CheckStateRole:
        if (col == ColCheck)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    // The ink is stored as a kind and turned into a colour on request, so WindowText follows the
    // current palette. Default returns nothing, which leaves the choice to the view.
    case Qt::ForegroundRole:
        switch (row.cells[col].ink) {
        case CellInk::Green:
            return CellInks::green();
        case CellInk::Red:
            return CellInks::red();
        case CellInk::WindowText:
            return windowTextColor();
        case CellInk::Default:
            return {};
        }
        return {};
    case Qt::TextAlignmentRole:
        if (col == ColCheck)
            return {};
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ToolTipRole:
        // An explicitly set tool tip wins over the cell's own text.
        if (!row.cells[col].toolTip.isEmpty())
            return row.cells[col].toolTip;
        if (col >= ColName && col <= ColKeyword && !row.cells[col].text.isEmpty())
            return row.cells[col].text; // long addresses and keywords do not fit their column
        return {};
    default:
        return {};
    }
}

bool SiteTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    if (index.column() == ColCheck && role == Qt::CheckStateRole) {
        // The index row counts from 0 and setChecked from 1. Any value other than Checked unticks
        // the row.
        setChecked(index.row() + 1, value.toInt() == Qt::Checked);
        return true;
    }
    return false;
}

Qt::ItemFlags SiteTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No cell gets the editable flag, so the tick in the first column is all a user can change
    // through a view.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColCheck)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return headerText(section);
    if (role == Qt::TextAlignmentRole && section > ColCheck)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

SiteRowRef SiteTableModel::AddSiteRow(const QString& name, const QString& url,
                                      const QString& keyword)
{
    auto row = std::make_shared<SiteRow>();
    // With 3 rows present the new one is number 4 and goes in at index 3. Its cells are filled
    // before beginInsertRows, so a view never sees it half done.
    const int number = static_cast<int>(m_rows.size()) + 1;
    row->cells[ColNumber].text = QString::number(number);
    row->cells[ColName].text = name;
    row->cells[ColUrl].text = url;
    row->cells[ColKeyword].text = keyword;
    row->cells[ColTamper].text = QStringLiteral("未激活");
    row->cells[ColStatus].text = QStringLiteral("未知");
    row->cells[ColNormal].text = QStringLiteral("0");
    row->cells[ColErrors].text = QStringLiteral("0");
    row->cells[ColAlarms].text = QStringLiteral("0");
    row->cells[ColServer].text = QStringLiteral("未知");

    beginInsertRows({}, number - 1, number - 1);
    m_rows.append(row);
    endInsertRows();
    return row;
}

void SiteTableModel::RemoveSite(int row)
{
    if (row < 1 || row > m_rows.size())
        return;
    beginRemoveRows({}, row - 1, row - 1);
    m_rows.removeAt(row - 1);
    endRemoveRows();
    // Stored numbers must match positions again. After removing row 2 of 4, the former rows 3 and
    // 4 are now at 2 and 3 and get those texts.
    for (int v = row; v <= m_rows.size(); ++v) {
        m_rows[v - 1]->cells[ColNumber].text = QString::number(v);
    }
    // If the last row was removed, nothing moved up and the range would be invalid.
    if (row <= m_rows.size()) {
        emit dataChanged(index(row - 1, ColNumber), index(m_rows.size() - 1, ColNumber),
                         {Qt::DisplayRole});
    }
}

void SiteTableModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    // Drops only the table's own references; a row held elsewhere lives on, and rowNumberOf gives
    // 0 for it.
    m_rows.clear();
    endResetModel();
}

// An empty reference stands for a number out of range, and the getters below rely on that for
// their own range check.
SiteRowRef SiteTableModel::rowRef(int row) const
{
    if (row < 1 || row > m_rows.size())
        return {};
    return m_rows.at(row - 1);
}

// Compares addresses, not contents, so two rows with the same name and address stay distinct. The
// search is linear and runs for each cell change.
int SiteTableModel::rowNumberOf(const SiteRow* row) const
{
    if (!row)
        return 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).get() == row)
            return i + 1;
    }
    return 0;
}

bool SiteTableModel::isChecked(int row) const
{
    const SiteRowRef r = rowRef(row);
    return r && r->checked;
}

void SiteTableModel::setChecked(int row, bool checked)
{
    const SiteRowRef r = rowRef(row);
    // Returning early when nothing changes keeps both signals to real changes, so ticking a ticked
    // row is silent.
    if (!r || r->checked == checked)
        return;
    r->checked = checked;
    const QModelIndex idx = index(row - 1, ColCheck);
    emit dataChanged(idx, idx, {Qt::CheckStateRole});
    emit checkStateChanged(row);
}

// Out-of-range rows and cells give an empty text; cellInk and cellToolTip likewise answer with
// their defaults.
QString SiteTableModel::cellText(int row, int cell) const
{
    const SiteRowRef r = rowRef(row);
    if (!r || cell < 0 || cell >= ColumnCount)
        return {};
    return r->cells[cell].text;
}

CellInk SiteTableModel::cellInk(int row, int cell) const
{
    const SiteRowRef r = rowRef(row);
    if (!r || cell < 0 || cell >= ColumnCount)
        return CellInk::Default;
    return r->cells[cell].ink;
}

QString SiteTableModel::cellToolTip(int row, int cell) const
{
    const SiteRowRef r = rowRef(row);
    if (!r || cell < 0 || cell >= ColumnCount)
        return {};
    return r->cells[cell].toolTip;
}

// Takes a reference instead of a number, so a result that arrives late cannot land in the row that
// moved up. A removed row is still written to, but no view is told.
void SiteTableModel::setCell(const SiteRowRef& row, int cell, CellInk ink, const QString& text)
{
    if (!row || cell < 0 || cell >= ColumnCount)
        return;
    row->cells[cell].ink = ink;
    row->cells[cell].text = text;
    notifyCell(row.get(), cell, {Qt::DisplayRole, Qt::ForegroundRole});
}

void SiteTableModel::setCellInk(const SiteRowRef& row, int cell, CellInk ink)
{
    if (!row || cell < 0 || cell >= ColumnCount)
        return;
    row->cells[cell].ink = ink;
    // Only the colour role is named, so views need not fetch the text again.
    notifyCell(row.get(), cell, {Qt::ForegroundRole});
}

void SiteTableModel::setCellText(const SiteRowRef& row, int cell, const QString& text)
{
    if (!row || cell < 0 || cell >= ColumnCount)
        return;
    row->cells[cell].text = text;
    notifyCell(row.get(), cell, {Qt::DisplayRole});
}

void SiteTableModel::setCellToolTip(const SiteRowRef& row, int cell, const QString& toolTip)
{
    if (!row || cell < 0 || cell >= ColumnCount)
        return;
    row->cells[cell].toolTip = toolTip;
    notifyCell(row.get(), cell, {Qt::ToolTipRole});
}

void SiteTableModel::notifyCell(const SiteRow* row, int cell, const QList<int>& roles)
{
    // The position is worked out at the moment of the signal, because the row may have moved since
    // the caller obtained its reference.
    const int number = rowNumberOf(row);
    if (number == 0)
        return; // a row removed meanwhile is no longer shown
    const QModelIndex idx = index(number - 1, cell);
    emit dataChanged(idx, idx, roles);
}
