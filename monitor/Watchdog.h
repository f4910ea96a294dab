#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class AlarmPlayer;
class ConnectionStateDisplay;
class Inet;
class MonitorCycle;
class SiteCheck;
class SiteList;
class SiteTableModel;
class TamperBaseline;
class QTimer;

// Everything the watchdog does without a window, in one place: the site list,
// the fetcher, the check, the monitoring cycle, the tamper check, the alarm
// player, and the main window's shared variables (Monitoring, CurrentRow,
// AnyChecked) and the state of the two toolbar buttons and the progress bar
// that the monitoring code drives. The main window shows this state.
class Watchdog : public QObject
{
    Q_OBJECT
public:
    struct Button
    {
        QString caption;
        QString image;
        bool enabled = true;
    };

    explicit Watchdog(const QString& programFolder, QObject* parent = nullptr);
    ~Watchdog() override;

    const QString& programFolder() const { return m_programFolder; }
    SiteList* sites() const { return m_sites; }
    SiteTableModel* model() const;
    Inet* inet() const { return m_inet; }
    AlarmPlayer* player() const { return m_player; }
    SiteCheck* check() const { return m_check; }
    MonitorCycle* cycle() const { return m_cycle; }
    TamperBaseline* tamper() const { return m_tamper; }
    ConnectionStateDisplay* display() const { return m_display; }
    QTimer* Timer1() const;
    QTimer* Timer2() const;

    int Monitoring() const { return m_monitoring; }
    void setMonitoring(int v) { m_monitoring = v; }
    int CurrentRow() const { return m_currentRow; }
    void setCurrentRow(int v) { m_currentRow = v; }
    int AnyChecked() const { return m_anyChecked; }
    void setAnyChecked(int v) { m_anyChecked = v; }

    Button button(const QString& key) const { return m_buttons.value(key); }
    void setButtonEnabled(const QString& key, bool enabled);
    void setButtonLook(const QString& key, const QString& image, const QString& caption);

    bool progressVisible() const { return m_progressVisible; }
    int progressValue() const { return m_progressValue; }
    void setProgressVisible(bool visible);
    void setProgressValue(int value);
    static constexpr int kProgressMin = 1;
    static constexpr int kProgressMax = 66;

    // The select-all box: ticks or unticks every row, walking with CurrentRow.
    void selectAll(bool checked);

signals:
    void buttonChanged(const QString& key);
    void progressChanged();

private:
    QString m_programFolder;
    SiteList* m_sites;
    Inet* m_inet;
    AlarmPlayer* m_player;
    SiteCheck* m_check;
    MonitorCycle* m_cycle;
    TamperBaseline* m_tamper;
    ConnectionStateDisplay* m_display;
    int m_monitoring = 0;
    int m_currentRow = 0;
    int m_anyChecked = 0;
    QHash<QString, Button> m_buttons;
    bool m_progressVisible = false;
    int m_progressValue = kProgressMin;
};
