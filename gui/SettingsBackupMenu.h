#pragma once

#include "dialogs/RestoreSettingsWindow.h"
#include "sites/SettingsBackup.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AlertService;
class MonitorSession;
class QMenu;
class QWidget;

// "备份设置…" and "恢复设置…" beside the list's import and export: the whole
// setup into one file without secrets, and back from it after a question,
// with a copy of each file replaced; the list and the alerts are read again.
class SettingsBackupMenu : public QObject
{
    Q_OBJECT
public:
    SettingsBackupMenu(MonitorSession* session, AlertService* alerts, const QString& folder,
                       QMenu* menu, QWidget* window);

    void askBackup();
    void askRestore();
    // Writes the backup to `path`; false, with the reason shown, when it cannot.
    bool backupTo(const QString& path);
    // Reads `path` and asks whether to restore it; false, with the reason
    // shown, when it is no backup of ours.
    bool openRestore(const QString& path);
    RestoreSettingsWindow* restoreWindow() const { return m_restoreWindow; }
    // The clock that names the copies; for tests.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    void told(const QString& text);
    // The list was read again from the restored files.
    void restored();

private:
    void restore(const QList<SettingsBackup::File>& files);

    MonitorSession* m_session;
    AlertService* m_alerts;
    QString m_folder;
    QWidget* m_window;
    QPointer<RestoreSettingsWindow> m_restoreWindow;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
