/*
 * Builds the mail alert dialog, fills it from the service's settings, and then either sends a test
 * mail or hands the edited settings back to the service. The test and OK both start from fields(),
 * so they work on the same trimmed values. The typed password travels apart from the rest: load()
 * leaves only a hint in its box, and okClicked() passes it among the secrets instead of the
 * settings. Answers from the service and the sender come through callbacks that hold a QPointer,
 * because the dialog may be gone by then.
 */
#include "dialogs/EmailAlertWindow.h"

#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "alerts/AlertCenter.h"
#include "dialogs/AlertKindBoxes.h"
#include "dialogs/AlertPolicyBox.h"
#include "dialogs/AlertWindowFooter.h"
#include "dialogs/CaFileField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

EmailAlertWindow::EmailAlertWindow(AlertService* service, QWidget* parent)
    : QDialog(parent), m_service(service)
{
    setObjectName(QStringLiteral("EmailAlertWindow"));
    setWindowTitle(QStringLiteral(u"邮件报警"));
    auto* layout = new QVBoxLayout(this);
    m_enabled = new QCheckBox(QStringLiteral(u"网站故障时发送邮件"), this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    layout->addWidget(m_enabled);

    auto* form = new QFormLayout;
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("host"));
    m_host->setPlaceholderText(QStringLiteral("smtp.example.com"));
    form->addRow(QStringLiteral(u"SMTP 服务器："), m_host);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    form->addRow(QStringLiteral(u"端口："), m_port);
    // load() and fields() cast between the index and SmtpSender::Security, and securityChosen()
    // uses the index to look up a port, so the order of these entries must match both the enum and
    // that port table.
    m_security = new QComboBox(this);
    m_security->setObjectName(QStringLiteral("security"));
    m_security->addItem(QStringLiteral(u"SSL/TLS（连接即加密，常用端口 465）"));
    m_security->addItem(QStringLiteral(u"STARTTLS（必须加密，常用端口 587）"));
    m_security->addItem(QStringLiteral(u"不加密（仅限本机的邮件服务器）"));
    form->addRow(QStringLiteral(u"加密方式："), m_security);
    m_auth = new QComboBox(this);
    m_auth->setObjectName(QStringLiteral("auth"));
    // The index is cast to and from SmtpSender::Auth, so these entries must stay in the enum's
    // order.
    m_auth->addItems({QStringLiteral(u"自动"), QStringLiteral("LOGIN"), QStringLiteral("PLAIN")});
    form->addRow(QStringLiteral(u"登录方式："), m_auth);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("user"));
    form->addRow(QStringLiteral(u"用户名："), m_user);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(QStringLiteral(u"QQ 邮箱、163 邮箱等请填写授权码"));
    form->addRow(QStringLiteral(u"密码或授权码："), m_password);
    m_from = new QLineEdit(this);
    m_from->setObjectName(QStringLiteral("from"));
    form->addRow(QStringLiteral(u"发件人："), m_from);
    m_to = new QPlainTextEdit(this);
    m_to->setObjectName(QStringLiteral("to"));
    m_to->setPlaceholderText(QStringLiteral(u"每行一个收件人地址"));
    m_to->setFixedHeight(fontMetrics().lineSpacing() * 4);
    form->addRow(QStringLiteral(u"收件人："), m_to);
    m_caFile = new CaFileField(QStringLiteral("caFile"), this);
    form->addRow(QStringLiteral(u"CA 证书："), m_caFile);
    m_kinds = new AlertKindBoxes(this);
    form->addRow(QStringLiteral(u"发送哪些事件："), m_kinds);
    layout->addLayout(form);

    m_policy = new AlertPolicyBox(this);
    layout->addWidget(m_policy);
    m_footer = new AlertWindowFooter(QStringLiteral(u"发送测试邮件"), this);
    layout->addWidget(m_footer);

    connect(m_footer->testButton(), &QPushButton::clicked, this,
            &EmailAlertWindow::sendTestClicked);
    connect(m_footer->okButton(), &QPushButton::clicked, this, &EmailAlertWindow::okClicked);
    connect(m_footer->cancelButton(), &QPushButton::clicked, this, &QDialog::reject);
    load();
    // activated fires when the user picks an entry, not on setCurrentIndex(), so filling the box
    // in load() cannot make securityChosen() replace a saved port.
    connect(m_security, &QComboBox::activated, this, &EmailAlertWindow::securityChosen);
}

void EmailAlertWindow::load()
{
    const AlertSettings& s = m_service->settings();
    m_enabled->setChecked(s.emailEnabled);
    m_host->setText(s.email.host);
    m_port->setValue(s.email.port);
    m_security->setCurrentIndex(int(s.email.security));
    // Taken after the index is set, so that the first change by the user is compared with the
    // usual port of the saved method.
    m_shownSecurity = m_security->currentIndex();
    m_auth->setCurrentIndex(int(s.email.auth));
    m_user->setText(s.email.user);
    // The stored password is not fetched here. An empty box stands for "unchanged", which
    // sendTestClicked() and okClicked() both rely on.
    m_password->clear();
    m_password->setPlaceholderText(QStringLiteral(u"已保存的密码不再显示；留空则不变"));
    m_from->setText(s.email.from);
    m_to->setPlainText(s.email.to.join(u'\n'));
    m_caFile->setPath(s.email.caFile);
    m_kinds->setKinds(s.emailKinds);
    m_policy->load(s);
    m_footer->showService(m_service, QStringLiteral(u"密码"));
}

