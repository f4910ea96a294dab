#pragma once

#include "alerts/MaintenanceWindow.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QListWidget;
class QTimeEdit;

// "维护时段": a list of maintenance windows, each "每天" between two times or
// "一次" between two moments, with buttons to add and remove one. The
// windows it adds are for its site (kNoSite: every site).
class MaintenanceEditor : public QWidget
{
    Q_OBJECT
public:
    explicit MaintenanceEditor(SiteId site = kNoSite, QWidget* parent = nullptr);

    void setWindows(const QList<MaintenanceWindow>& windows);
    QList<MaintenanceWindow> windows() const { return m_windows; }

    void addClicked();
    void removeClicked();

    // The text of a window in the list.
    static QString windowText(const MaintenanceWindow& window);

private:
    void kindChosen(int index);

    SiteId m_site;
    QList<MaintenanceWindow> m_windows;
    QListWidget* m_list;
    QComboBox* m_kind;
    QTimeEdit* m_from;
    QTimeEdit* m_to;
    QDateTimeEdit* m_start;
    QDateTimeEdit* m_end;
};
