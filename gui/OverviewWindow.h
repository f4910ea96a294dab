#pragma once

#include "history/SiteOverview.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class StatusPageWriter;

// "总览" ("OverviewWindow"): every site at a glance for whoever asks, the
// same page the status page shows, with the outages' reasons. It shows the
// table's part at once and the history's when a worker thread has read it
// (`ready`). Below, "导出状态页…" and the page written every N minutes.
class OverviewWindow : public QWidget
{
    Q_OBJECT
public:
    using Snapshot = std::function<SiteOverview()>;

    OverviewWindow(Snapshot snapshot, QString historyPath, StatusPageWriter* writer,
                   QWidget* parent = nullptr);

    QTextBrowser* view() const { return m_view; }
    const SiteOverview& overview() const { return m_overview; }
    // Takes the table again and reads the history anew.
    void refresh();
    void askExport();

signals:
    // The history's part is shown.
    void ready();

private:
    void display(const SiteOverview& overview);
    void applyAuto();

    Snapshot m_snapshot;
    QString m_historyPath;
    StatusPageWriter* m_writer;
    SiteOverview m_overview;
    quint64 m_generation = 0;
    QTextBrowser* m_view;
    QCheckBox* m_autoBox;
    QSpinBox* m_minutesBox;
    QLineEdit* m_folderBox;
    QCheckBox* m_groupsBox;
};
