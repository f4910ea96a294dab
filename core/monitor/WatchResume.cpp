/*
 * Keeps the ticked sites and the monitoring state on disk and puts them back at start-up. Signals
 * of the table and the session lead to scheduleSave(), which defers one save() to the event loop;
 * save() takes a snapshot on the object's own thread and write() hands it to a pool thread. Ticks
 * and state are not saved before resume() has run, so filling the table at start-up cannot
 * overwrite the last run's record before it is read.
 */
#include "monitor/WatchResume.h"

#include "IniFile.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"

#include <QDir>
#include <QSet>
#include <QSettings>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kResumeKey = u"Monitor/resume"_s;
const QString kWasOnKey = u"Monitor/wasOn"_s;
const QString kTickedKey = u"Monitor/ticked"_s;
} // namespace

WatchResume::WatchResume(MonitorSession* session, const QString& siteFolder, QObject* parent)
    : QObject(parent), m_session(session),
      m_path(QDir(siteFolder).filePath(QString::fromLatin1(kSettingsFileName)))
{
    // One thread keeps the writes in order: with two, an older snapshot could reach the file after
    // a newer one.
    m_writer.setMaxThreadCount(1);
    SiteTable* table = session->table();
    connect(table, &SiteTable::rowsChanged, this, [this](int, int, SiteTable::Fields fields) {
        if (fields & SiteTable::Field::Checked)
            scheduleSave();
    });
    connect(table, &SiteTable::rowsRemoved, this, &WatchResume::scheduleSave);
    connect(table, &SiteTable::rowsInserted, this, &WatchResume::scheduleSave);
    connect(table, &SiteTable::reset, this, &WatchResume::scheduleSave);
    connect(session, &MonitorSession::stateChanged, this, [this](MonitorState state) {
        // Starting ends in On or goes back to Off; either is saved then.
        if (state != MonitorState::Starting)
            scheduleSave();
    });
}

WatchResume::~WatchResume()
{
    m_writer.waitForDone();
}

bool WatchResume::resumeEnabled() const
{
    const QSettings settings(m_path, QSettings::IniFormat);
    return settings.value(kResumeKey, true).toBool();
}

void WatchResume::setResumeEnabled(bool enabled)
{
    write([enabled](QSettings& settings) { settings.setValue(kResumeKey, enabled); });
}

void WatchResume::waitForWrites()
{
    // A change still waiting for its burst to end is written now.
    if (m_saveScheduled) {
        // Cleared first, so that the timer shot still pending finds nothing to do and does not
        // save a second time.
        m_saveScheduled = false;
        save();
    }
    m_writer.waitForDone();
}

bool WatchResume::resume()
{
    // Settings written by this run go first.
    waitForWrites();
    bool started = false;
    const QSettings settings(m_path, QSettings::IniFormat);
    if (settings.value(kResumeKey, true).toBool()) {
        QSet<SiteId> ticked;
        const QStringList ids = settings.value(kTickedKey).toStringList();
        // Text that is not a number and ids not above kNoSite are skipped; a repeated id counts
        // once in the set.
        for (const QString& text : ids) {
            bool ok = false;
            const SiteId id = text.trimmed().toLongLong(&ok);
            if (ok && id > kNoSite)
                ticked.insert(id);
        }
        SiteTable* table = m_session->table();
        // Rows count from 1. Ticks are only added here; a row ticked already stays ticked.
        for (int r = 1; r <= table->count() && !ticked.isEmpty(); ++r) {
            if (ticked.contains(table->at(r)->id))
                table->setChecked(r, true);
        }
        // Set before the start, since scheduleSave() ignores state changes until then and the
        // first pass runs inside startStopCommand().
        m_remembering = true;
        if (!ticked.isEmpty() && settings.value(kWasOnKey, false).toBool() &&
            !m_session->isMonitoring()) {
            m_session->setAnyChecked(false);
            m_session->setCurrentRow(0);
            // The first pass runs here, as after a click on the start button.
            started = m_session->cycle()->startStopCommand() == MonitorCycle::StartStop::Started;
        }
    }
    // Reached with resuming switched off too, so this run is remembered either way. The save then
    // replaces the old record with what the table and the session hold now.
    m_remembering = true;
    scheduleSave();
    return started;
}

void WatchResume::scheduleSave()
{
    if (!m_remembering || m_saveScheduled)
        return;
    m_saveScheduled = true;
    // One write for a burst of changes, such as the select-all box.
    QTimer::singleShot(0, this, [this] {
        if (!m_saveScheduled)
            return;
        m_saveScheduled = false;
        save();
    });
}

void WatchResume::save()
{
    // Gathered here and not in the write, so that the pool thread never touches the table or the
    // session.
    QStringList ids;
    SiteTable* table = m_session->table();
    for (int r = 1; r <= table->count(); ++r) {
        const SiteRowRef row = table->at(r);
        if (row->checked && row->id > kNoSite)
            ids.append(QString::number(row->id));
    }
    // Starting counts as on, so a tick changed during the start does not record monitoring as off.
    const bool on = m_session->state() != MonitorState::Off;
    write([on, ids](QSettings& settings) {
        settings.setValue(kWasOnKey, on);
        // An empty list would be written as "@Invalid()".
        if (ids.isEmpty())
            settings.remove(kTickedKey);
        else
            settings.setValue(kTickedKey, ids);
    });
}

void WatchResume::write(const std::function<void(QSettings&)>& change)
{
    // The path and the change are copied into the task; `this` serves only to report a failure
    // back on its own thread.
    m_writer.start([this, path = m_path, change] {
        const Result<void> written = IniFile::update(path, change);
        if (!written) {
            // The pool is waited for before this object goes.
            QMetaObject::invokeMethod(
                this, [this, error = written.error()] { emit writeFailed(error); },
                Qt::QueuedConnection);
        }
    });
}
