/*
 * Builds the monitoring objects, wires them together and holds the state they share. The helpers
 * get a pointer to this object and reach each other through its accessors, while changes to
 * buttons and progress go out as signals for a display to follow. Monitoring, CurrentRow and
 * AnyChecked are plain values whose setters send no signal.
 */
#include "monitor/Watchdog.h"

#include "fetch/Inet.h"
#include "monitor/AlarmPlayer.h"
#include "monitor/ConnectionStateDisplay.h"
#include "monitor/MonitorCycle.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperBaseline.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"

Watchdog::Watchdog(const QString& programFolder, QObject* parent)
    : QObject(parent), m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("Watchdog"));
    m_sites = new SiteList(programFolder, this);
    m_sites->setObjectName(QStringLiteral("ListView1Model"));
    m_inet = new Inet(this);
    m_inet->setObjectName(QStringLiteral("Inet1"));
    m_player = new AlarmPlayer(this);
    m_player->setObjectName(QStringLiteral("MMControl1"));
    // The site list, fetcher and player must exist by now, because their pointers are passed in
    // here by value.
    m_check = new SiteCheck(m_sites, m_inet, m_player, programFolder, this);
    m_cycle = new MonitorCycle(this);
    m_tamper = new TamperBaseline(this);
    m_display = new ConnectionStateDisplay(this);
    connect(m_inet, &Inet::StateChanged, m_display, &ConnectionStateDisplay::StateChanged);

    m_buttons.insert(QStringLiteral("ks"),
                     {QStringLiteral("开始监测"), QStringLiteral("play"), true});
    m_buttons.insert(QStringLiteral("gm"),
                     {QStringLiteral("挂马监测"), QStringLiteral("mm"), true});
}

Watchdog::~Watchdog() = default;

SiteTableModel* Watchdog::model() const
{
    return m_sites->model();
}

QTimer* Watchdog::Timer1() const
{
    return m_cycle->Timer1();
}

QTimer* Watchdog::Timer2() const
{
    return m_cycle->Timer2();
}

// Signals even if the state is unchanged. An unknown key is not rejected: operator[] inserts a new
// button under it.
void Watchdog::setButtonEnabled(const QString& key, bool enabled)
{
    m_buttons[key].enabled = enabled;
    emit buttonChanged(key);
}

void Watchdog::setButtonLook(const QString& key, const QString& image, const QString& caption)
{
    Button& b = m_buttons[key];
    b.image = image;
    b.caption = caption;
    emit buttonChanged(key);
}

void Watchdog::setProgressVisible(bool visible)
{
    if (m_progressVisible == visible)
        return;
    m_progressVisible = visible;
    emit progressChanged();
}

void Watchdog::setProgressValue(int value)
{
    // Clamped before the comparison, so 100 is stored as 66, and a following 80 sends no signal.
    value = qBound(kProgressMin, value, kProgressMax);
    if (m_progressValue == value)
        return;
    m_progressValue = value;
    emit progressChanged();
}

// Uses m_currentRow itself as the loop counter, so slots run by setChecked see the row being
// changed. It ends at n + 1, which is 1 for an empty table.
void Watchdog::selectAll(bool checked)
{
    SiteTableModel* m = model();
    const int n = m_sites->SiteCount();
    for (m_currentRow = 1; m_currentRow <= n; ++m_currentRow)
        m->setChecked(m_currentRow, checked);
}
