#pragma once

#include "monitor/CheckMode.h"

#include <QDialog>
#include <QString>

class MonitorSession;
class QComboBox;
class QSpinBox;

// "检查设置" (objectName "MonitorSettingsWindow"): how the monitor runs its
// checks, "依次检查" (one site after another, as always) or "同时检查" with
// how many at once. "确定" applies the choice to the session, also while
// monitoring runs (from its next due check on), and keeps it in duvidar.ini.
class MonitorSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    MonitorSettingsWindow(MonitorSession* session, QString iniPath, QWidget* parent = nullptr);

    // The choice as the window shows it now.
    CheckModeSettings chosen() const;

private:
    void apply();

    MonitorSession* m_session;
    QString m_iniPath;
    QComboBox* m_mode = nullptr;
    QSpinBox* m_parallel = nullptr;
};
