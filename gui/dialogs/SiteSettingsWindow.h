#pragma once

#include "alerts/MaintenanceWindow.h"
#include "change/TamperSettings.h"
#include "inspection/InspectionSettings.h"
#include "sites/CheckTiming.h"
#include "sites/SiteConditions.h"
#include "sites/SiteRequest.h"

#include <QDialog>

class CaFileField;
class InspectionEditor;
class MaintenanceEditor;
class RequestSettingsBox;
class SiteConditionsEditor;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
class QSpinBox;
class QTableWidget;

// "网站设置…" (objectName "SiteSettingsWindow"): one site's own options. Its
// tamper check's ignore rules (lines holding a text or matching "/regex/", page
// parts by selector), its sensitivity ("任何变化" or "仅可疑变化") and
// "模拟搜索引擎访问"; and its own timing: how often it is checked, its
// time-out, the failures in a row that ring and the successes in a row that
// end the outage. "确定" is refused while a rule does not parse; the caller
// takes settings() and timing() on settingsChosen.
class SiteSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SiteSettingsWindow(const QString& siteName, const TamperSettings& settings,
                                QWidget* parent = nullptr);

    // The settings as the window shows them now.
    TamperSettings settings() const;

    void addRule(const IgnoreRule& rule);

    // The site's timing in its four boxes; a window never given one shows the defaults.
    void setTiming(const CheckTiming& timing);
    CheckTiming timing() const;

    // Adds "检查条件" with the site's keyword as its first row; "确定" then
    // refuses a condition or a status list that cannot be read.
    void showConditions(const QString& keyword, const SiteConditions& conditions);
    SiteConditions conditions() const;

    // Adds "请求" (RequestSettingsBox) with the site's request; `keptSecrets`
    // are the keys of its secrets the store holds. "确定" then refuses a
    // request that cannot be sent.
    void showRequest(SiteId site, const SiteRequest& request, const QSet<QString>& keptSecrets);
    // As shown, the secret values as typed (empty: unchanged).
    SiteRequest request() const;

    // Adds "政府网站检查指标": whether the site is judged by the
    // government-site check list, its 网站标识码 and its lines; "确定" then
    // refuses lines that contradict each other.
    void showInspection(const InspectionSettings& settings);
    InspectionSettings inspection() const;

    // Adds "本网站的维护时段" with the site's own maintenance windows; "确定"
    // then tells maintenanceChosen too.
    void showMaintenance(SiteId site, const QList<MaintenanceWindow>& windows);
    QList<MaintenanceWindow> maintenance() const;

    // Adds "HTTPS 证书" with the authority file every site's fetch trusts
    // besides the system's; "确定" refuses a file that cannot be read and
    // tells caFileChosen when the path changed.
    void showCaFile(const QString& path);
    QString caFile() const;

    // For a port check (a tcp:// address): the tamper check's rules and the
    // search engines' views, which only a page has, give way to a line that
    // says so; the settings stay as they were and are given back unchanged.
    void showPortCheck();

signals:
    // "确定" with rules that all parse; timing() is then the timing chosen.
    void settingsChosen(const TamperSettings& settings);
    void maintenanceChosen(const QList<MaintenanceWindow>& windows);
    void caFileChosen(const QString& path);

private:
    void removeSelectedRules();
    void tryAccept();
    // The first rule that does not parse, described; empty when all do.
    QString firstProblem() const;
    QWidget* makeTimingBox();
    // Sizes the window to its parts, within the screen.
    void fitToContent();

    QWidget* m_rulesBox = nullptr;
    QWidget* m_sensitivityBox = nullptr;
    QLabel* m_portNote = nullptr;
    QTableWidget* m_rules = nullptr;
    QRadioButton* m_anyChange = nullptr;
    QRadioButton* m_suspiciousOnly = nullptr;
    QCheckBox* m_searchEngineViews = nullptr;
    QSpinBox* m_interval = nullptr;
    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_failures = nullptr;
    QSpinBox* m_successes = nullptr;
    QLabel* m_problem = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_content = nullptr;
    MaintenanceEditor* m_maintenance = nullptr;
    SiteConditionsEditor* m_conditions = nullptr;
    RequestSettingsBox* m_request = nullptr;
    InspectionEditor* m_inspection = nullptr;
    CaFileField* m_caFile = nullptr;
    QString m_caFileShown;
};
