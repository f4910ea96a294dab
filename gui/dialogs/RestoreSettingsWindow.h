#pragma once

#include "sites/SettingsBackup.h"

#include <QDialog>
#include <QList>

// "恢复设置" ("RestoreSettingsWindow"): the question before a restore. It
// names the files the backup holds and what happens to the ones they replace,
// and says that no secret comes back; "恢复" (okButton) restores.
class RestoreSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    RestoreSettingsWindow(const QString& path, const QList<SettingsBackup::File>& files,
                          QWidget* parent = nullptr);

    const QList<SettingsBackup::File>& files() const { return m_files; }

signals:
    void restoreAsked(const QList<SettingsBackup::File>& files);

private:
    QList<SettingsBackup::File> m_files;
};
