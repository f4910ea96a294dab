#pragma once

#include "monitor/CheckMode.h"

#include <QDialog>
#include <QString>

class MonitorSession;
class ProgramProxyBox;
class RequestSecrets;
class QComboBox;
class QLabel;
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

    // Adds "代理服务器" (ProgramProxyBox) with the program's proxy; "确定"
    // then refuses a proxy without its host and keeps it through `secrets`.
    void showProxy(RequestSecrets* secrets);

private:
    void apply();

    MonitorSession* m_session;
    QString m_iniPath;
    QComboBox* m_mode = nullptr;
    QSpinBox* m_parallel = nullptr;
    QLabel* m_problem = nullptr;
    ProgramProxyBox* m_proxy = nullptr;
    RequestSecrets* m_secrets = nullptr;
};
