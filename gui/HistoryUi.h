#pragma once

#include "history/HistoryRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class HistoryStore;
class HistoryWindow;
class InspectionFigures;
class MainWindow;
class QAction;
class QTimer;
class UptimeReportWindow;

// The history as the main window offers it: "查看历史…" and "可用率报告…"
// in the row menu, a double-click on the status cell, the 24-hour uptime in
// that cell's tool tip (read again for a site once its latest check is on
// disk), and a notice in the status bar when the history cannot be kept.
class HistoryUi : public QObject
{
    Q_OBJECT
public:
    HistoryUi(MainWindow* window, HistoryStore* store);

    // The open history window of a site, if any.
    HistoryWindow* historyWindow(SiteId site) const;
    UptimeReportWindow* reportWindow() const;
    // The 24-hour figure the status cell's tip shows.
    UptimeFigure dayUptime(SiteId site) const { return m_dayUptime.value(site); }
    // Where the history windows take a site's inspection figures from.
    void setInspectionFigures(InspectionFigures* figures);

public slots:
    // Opens (or raises) the history of the site in row number `row`.
    HistoryWindow* openHistoryWindow(int row);
    UptimeReportWindow* openReportWindow();
    // Reads every site's 24-hour uptime again, off the UI thread.
    void refreshDayUptime();
    // Reads the 24-hour uptime of the sites checked since the last reading,
    // once their checks are written up to `upTo`.
    void refreshChecked(quint64 upTo);

signals:
    void dayUptimeRefreshed();

private:
    void applyStatus(HistoryStatus status, HistoryProblem problem, const QString& detail);
    void readUptime(const QList<SiteId>& sites);

    MainWindow* m_window;
    QPointer<HistoryStore> m_store;
    QAction* m_viewHistory = nullptr;
    QAction* m_openReport = nullptr;
    QHash<SiteId, QPointer<HistoryWindow>> m_windows;
    QPointer<UptimeReportWindow> m_reportWindow;
    QHash<SiteId, UptimeFigure> m_dayUptime;
    QPointer<InspectionFigures> m_inspection;
    // Sites checked, with the sequence of their latest check, not yet read again.
    QHash<SiteId, quint64> m_checked;
    quint64 m_writtenUpTo = 0;
    bool m_reading = false;
    bool m_readAgain = false;
    QTimer* m_refresh = nullptr;
    HistoryStatus m_shownStatus = HistoryStatus::Closed;
    QString m_notice; // what the status bar's panel was given, while it stands
};
