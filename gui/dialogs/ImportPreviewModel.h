#pragma once

#include "sites/SiteEntry.h"
#include "sites/SiteImport.h"

#include <QAbstractTableModel>
#include <QList>

// The rows an import would add, as the preview shows them: a tick per row
// (none on a row that cannot be added; a row already in the list starts
// unticked), its values, and what stands in its way.
class ImportPreviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Tick,
        Name,
        Address,
        Keyword,
        Group,
        Remark,
        ColumnCount
    };

    explicit ImportPreviewModel(QObject* parent = nullptr);

    void setRows(SiteImport::Read read);
    const SiteImport::Read& read() const { return m_read; }
    QList<SiteEntry> tickedSites() const;
    int tickedCount() const;
    int count(SiteImport::Mark mark) const;
    static QString remark(const SiteImport::Row& row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void ticksChanged();

private:
    SiteImport::Read m_read;
    QList<bool> m_ticked;
};
