#pragma once

#include "sites/SiteRow.h"

#include <QAbstractTableModel>
#include <QList>

// The site table: the program's only store of the watched sites while it runs.
// Rows are numbered from 1 (the top row) as everywhere in the program; the Qt
// model index row is that number minus one.
class SiteTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ColCheck = 0,
        ColNumber = 1,
        ColName = 2,
        ColUrl = 3,
        ColKeyword = 4,
        ColTamper = 5,
        ColStatus = 6,
        ColNormal = 7,
        ColErrors = 8,
        ColAlarms = 9,
        ColServer = 10,
        ColumnCount = 11
    };

    explicit SiteTableModel(QObject* parent = nullptr);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    static QString headerText(int column);
    static int columnWidthTwips(int column);

    int SiteCount() const { return static_cast<int>(m_rows.size()); }

    // Appends a new, unticked row in its initial state and returns it.
    SiteRowRef AddSiteRow(const QString& name, const QString& url, const QString& keyword);
    // Removes row `row` (1 to SiteCount) and renumbers the rows below it.
    void RemoveSite(int row);
    void clear();

    // Row access by number (1-based). Out-of-range numbers give a null ref.
    SiteRowRef rowRef(int row) const;
    // The current number of a row, or 0 when it is no longer in the table.
    int rowNumberOf(const SiteRow* row) const;
    int rowNumberOf(const SiteRowRef& row) const { return rowNumberOf(row.get()); }

    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    QString cellText(int row, int cell) const;
    CellInk cellInk(int row, int cell) const;
    QString cellToolTip(int row, int cell) const;

    // Cells are written colour first, then text; both land in one change notice.
    void setCell(const SiteRowRef& row, int cell, CellInk ink, const QString& text);
    void setCellInk(const SiteRowRef& row, int cell, CellInk ink);
    void setCellText(const SiteRowRef& row, int cell, const QString& text);
    void setCellToolTip(const SiteRowRef& row, int cell, const QString& toolTip);

signals:
    void checkStateChanged(int row);

private:
    void notifyCell(const SiteRow* row, int cell, const QList<int>& roles);

    QList<SiteRowRef> m_rows;
};
