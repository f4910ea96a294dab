/*
 * Adds a backup and a restore command to a menu and carries both out. A backup goes from the save
 * dialog to backupTo(), which builds the archive in memory and then writes it. A restore goes from
 * the open dialog to openRestore(), which reads the file and shows a window; that window's
 * restoreAsked signal leads to restore(). The dialogs and the window are opened without blocking,
 * so their answers arrive through signals. Failures are shown in a message box, while success is
 * told through told().
 */
#include "SettingsBackupMenu.h"

#include "AlertService.h"
#include "CsvSaveDialog.h"
#include "DurableFile.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "dialogs/RestoreSettingsWindow.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>

namespace {
// A backup is a few files of settings: anything much larger is not one.
constexpr qint64 kMaxBackupBytes = 256 * 1024 * 1024;

QString why(const Error& error)
{
    return OsErrorText::describe(error.kind, error.text);
}
} // namespace

SettingsBackupMenu::SettingsBackupMenu(MonitorSession* session, AlertService* alerts,
                                       const QString& folder, QMenu* menu, QWidget* window)
    : QObject(window), m_session(session), m_alerts(alerts), m_folder(folder), m_window(window)
{
    // Beside the list's export, before whatever follows it.
    QAction* before = nullptr;
    const QList<QAction*> actions = menu->actions();
    // The loop ends one short of the last action so that i + 1 exists. If the export action is
    // last or not in the menu, `before` stays null and insertAction() appends at the end.
    for (qsizetype i = 0; i + 1 < actions.size(); ++i)
        if (actions.at(i)->objectName() == QLatin1String("exportSitesAction"))
            before = actions.at(i + 1);
    auto* backup = new QAction(QStringLiteral("备份设置…"), menu);
    backup->setObjectName(QStringLiteral("backupSettingsAction"));
    backup->setToolTip(QStringLiteral("网站列表、分组和各项设置存为一个文件，不含密码等机密信息"));
    connect(backup, &QAction::triggered, this, &SettingsBackupMenu::askBackup);
    auto* restore = new QAction(QStringLiteral("恢复设置…"), menu);
    restore->setObjectName(QStringLiteral("restoreSettingsAction"));
    connect(restore, &QAction::triggered, this, &SettingsBackupMenu::askRestore);
    // Both go before the same action, so the one inserted first ends up above: backup, then
    // restore.
    menu->insertAction(before, backup);
    menu->insertAction(before, restore);
}

void SettingsBackupMenu::askBackup()
{
    QFileDialog* dialog = CsvSaveDialog::make(
        m_window, QStringLiteral("备份设置（不含密码等机密信息）"),
        QStringLiteral("网站监测设置-%1.json").arg(m_clock().toString(QStringLiteral("yyyyMMdd"))));
    dialog->setObjectName(QStringLiteral("backupSaveDialog"));
    dialog->setNameFilter(QStringLiteral("设置备份 (*.json)"));
    dialog->setDefaultSuffix(QStringLiteral("json"));
    // Nothing keeps the pointer: the dialog frees itself when it closes, and each call makes a new
    // one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            backupTo(path);
    });
    dialog->open();
}

bool SettingsBackupMenu::backupTo(const QString& path)
{
    // The whole archive is made before `path` is touched, so settings that cannot be read leave an
    // earlier backup at that path as it was.
    const Result<QByteArray> archive = SettingsBackup::create(
        m_folder, m_clock(),
        QStringLiteral("网站监测的设置备份。不含密码、密钥等机密信息，恢复后需重新填写。"));
    if (!archive.ok()) {
        MessageBox::show(QStringLiteral("无法读取设置文件：%1").arg(why(archive.error())));
        return false;
    }
    if (const Result<void> written = DurableFile::write(path, *archive); !written) {
        MessageBox::show(QStringLiteral("无法写入文件 %1：%2").arg(path, why(written.error())));
        return false;
    }
    emit told(QStringLiteral("已备份设置到 %1（不含密码等机密信息）").arg(path));
    return true;
}

void SettingsBackupMenu::askRestore()
{
    QFileDialog* dialog = CsvSaveDialog::make(m_window, QStringLiteral("恢复设置"), QString());
    dialog->setObjectName(QStringLiteral("restoreOpenDialog"));
    // The same helper makes the save dialog, so the mode is set here to opening, and to one file
    // that exists.
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("设置备份 (*.json)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            openRestore(path);
    });
    dialog->open();
}

bool SettingsBackupMenu::openRestore(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MessageBox::show(
            QStringLiteral("无法打开文件 %1：%2").arg(path, why(DurableFile::systemError(errno))));
        return false;
    }
    // The size is tested before readAll(), so that a huge file picked by mistake is not loaded
    // into memory. A file of exactly 268,435,456 bytes still passes.
    if (file.size() > kMaxBackupBytes) {
        MessageBox::show(QStringLiteral("%1 不是本程序的设置备份").arg(path));
        return false;
    }
    const Result<QList<SettingsBackup::File>> files = SettingsBackup::read(file.readAll());
    if (!files.ok()) {
        // The kind of error picks the message. For BadAddress the error's text is the name of the
        // file that was refused, and it is put into the message; the last wording covers each kind
        // not named here.
        const Error& e = files.error();
        MessageBox::show(
            e.kind == ErrorKind::BadAddress
                ? QStringLiteral("%1 中含有本程序不会恢复的文件“%2”，未恢复任何文件")
                      .arg(path, e.text)
            : e.kind == ErrorKind::Empty
                ? QStringLiteral("%1 中没有可恢复的文件").arg(path)
                : QStringLiteral("%1 不是本程序的设置备份，或已损坏，未恢复任何文件").arg(path));
        return false;
    }
    // One restore window at a time. The QPointer is null once an earlier window has deleted
    // itself, and deleting null does nothing.
    delete m_restoreWindow;
    m_restoreWindow = new RestoreSettingsWindow(path, *files, m_window);
    m_restoreWindow->setAttribute(Qt::WA_DeleteOnClose);
    // The files go back through the signal, so nothing is written to the settings folder until the
    // window asks for it.
    connect(m_restoreWindow, &RestoreSettingsWindow::restoreAsked, this,
            &SettingsBackupMenu::restore);
    m_restoreWindow->open();
    return true;
}

void SettingsBackupMenu::restore(const QList<SettingsBackup::File>& files)
{
    // A check under way must not write into the list being replaced.
    if (m_session->state() != MonitorState::Off)
        m_session->cycle()->startStopCommand();
    // The result is held rather than acted on at once: a restore that failed midway may have
    // replaced some files, so the reloads and restored() below must happen in either case.
    const Result<SettingsBackup::Restored> done =
        SettingsBackup::restore(m_folder, files, m_clock());
    // What reached the disk is read again, whole or in part.
    const Result<SiteList::Loaded> loaded = m_session->sites()->reload();
    m_alerts->reload();
    emit restored();
    // A failed restore is reported ahead of a list that cannot be read, and the return keeps it to
    // one message box. Neither failure reaches told().
    if (!done.ok()) {
        MessageBox::show(QStringLiteral("恢复设置未完成：%1").arg(why(done.error())));
        return;
    }
    if (!loaded.ok()) {
        MessageBox::show(QStringLiteral("已恢复的网站列表无法读取：%1").arg(why(loaded.error())));
        return;
    }
    // The count is taken from the list as reloaded above, so it tells what is now in use.
    emit told(QStringLiteral("已恢复设置：%1 个网站；原文件另存为 .before-restore 副本；"
                             "请重新填写报警的密码等机密信息")
                  .arg(m_session->sites()->siteCount()));
}
