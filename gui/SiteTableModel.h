#pragma once

#include "CellInk.h"
#include "change/TamperFacts.h"

#include "sites/SiteTable.h"
#include <optional>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <functional>

// The site table as the operator sees it: turns each row's state into the
// texts, colours and tool tips of its eleven cells. Rows are numbered from 1
// as everywhere in the program; the Qt model index row is that number minus one.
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

    explicit SiteTableModel(SiteTable* table, QObject* parent = nullptr);

    SiteTable* table() const { return m_table; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    static QString headerText(int column);
    // The status cell's word for a check that ended in an error of this kind.
    static QString errorText(FetchFailure failure);
    static int columnWidthTwips(int column);

    static QString text(const SiteRow& row, int number, int cell);
    static CellInk ink(const SiteRow& row, int cell);
    // Every cell's tip but the tamper check's, which needs the facts kept here.
    static QString toolTip(const SiteRow& row, int cell);

    // What the tamper check's evidence tells at a glance; worked out on the
    // thread pool when first asked for, and kept with the evidence until the
    // row's first change. Empty until it is ready.
    std::optional<TamperFacts> tamperFacts(const SiteRow& row) const;

    // A line more for the status cell's tip (the history's 24-hour uptime).
    using ToolTipExtra = std::function<QString(const SiteRow&)>;
    void setStatusToolTipExtra(ToolTipExtra extra) { m_statusExtra = std::move(extra); }
    // When the site's domain registration ends (DomainWatch), for the status
    // cell's tip; an invalid time takes the line away.
    void setDomainExpiry(SiteId site, const QDateTime& expiry);
    // Who acknowledged the site's alarm and since when ("已确认报警：…"), empty
    // when nobody did: the alarm count then shows in the list's own colour,
    // not red, and the status and alarm tips say it.
    using AcknowledgedText = std::function<QString(SiteId)>;
    void setAcknowledgedText(AcknowledgedText text) { m_acknowledged = std::move(text); }
    // The site's acknowledgement began or ended.
    void acknowledgementChanged(SiteId site);
    // The site's government-site inspection figures, a line or two of the
    // status tip; empty for none.
    void setInspectionNote(SiteId site, const QString& note);
    QDateTime domainExpiry(SiteId site) const { return m_domainExpiry.value(site); }
    // "域名到期：2027-03-01（还有 56 天）" on `now`'s calendar.
    static QString domainExpiryText(const QDateTime& expiry, const QDateTime& now);

private:
    void onRowsChanged(int first, int last, SiteTable::Fields fields);
    QString rowToolTip(const SiteRow& row, int cell) const;

    SiteTable* m_table;
    ToolTipExtra m_statusExtra;
    AcknowledgedText m_acknowledged;
    QHash<SiteId, QDateTime> m_domainExpiry;
    QHash<SiteId, QString> m_inspectionNotes;
};
