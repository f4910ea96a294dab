/*
 * Writes the status page on a timer or on request. A due tick() calls writeTo(), which takes the
 * snapshot on the calling thread and hands it to the pool. The result comes back through the
 * application's event loop, where the busy flag is cleared and `written` is emitted. Members are
 * touched only outside the pool's task, so they need no lock.
 */
#include "StatusPageWriter.h"

#include "DurableFile.h"
#include "IniFile.h"
#include "StatusPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>

// Lets a QVariant hold the result that `written` carries.
Q_DECLARE_METATYPE(Result<void>)

StatusPageWriter::StatusPageWriter(Snapshot snapshot, QString iniPath, QString historyPath,
                                   QObject* parent)
    : QObject(parent), m_snapshot(std::move(snapshot)), m_iniPath(std::move(iniPath)),
      m_historyPath(std::move(historyPath)), m_settings(readSettings(m_iniPath))
{
    // The timer only asks whether a page is due, so one may come up to about 30 seconds late. The
    // first page after a start waits for the first timeout.
    m_timer.setInterval(30000);
    connect(&m_timer, &QTimer::timeout, this, &StatusPageWriter::tick);
    m_timer.start();
}

StatusPageWriter::Settings StatusPageWriter::readSettings(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    Settings s;
    s.enabled = ini.value(QStringLiteral("StatusPage/enabled"), false).toBool();
    s.folder = ini.value(QStringLiteral("StatusPage/folder")).toString();
    // A number out of range is pulled to the nearest limit: 0, or text that is no number, gives 1,
    // and 2000 gives 1440.
    s.minutes = std::clamp(ini.value(QStringLiteral("StatusPage/minutes"), 5).toInt(),
                           Settings::kMinMinutes, Settings::kMaxMinutes);
    s.groups = ini.value(QStringLiteral("StatusPage/groups"), true).toBool();
    return s;
}

Result<void> StatusPageWriter::setSettings(const Settings& settings)
{
    Settings s = settings;
    s.minutes = std::clamp(s.minutes, Settings::kMinMinutes, Settings::kMaxMinutes);
    const Result<void> saved = IniFile::update(m_iniPath, [&s](QSettings& ini) {
        ini.setValue(QStringLiteral("StatusPage/enabled"), s.enabled);
        ini.setValue(QStringLiteral("StatusPage/folder"), s.folder);
        ini.setValue(QStringLiteral("StatusPage/minutes"), s.minutes);
        ini.setValue(QStringLiteral("StatusPage/groups"), s.groups);
    });
    // When saving fails, the settings in use and the next due time stay as they were.
    if (!saved)
        return saved;
    m_settings = s;
    // An invalid time means due now. If a page is still being written, tick() returns without
    // setting a new time, and the next timeout after it ends writes the page.
    m_next = QDateTime();
    tick();
    return {};
}

void StatusPageWriter::tick()
{
    if (!m_settings.enabled || m_settings.folder.isEmpty() || m_writing)
        return;
    const QDateTime now = m_clock();
    if (m_next.isValid() && now < m_next)
        return;
    // Set before the write, so a failed page is tried again only after the full interval.
    m_next = now.addSecs(qint64(m_settings.minutes) * 60);
    writeTo(QDir(m_settings.folder).filePath(QLatin1String(kFileName)), m_settings.groups);
}

void StatusPageWriter::writeTo(const QString& path, bool groups)
{
    m_writing = true;
    SiteOverview overview = m_snapshot();
    overview.at = m_clock();
    // The window of time between start and result may outlast this object. The pointer is
    // therefore only tested in the queued call below, never in the pool's task.
    QPointer<StatusPageWriter> self(this);
    QThreadPool::globalInstance()->start(
        [self, overview = std::move(overview), history = m_historyPath, path, groups]() mutable {
            overview.readHistory(history);
            StatusPage::Options options;
            options.groups = groups;
            options.reasons = false;
            const Result<void> result =
                DurableFile::write(path, StatusPage::html(overview, options).toUtf8());
            // Posted to the application object because this one may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, path, result] {
                    if (!self)
                        return;
                    // Cleared before the signal, so that a slot which changes the settings gets
                    // its page at once.
                    self->m_writing = false;
                    emit self->written(path, result);
                },
                Qt::QueuedConnection);
        });
}
