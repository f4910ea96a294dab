/*
 * Shows what a backup would restore and asks for a decision. The window restores nothing itself:
 * accepting emits restoreAsked() with its own copy of the files, and whoever is connected does the
 * work.
 */
#include "RestoreSettingsWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

RestoreSettingsWindow::RestoreSettingsWindow(const QString& path,
                                             const QList<SettingsBackup::File>& files,
                                             QWidget* parent)
    : QDialog(parent), m_files(files)
{
    setObjectName(QStringLiteral("RestoreSettingsWindow"));
    setWindowTitle(QStringLiteral("恢复设置"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("从 %1 恢复以下文件：").arg(path));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("restoreFileList"));
    // Sizes have one decimal and steps of 1024, so 1536 bytes read as 1.5 kB. Both values go into
    // a single arg() call, so a "%2" inside a file name is not taken for a placeholder.
    for (const SettingsBackup::File& f : files)
        list->addItem(QStringLiteral("%1（%2）")
                          .arg(f.name, QLocale::system().formattedDataSize(
                                           f.bytes.size(), 1, QLocale::DataSizeTraditionalFormat)));
    layout->addWidget(list);
    auto* warning = new QLabel(QStringLiteral(
        "恢复前将停止监控。数据文件夹中被替换的文件另存为“文件名.before-restore-时间”。\n"
        "备份中不含密码、密钥等机密信息：恢复后请在“邮件报警”和“电话报警”中重新填写。"));
    warning->setObjectName(QStringLiteral("restoreWarning"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter then cancels, so a restore is not started by a stray key press.
    cancel->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Emitted before accept(), so directly connected slots have finished by the time the
        // dialog reports that it was accepted.
        emit restoreAsked(m_files);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
