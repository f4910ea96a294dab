/*
 * Lays out two text lines above a row of three buttons and lets the owning window fill them. The
 * status line is shared: a failure from showService(), a setStatus() text and a test's messages
 * overwrite each other, so the newest stays. Clicks are not connected here; the owner reaches the
 * buttons through the accessors. testStarted() must be followed by testFinished(), which enables
 * the test button again.
 */
#include "dialogs/AlertWindowFooter.h"

#include "AlertService.h"
#include "KeychainSecretStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AlertWindowFooter::AlertWindowFooter(const QString& testCaption, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fileNote = new QLabel(this);
    m_fileNote->setObjectName(QStringLiteral("fileNote"));
    m_fileNote->setWordWrap(true);
    layout->addWidget(m_fileNote);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    // Lets the operator select and copy a failure's text.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton(testCaption, this);
    m_test->setObjectName(QStringLiteral("testButton"));
    m_ok = new QPushButton(QStringLiteral(u"确定"), this);
    m_ok->setObjectName(QStringLiteral("OKButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral(u"取消"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(m_test);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

void AlertWindowFooter::showService(const AlertService* service, const QString& what)
{
    // The service must not be null. Each line is written only when there is something to tell, so
    // calling this without a failure does not wipe the status.
    if (service->secrets()->usesFile())
        m_fileNote->setText(
            QStringLiteral(u"没有找到系统密钥环：%1保存在只有您能读取的文件 %2 中。")
                .arg(what, service->secretsPath()));
    if (!service->lastFailure().isEmpty())
        m_status->setText(service->lastFailure());
}

QString AlertWindowFooter::status() const
{
    return m_status->text();
}

void AlertWindowFooter::setStatus(const QString& text)
{
    m_status->setText(text);
}

void AlertWindowFooter::testStarted(const QString& text)
{
    m_test->setEnabled(false);
    m_status->setText(text);
}

void AlertWindowFooter::testFinished(const AlertChannel::Delivery& result, const QString& sent,
                                     const QString& failed)
{
    m_test->setEnabled(true);
    // The reason is joined straight onto `failed`, so the caller's text must bring its own colon
    // or space.
    m_status->setText(result.ok ? sent : failed + result.reason);
}
