/*
 * Builds a save dialog for CSV files with its labels and file types in Chinese, and hands the
 * picked path to a callback. The dialog is made and set up first, then shown window-modal without
 * blocking, so the answer comes through a signal after the call has returned.
 */
#include "CsvSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The "类型" column in words of our own: Qt's catalogue may lack them.
class ChineseIconProvider : public QFileIconProvider
{
public:
    QString type(const QFileInfo& info) const override
    {
        // A root is a directory too, so it has to be tested before isDir().
        if (info.isRoot())
            return QStringLiteral("磁盘");
        if (info.isDir())
            return QStringLiteral("文件夹");
        if (info.isSymLink() && !info.exists())
            return QStringLiteral("快捷方式");
        // The text after the last dot: "a.tar.gz" gives "GZ 文件".
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件")
                                : QStringLiteral("%1 文件").arg(suffix.toUpper());
    }
};
} // namespace

QString CsvSaveDialog::startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location can be named without existing on disk.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QFileDialog* CsvSaveDialog::make(QWidget* parent, const QString& title, const QString& fileName)
{
    auto* dialog =
        new QFileDialog(parent, title, startFolder(), QStringLiteral("CSV 文件 (*.csv)"));
    dialog->setObjectName(QStringLiteral("csvSaveDialog"));
    // The icon provider and the label texts below are for Qt's own dialog; a native one need not
    // follow them.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // Owned by the dialog, which outlives every use of it.
    auto* provider = new ChineseIconProvider;
    // The dialog does not take ownership of the provider, hence the deletion on destroyed().
    dialog->setIconProvider(provider);
    QObject::connect(dialog, &QObject::destroyed, [provider] { delete provider; });
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->selectFile(fileName);
    return dialog;
}

QFileDialog* CsvSaveDialog::ask(QWidget* parent, const QString& title, const QString& fileName,
                                std::function<void(const QString&)> chosen)
{
    QFileDialog* dialog = make(parent, title, fileName);
    // The returned pointer is good until the dialog closes; a caller that keeps it needs a guarded
    // one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty() && chosen)
                             chosen(path);
                     });
    dialog->open();
    return dialog;
}
