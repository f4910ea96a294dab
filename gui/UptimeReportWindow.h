#pragma once

#include "history/HistoryRecords.h"

#include <QList>
#include <QWidget>

class QDateEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;
class SiteTable;

// Every site's uptime and outages over a chosen period (objectName
// "UptimeReportWindow"), sortable by any column, exported as CSV.
class UptimeReportWindow : public QWidget
{
    Q_OBJECT
public:
    struct Site
    {
        SiteId id = kNoSite;
        QString name;
        QString url;
    };

    UptimeReportWindow(const QString& historyPath, const SiteTable* table,
                       QWidget* parent = nullptr);

    // The period is [from's start, the end of `to`), local days.
    void setPeriod(const QDate& from, const QDate& to);
    // Reads the period again, off the UI thread; `nowMs` caps its end (0: now).
    void reload(qint64 nowMs = 0);
    bool isLoaded() const { return m_loaded; }

    // The rows as sorted on screen.
    QTreeView* view() const { return m_view; }
    QStringList header() const;
    QList<QStringList> rows() const;
    bool exportCsv(const QString& path) const;

signals:
    void loaded();

private:
    struct Row
    {
        Site site;
        UptimeFigure figure;
        int outages = 0;
        qint64 outageMs = 0;
    };
    void apply(const QList<Row>& rows);
    void exportClicked();

    QString m_path;
    QList<Site> m_sites;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTreeView* m_view = nullptr;
};
