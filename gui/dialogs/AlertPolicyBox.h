#pragma once

#include "alerts/AlertSettings.h"

#include <QGroupBox>

class MaintenanceEditor;
class QSpinBox;

// What both alert windows share of the alert policy: the program-wide
// maintenance windows and the reminder while a site stays down. The sites'
// own windows (edited in "网站设置…") are kept as they are.
class AlertPolicyBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit AlertPolicyBox(QWidget* parent = nullptr);

    void load(const AlertSettings& settings);
    // Writes the reminder and the windows into `settings`.
    void store(AlertSettings& settings) const;

private:
    QList<MaintenanceWindow> m_siteWindows;
    MaintenanceEditor* m_maintenance;
    QSpinBox* m_reminder;
};