void EmailAlertWindow::securityChosen(int index)
{
    // A port the operator typed (one that is not the previous method's usual
    // port) is theirs: a local relay on 8025 stays on 8025 without TLS.
    static const int ports[] = {465, 587, 25};
    // Going from SSL/TLS (0) to STARTTLS (1) with 465 in the box makes this 465, so the port
    // becomes 587; with 2525 in the box nothing matches and 2525 stays. qBound keeps the index
    // inside the table even when a combo box without a selection reports -1.
    const int before = ports[qBound(0, m_shownSecurity, 2)];
    m_shownSecurity = index;
    if (m_port->value() == before)
        m_port->setValue(ports[qBound(0, index, 2)]);
}

SmtpSender::Settings EmailAlertWindow::fields() const
{
    SmtpSender::Settings s;
    s.host = m_host->text().trimmed();
    s.port = m_port->value();
    s.security = SmtpSender::Security(m_security->currentIndex());
    s.auth = SmtpSender::Auth(m_auth->currentIndex());
    s.user = m_user->text().trimmed();
    // Unlike the other texts the password is not trimmed, so spaces at its ends count as part of
    // it.
    s.password = m_password->text();
    s.from = m_from->text().trimmed();
    const QString to = m_to->toPlainText();
    // Line breaks and both the Western and Chinese commas and semicolons separate recipients. "a;
    // b,,c" splits into "a", " b" and "c", the empty piece between the commas being skipped;
    // trimming then turns " b" into "b" and drops pieces made of blanks alone.
    for (QString address :
         to.split(QRegularExpression(QStringLiteral("[\\n,;，；]")), Qt::SkipEmptyParts))
        if (!(address = address.trimmed()).isEmpty())
            s.to.append(address);
    s.caFile = m_caFile->path();
    return s;
}

QString EmailAlertWindow::statusText() const
{
    return m_footer->status();
}

void EmailAlertWindow::sendTestClicked()
{
    SmtpSender::Settings s = fields();
    // Both checks come before testStarted(), so a refused test puts its reason in the footer
    // without ever being announced as running.
    if (const QString refused = SmtpSender::refusal(s); !refused.isEmpty()) {
        m_footer->setStatus(refused);
        return;
    }
    if (const QString problem = m_caFile->problem(); !problem.isEmpty()) {
        m_footer->setStatus(problem);
        return;
    }
    m_footer->testStarted(QStringLiteral(u"正在发送测试邮件…"));
    // A typed password is used as it is, and without a user name none is looked up. What remains
    // is a user name with an empty password box, for which the stored password has to be read
    // first.
    if (!s.password.isEmpty() || s.user.isEmpty()) {
        send(s);
        return;
    }
    const QPointer<EmailAlertWindow> self(this);
    // The lambda is mutable because it completes its own copy of the settings with the password
    // once the store answers; edits made to the fields in the meantime do not reach this test.
    m_service->secrets()->read({AlertSettings::emailPasswordKey()},
                               [self, s](const SecretStore::Values& values) mutable {
                                   if (!self)
                                       return;
                                   s.password = values.value(AlertSettings::emailPasswordKey());
                                   self->send(s);
                               });
}

void EmailAlertWindow::send(SmtpSender::Settings settings)
{
    // Replaces the sender of an earlier test, so the dialog holds one at a time. The QPointer
    // gives null when there is none, and deleting null does nothing. The new sender is a child of
    // the dialog and goes with it.
    delete m_testSender;
    m_testSender = new SmtpSender(QStringLiteral("test"), settings, m_service->jobs(), this);
    const QPointer<EmailAlertWindow> self(this);
    m_testSender->trySend(
        m_service->center()->testMessage(), [self](const AlertChannel::Delivery& result) {
            if (!self)
                return;
            self->m_footer->testFinished(result, QStringLiteral(u"测试邮件已发送，请查收。"),
                                         QStringLiteral(u"测试邮件发送失败："));
        });
}

void EmailAlertWindow::okClicked()
{
    const SmtpSender::Settings s = fields();
    if (const QString problem = m_caFile->problem(); !problem.isEmpty()) {
        m_footer->setStatus(problem);
        return;
    }
    // Unfinished server settings may be saved while mail alerts are switched off; a problem with
    // the CA file stops the save either way.
    if (m_enabled->isChecked()) {
        if (const QString refused = SmtpSender::refusal(s); !refused.isEmpty()) {
            m_footer->setStatus(refused);
            return;
        }
    }
    // Starts from a copy of the current settings, so whatever this dialog does not edit goes back
    // to the service as it was.
    AlertSettings settings = m_service->settings();
    settings.emailEnabled = m_enabled->isChecked();
    settings.email = s;
    // The password leaves the settings here and goes on only in the secrets below. An empty box
    // adds no entry there, in keeping with the hint that blank means unchanged.
    settings.email.password.clear();
    settings.emailKinds = m_kinds->kinds();
    m_policy->store(settings);
    SecretStore::Values secrets;
    if (!s.password.isEmpty())
        secrets.insert(AlertSettings::emailPasswordKey(), s.password);
    m_password->clear();
    const QPointer<EmailAlertWindow> self(this);
    // The dialog closes only once the service reports no error; otherwise it stays open and shows
    // the error in the footer.
    m_service->apply(settings, secrets, [self](const QString& error) {
        if (!self)
            return;
        if (error.isEmpty())
            self->accept();
        else
            self->m_footer->setStatus(error);
    });
}
