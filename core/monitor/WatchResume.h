#pragma once

#include "Result.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

class MonitorSession;
class QSettings;

// Remembers which sites are ticked and whether monitoring is on, in the
// program's settings file, so that the watch goes on after a restart or a
// reboot: resume() ticks the same sites again and starts monitoring when it
// was on, unless the operator switched that off.
//
// Keys (duvidar.ini): [Monitor]/resume (default true), [Monitor]/wasOn,
// [Monitor]/ticked (the ids of the ticked sites). Written on a thread of its
// own, as the file is synced to disk.
class WatchResume : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kSettingsFileName = "duvidar.ini";

    // `siteFolder` holds web.ini and duvidar.ini.
    WatchResume(MonitorSession* session, const QString& siteFolder, QObject* parent = nullptr);
    ~WatchResume() override;

    QString settingsPath() const { return m_path; }

    // "启动后继续上次的监控".
    bool resumeEnabled() const;
    void setResumeEnabled(bool enabled);

    // Ticks the sites ticked at the end of the last run and starts monitoring
    // when it was on then; nothing when resuming is off. From then on the
    // ticks and the monitoring state are remembered. True when monitoring
    // was started.
    bool resume();

    // Waits for the settings being written; for the program's end and tests.
    void waitForWrites();

signals:
    // The file could not be written (it keeps what it held); on the object's thread.
    void writeFailed(const Error& error);

private:
    void write(const std::function<void(QSettings&)>& change);
    void scheduleSave();
    void save();

    MonitorSession* m_session;
    QString m_path;
    QThreadPool m_writer;
    bool m_remembering = false;
    bool m_saveScheduled = false;
};
