/*
 * Builds the monitoring parts, wires them together and holds the state they share. Setters that
 * have a signal compare first and emit only on a real change, so repeated calls from the timers
 * cost their listeners nothing. The row commands work on the site list and leave currentRow where
 * their walk ends.
 */
#include "monitor/MonitorSession.h"

#include "events/SiteEvents.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "monitor/AlarmPlayer.h"
#include "monitor/CheckModeFile.h"
#include "monitor/MonitorCycle.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperArchive.h"
#include "monitor/TamperSwitch.h"
#include "sites/DataFolder.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"

#include <QDir>

MonitorSession::MonitorSession(const QString& siteFolder, QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("MonitorSession"));
    // The order matters: the events, list, fetcher and player are handed to the check, and table()
    // reads through m_sites. The cycle and the tamper switch receive the session itself, so they
    // come after these; pointers assigned further down are still unset while they are built.
    m_events = new SiteEvents(this);
    m_sites = new SiteList(siteFolder, this);
    m_groups = new SiteGroups(m_sites, this);
    m_fetcher = new PageFetcher(this);
    m_fetcher->setObjectName(QStringLiteral("Inet1"));
    m_player = new AlarmPlayer(this);
    m_player->setObjectName(QStringLiteral("MMControl1"));
    m_check = new SiteCheck(m_sites->table(), m_fetcher, m_player, m_events, this);
    m_check->setSiteSettings(m_sites->settings());
    m_check->setAlarmSound(DataFolder::soundFile(siteFolder));
    m_cycle = new MonitorCycle(this);
    m_tamper = new TamperSwitch(this);
    m_archive = new TamperArchive(m_sites->table(), siteFolder, this);
    const QString settingsFile = QDir(siteFolder).filePath(QStringLiteral("duvidar.ini"));
    m_fetcher->setCaFile(FetchSettings::read(settingsFile).caFile);
    // Goes through the setter, so a number read from the file is bounded too.
    setCheckMode(CheckModeFile::read(settingsFile));
    m_check->setCertificateWarningsFile(settingsFile);
}

// The parts are children of this object and are deleted by ~QObject, after the session's own
// fields have ended; their destructors must not use the session's state.
MonitorSession::~MonitorSession() = default;

SiteTable* MonitorSession::table() const
{
    return m_sites->table();
}

SiteSettingsStore* MonitorSession::siteSettings() const
{
    return m_sites->settings();
}

QTimer* MonitorSession::passTimer() const
{
    return m_cycle->passTimer();
}

QTimer* MonitorSession::progressTimer() const
{
    return m_cycle->progressTimer();
}

void MonitorSession::setAlarmSound(const QString& path)
{
    m_check->setAlarmSound(path);
}

void MonitorSession::setState(MonitorState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void MonitorSession::setTamperBusy(bool busy)
{
    if (m_tamperBusy == busy)
        return;
    m_tamperBusy = busy;
    emit tamperBusyChanged(busy);
}

void MonitorSession::setProgressVisible(bool visible)
{
    if (m_progressVisible == visible)
        return;
    m_progressVisible = visible;
    emit progressChanged();
}

void MonitorSession::setProgressValue(int value)
{
    // Bounded before comparing: 0 becomes 1 and 70 becomes 66, so a bar already at 66 emits
    // nothing.
    value = qBound(kProgressMin, value, kProgressMax);
    if (m_progressValue == value)
        return;
    m_progressValue = value;
    emit progressChanged();
}

void MonitorSession::setCheckMode(const CheckModeSettings& settings)
{
    m_checkMode = settings;
    m_checkMode.parallelChecks =
        qBound(CheckModeSettings::kMinParallelChecks, settings.parallelChecks,
               CheckModeSettings::kMaxParallelChecks);
}

void MonitorSession::selectAll(bool checked)
{
    table()->setAllChecked(checked);
    // Rows count from 1: with 5 rows the walk ends at 6.
    m_currentRow = table()->count() + 1;
}

void MonitorSession::beginCommand()
{
    m_anyChecked = false;
    m_currentRow = 0;
}

Result<void> MonitorSession::deleteTicked()
{
    Result<void> saved = m_sites->removeChecked();
    // Set whether or not saving succeeded; the caller learns of a failure from the result.
    m_currentRow = m_sites->siteCount();
    return saved;
}

int MonitorSession::firstTickedToEdit()
{
    SiteTable* rows = table();
    for (int r = 1; r <= rows->count(); ++r) {
        if (rows->isChecked(r)) {
            m_currentRow = r;
            return r;
        }
    }
    // In an empty table this is 0.
    m_currentRow = rows->count();
    return 0;
}
