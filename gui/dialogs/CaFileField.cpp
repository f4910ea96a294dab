/*
 * Pairs a text box with a button that fills it from a file chooser. The box's text is the only
 * state: path() reads it trimmed, browse() writes the chosen file into it, and problem() judges it
 * at the moment of the call. Nothing is checked while typing, so the owner has to ask problem()
 * itself.
 */
#include "dialogs/CaFileField.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

CaFileField::CaFileField(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    m_box = new QLineEdit(this);
    m_box->setObjectName(objectName);
    m_box->setPlaceholderText(QStringLiteral(u"可选：内部证书颁发机构的证书文件（PEM）"));
    m_box->setToolTip(QStringLiteral(u"除系统的证书外还信任这个证书颁发机构，"
                                     u"用于由单位内部证书颁发机构签发证书的服务器；"
                                     u"留空则只信任系统的证书"));
    m_browse = new QPushButton(QStringLiteral(u"浏览…"), this);
    m_browse->setObjectName(objectName + QStringLiteral("Browse"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box, 1);
    layout->addWidget(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &CaFileField::browse);
}

QString CaFileField::path() const
{
    return m_box->text().trimmed();
}

void CaFileField::setPath(const QString& path)
{
    m_box->setText(path);
}

QString CaFileField::problem() const
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    if (info.isRelative())
        return {}; // taken from the settings file's folder, where it is read
    // Existence is tested before readability, so a mistyped name is reported as missing and not as
    // unreadable.
    if (!info.exists())
        return QStringLiteral(u"证书文件 %1 不存在").arg(file);
    // A folder exists but is no file, so it gets this message too.
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral(u"证书文件 %1 无法读取").arg(file);
    return {};
}

void CaFileField::browse()
{
    // open(), not exec(): the window goes on while the chooser is up.
    auto* chooser = new QFileDialog(window(), QStringLiteral(u"选择证书颁发机构的证书文件"));
    chooser->setObjectName(QStringLiteral("caFileChooser"));
    // Each click makes a new chooser and no pointer to it is kept, so it must delete itself on
    // closing.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilters(
        {QStringLiteral(u"证书文件 (*.pem *.crt *.cer)"), QStringLiteral(u"所有文件 (*)")});
    // The chooser starts where the present file lies: /etc/ssl/ca.pem opens /etc/ssl. An empty or
    // relative path gives no such folder and starts at home.
    const QFileInfo current(path());
    if (!path().isEmpty() && current.isAbsolute())
        chooser->setDirectory(current.absolutePath());
    else
        chooser->setDirectory(QDir::homePath());
    // Cancelling sends no fileSelected, so the box then keeps its text.
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& file) { m_box->setText(QDir::toNativeSeparators(file)); });
    chooser->open();
}
