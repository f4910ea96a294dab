#pragma once

#include "Result.h"
#include "monitor/CheckMode.h"
#include "monitor/MonitorState.h"

#include <QObject>
#include <QString>

class AlarmPlayer;
class PageFetcher;
class MonitorCycle;
class SiteCheck;
class SiteEvents;
class SiteGroups;
class SiteList;
class SiteSettingsStore;
class SiteTable;
class TamperArchive;
class TamperSwitch;
class QTimer;

// Everything the watchdog does without a window, in one place: the site list,
// the fetcher, the check, the monitoring cycle, the tamper switch, the alarm
// player, and the state they share with the main window: whether monitoring
// is on, the row walks' position (currentRow), whether a command found a
// ticked row (anyChecked), the progress between passes and whether the tamper
// command is busy. The main window shows this state; it decides nothing here.
class MonitorSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int kProgressMin = 1;
    static constexpr int kProgressMax = 66;

    // `siteFolder` holds web.ini; the alarm sound is 01.wav in the same folder
    // unless setAlarmSound() names another.
    explicit MonitorSession(const QString& siteFolder, QObject* parent = nullptr);
    ~MonitorSession() override;

    SiteList* sites() const { return m_sites; }
    SiteGroups* groups() const { return m_groups; }
    SiteTable* table() const;
    // The sites' own options, by site id.
    SiteSettingsStore* siteSettings() const;
    PageFetcher* fetcher() const { return m_fetcher; }
    AlarmPlayer* player() const { return m_player; }
    SiteCheck* check() const { return m_check; }
    MonitorCycle* cycle() const { return m_cycle; }
    TamperSwitch* tamper() const { return m_tamper; }
    // The tamper checks kept across restarts.
    TamperArchive* tamperArchive() const { return m_archive; }
    // The check events of every site, for whoever follows them.
    SiteEvents* events() const { return m_events; }
    QTimer* passTimer() const;
    QTimer* progressTimer() const;
    void setAlarmSound(const QString& path);

    MonitorState state() const { return m_state; }
    bool isMonitoring() const { return m_state == MonitorState::On; }
    void setState(MonitorState state);
    int currentRow() const { return m_currentRow; }
    // For the monitor's own parts; the window gives commands instead.
    void setCurrentRow(int row) { m_currentRow = row; }
    bool anyChecked() const { return m_anyChecked; }
    void setAnyChecked(bool any) { m_anyChecked = any; }
    bool tamperBusy() const { return m_tamperBusy; }
    void setTamperBusy(bool busy);

    bool progressVisible() const { return m_progressVisible; }
    int progressValue() const { return m_progressValue; }
    void setProgressVisible(bool visible);
    void setProgressValue(int value);

    // How the checks run; applies from the next check that falls due, also
    // while monitoring is on. The number of checks at once is kept within
    // its bounds.
    void setCheckMode(const CheckModeSettings& settings);
    CheckModeSettings checkMode() const { return m_checkMode; }

    // The select-all box: ticks or unticks every row; the walk ends one beyond the last.
    void selectAll(bool checked);
    // A toolbar command begins: the row walk and the ticked-row finding start afresh.
    void beginCommand();
    // "del": removes the ticked rows; the walk ends on the last row left.
    Result<void> deleteTicked();
    // "edit": the first ticked row (0 when none); the walk stops on it, or
    // ends on the last row when none is ticked.
    int firstTickedToEdit();

signals:
    void stateChanged(MonitorState state);
    void tamperBusyChanged(bool busy);
    void progressChanged();

private:
    SiteList* m_sites;
    SiteGroups* m_groups;
    PageFetcher* m_fetcher;
    AlarmPlayer* m_player;
    SiteCheck* m_check;
    MonitorCycle* m_cycle;
    TamperSwitch* m_tamper;
    TamperArchive* m_archive;
    SiteEvents* m_events;
    MonitorState m_state = MonitorState::Off;
    CheckModeSettings m_checkMode;
    int m_currentRow = 0;
    bool m_anyChecked = false;
    bool m_tamperBusy = false;
    bool m_progressVisible = false;
    int m_progressValue = kProgressMin;
};
