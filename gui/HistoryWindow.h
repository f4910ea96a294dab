#pragma once

#include "history/HistoryRecords.h"

#include <QList>
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class ResponseChart;
class UptimeBar;

// The history of one site (objectName "HistoryWindow"): uptime over 24
// hours, 7, 30 and 365 days, the response-time chart, the daily uptime of
// the last 90 days, its outages, tamper events and the alerts sent for it. Everything is read off
// the UI thread; the window fills in when the answer comes.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    enum Period
    {
        Day,
        Week,
        Month,
        Year,
    };
    static constexpr int kBarDays = 90;

    HistoryWindow(const QString& historyPath, SiteId site, const QString& name, const QString& url,
                  QWidget* parent = nullptr);

    SiteId site() const { return m_site; }
    // Reads the history again as of `nowMs` (0: now).
    void reload(qint64 nowMs = 0);
    bool isLoaded() const { return m_loaded; }

    QString uptimeText(Period period) const;
    ResponseChart* chart() const { return m_chart; }
    UptimeBar* uptimeBar() const { return m_bar; }
    QTreeWidget* outageList() const { return m_outages; }
    QTreeWidget* tamperList() const { return m_tamper; }
    QTreeWidget* alertList() const { return m_alerts; }
    QComboBox* chartRange() const { return m_range; }
    // The site's government-site inspection figures (`inspectionLabel`),
    // shown under its name while the site is in inspection mode.
    void setInspectionNote(const QString& note);
    QLabel* inspectionLabel() const { return m_inspection; }

    // The daily figures shown in the bar, as CSV; false when the file
    // cannot be written.
    bool exportCsv(const QString& path) const;

signals:
    void loaded();

private:
    struct Data
    {
        qint64 nowMs = 0;
        std::array<UptimeFigure, 4> uptime;
        QList<ResponsePoint> checks;
        QList<AggregatePoint> hours;
        QList<AggregatePoint> days;
        QList<OutageRecord> outages;
        QList<TamperRecord> tamper;
        QList<AlertRecord> alerts;
    };
    static Data read(const QString& path, SiteId site, qint64 nowMs);
    void apply(const Data& found);
    void showRange();
    void exportClicked();

    QString m_path;
    SiteId m_site;
    QString m_name;
    QString m_url;
    Data m_data;
    bool m_loaded = false;

    std::array<QLabel*, 4> m_uptime{};
    QLabel* m_inspection = nullptr;
    QComboBox* m_range = nullptr;
    ResponseChart* m_chart = nullptr;
    UptimeBar* m_bar = nullptr;
    QTreeWidget* m_outages = nullptr;
    QTreeWidget* m_tamper = nullptr;
    QTreeWidget* m_alerts = nullptr;
    QPushButton* m_export = nullptr;
};
