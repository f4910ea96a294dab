#pragma once

#include "alerts/AlertSettings.h"

#include <QGroupBox>

class QComboBox;
class QDateTimeEdit;
class QListWidget;
class QSpinBox;
class QTimeEdit;

// What both alert windows share of the alert policy: the program-wide
// maintenance windows (daily or once) and the reminder while a site stays
// down. A site's own windows are kept as they are.
class AlertPolicyBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit AlertPolicyBox(QWidget* parent = nullptr);

    void load(const AlertSettings& settings);
    // Writes the reminder and the windows into `settings`.
    void store(AlertSettings& settings) const;

    void addClicked();
    void removeClicked();

    // The text of a window in the list.
    static QString windowText(const MaintenanceWindow& window);

private:
    void kindChosen(int index);

    QList<MaintenanceWindow> m_windows;     // program-wide, as listed
    QList<MaintenanceWindow> m_siteWindows; // kept as they are
    QListWidget* m_list;
    QComboBox* m_kind;
    QTimeEdit* m_from;
    QTimeEdit* m_to;
    QDateTimeEdit* m_start;
    QDateTimeEdit* m_end;
    QSpinBox* m_reminder;
};
