#pragma once

#include "Result.h"
#include "history/SiteOverview.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The status page on disk: saved once where the operator asks ("导出状态页…"),
// or written every N minutes as index.html into a chosen folder, for any
// web server to serve. The table's snapshot is taken on the window's thread;
// the history's reading, the page and its durable write run on the thread
// pool. Its settings are duvidar.ini's [StatusPage].
class StatusPageWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFileName = "index.html";

    struct Settings
    {
        bool enabled = false;
        QString folder;
        int minutes = 5;
        bool groups = true;

        static constexpr int kMinMinutes = 1;
        static constexpr int kMaxMinutes = 1440;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    using Snapshot = std::function<SiteOverview()>;
    // `iniPath` holds the settings; `historyPath` the history read for each page.
    StatusPageWriter(Snapshot snapshot, QString iniPath, QString historyPath,
                     QObject* parent = nullptr);

    const Settings& settings() const { return m_settings; }
    // Keeps the settings in duvidar.ini; the next page is due at once.
    Result<void> setSettings(const Settings& settings);
    static Settings readSettings(const QString& iniPath);

    // Writes the page to `path` now; `written` tells how it went.
    void writeTo(const QString& path, bool groups);
    // Writes the folder's page when it is due (the timer asks every 30 s).
    void tick();
    QDateTime nextDue() const { return m_next; }

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QTimer* timer() { return &m_timer; }

signals:
    void written(const QString& path, const Result<void>& result);

private:
    Snapshot m_snapshot;
    QString m_iniPath;
    QString m_historyPath;
    Settings m_settings;
    QDateTime m_next;
    bool m_writing = false;
    QTimer m_timer;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
