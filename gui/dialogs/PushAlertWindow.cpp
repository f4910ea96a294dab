#include "dialogs/PushAlertWindow.h"

#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "alerts/AlertCenter.h"
#include "alerts/RobotSender.h"
#include "dialogs/AlertKindBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PushAlertWindow::PushAlertWindow(AlertService* service, QWidget* parent)
    : QDialog(parent), m_service(service)
{
    setObjectName(QStringLiteral("PushAlertWindow"));
    setWindowTitle(QStringLiteral(u"电话报警"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral(u"网站故障时，通过钉钉、企业微信或飞书群机器人把报警送到手机上。"), this));

    auto* top = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("robots"));
    top->addWidget(m_list, 1);
    auto* listButtons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral(u"添加"), this);
    add->setObjectName(QStringLiteral("addButton"));
    auto* remove = new QPushButton(QStringLiteral(u"删除"), this);
    remove->setObjectName(QStringLiteral("removeButton"));
    listButtons->addWidget(add);
    listButtons->addWidget(remove);
    listButtons->addStretch();
    top->addLayout(listButtons);
    layout->addLayout(top);

    auto* form = new QFormLayout;
    m_enabled = new QCheckBox(QStringLiteral(u"启用"), this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    form->addRow(QString(), m_enabled);
    m_platform = new QComboBox(this);
    m_platform->setObjectName(QStringLiteral("platform"));
    for (RobotSender::Platform p : {RobotSender::Platform::DingTalk, RobotSender::Platform::WeCom,
                                    RobotSender::Platform::Feishu, RobotSender::Platform::Webhook})
        m_platform->addItem(RobotSender::platformTitle(p), int(p));
    form->addRow(QStringLiteral(u"类型："), m_platform);
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("url"));
    m_url->setPlaceholderText(QStringLiteral("https://"));
    form->addRow(QStringLiteral(u"Webhook 地址："), m_url);
    m_secret = new QLineEdit(this);
    m_secret->setObjectName(QStringLiteral("secret"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setToolTip(QStringLiteral(u"钉钉的“加签”密钥，飞书的“签名校验”密钥"));
    form->addRow(QStringLiteral(u"加签密钥："), m_secret);
    m_header = new QLineEdit(this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setEchoMode(QLineEdit::Password);
    m_header->setToolTip(
        QStringLiteral(u"通用 Webhook 可选的请求头，例如 Authorization: Bearer …"));
    form->addRow(QStringLiteral(u"附加请求头："), m_header);
    m_kinds = new AlertKindBoxes(this);
    form->addRow(QStringLiteral(u"发送哪些事件："), m_kinds);
    layout->addLayout(form);

    m_fileNote = new QLabel(this);
    m_fileNote->setObjectName(QStringLiteral("fileNote"));
    m_fileNote->setWordWrap(true);
    layout->addWidget(m_fileNote);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral(u"发送测试消息"), this);
    m_test->setObjectName(QStringLiteral("testButton"));
    auto* ok = new QPushButton(QStringLiteral(u"确定"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral(u"取消"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(m_test);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &PushAlertWindow::addClicked);
    connect(remove, &QPushButton::clicked, this, &PushAlertWindow::removeClicked);
    connect(m_test, &QPushButton::clicked, this, &PushAlertWindow::sendTestClicked);
    connect(ok, &QPushButton::clicked, this, &PushAlertWindow::okClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &PushAlertWindow::showRobot);
    load();
}

QString PushAlertWindow::statusText() const
{
    return m_status->text();
}

QString PushAlertWindow::robotLabel(const Robot& robot) const
{
    const QString url = robot.robot.settings.url;
    return RobotSender::platformTitle(robot.robot.settings.platform) + QStringLiteral(u"：") +
           (url.isEmpty() ? QStringLiteral(u"（未填写地址）") : url.section(u'?', 0, 0));
}

void PushAlertWindow::load()
{
    const QList<AlertSettings::Robot>& robots = m_service->settings().robots;
    for (int i = 0; i < robots.size(); ++i)
        m_robots.append({robots.at(i), QString(), QString(), i});
    for (const Robot& robot : std::as_const(m_robots))
        m_list->addItem(robotLabel(robot));
    if (m_service->secrets()->usesFile())
        m_fileNote->setText(
            QStringLiteral(u"没有找到系统密钥环：密钥保存在只有您能读取的文件 %1 中。")
                .arg(m_service->secretsPath()));
    if (!m_service->lastFailure().isEmpty())
        m_status->setText(m_service->lastFailure());
    if (m_robots.isEmpty())
        addClicked();
    else
        m_list->setCurrentRow(0);
}

void PushAlertWindow::keepRobot()
{
    if (m_shown < 0 || m_shown >= m_robots.size())
        return;
    Robot& r = m_robots[m_shown];
    r.robot.enabled = m_enabled->isChecked();
    r.robot.settings.platform = RobotSender::Platform(m_platform->currentData().toInt());
    r.robot.settings.url = m_url->text().trimmed();
    if (!m_secret->text().isEmpty())
        r.secret = m_secret->text();
    if (!m_header->text().isEmpty())
        r.header = m_header->text();
    r.robot.kinds = m_kinds->kinds();
    m_list->item(m_shown)->setText(robotLabel(r));
}

void PushAlertWindow::showRobot(int index)
{
    keepRobot();
    m_shown = index;
    const bool any = index >= 0 && index < m_robots.size();
    for (QWidget* w : std::initializer_list<QWidget*>{m_enabled, m_platform, m_url, m_secret,
                                                      m_header, m_kinds, m_test})
        w->setEnabled(any);
    if (!any)
        return;
    const Robot& r = m_robots.at(index);
    m_enabled->setChecked(r.robot.enabled);
    m_platform->setCurrentIndex(m_platform->findData(int(r.robot.settings.platform)));
    m_url->setText(r.robot.settings.url);
    m_secret->clear();
    m_header->clear();
    m_secret->setPlaceholderText(QStringLiteral(u"已保存的密钥不再显示；留空则不变"));
    m_header->setPlaceholderText(QStringLiteral(u"已保存的不再显示；留空则不变"));
    m_kinds->setKinds(r.robot.kinds);
}

void PushAlertWindow::addClicked()
{
    keepRobot();
    Robot r;
    r.robot.kinds = AlertSettings::defaultKinds();
    m_robots.append(r);
    m_list->addItem(robotLabel(r));
    m_shown = -1;
    m_list->setCurrentRow(int(m_robots.size()) - 1);
}

void PushAlertWindow::removeClicked()
{
    const int index = m_list->currentRow();
    if (index < 0)
        return;
    m_shown = -1;
    m_robots.removeAt(index);
    delete m_list->takeItem(index);
    m_shown = m_list->currentRow();
    showRobot(m_shown);
}

void PushAlertWindow::sendTestClicked()
{
    keepRobot();
    const int index = m_list->currentRow();
    if (index < 0)
        return;
    const Robot r = m_robots.at(index);
    RobotSender::Settings s = r.robot.settings;
    s.caFile = m_service->settings().robotCaFile;
    m_test->setEnabled(false);
    m_status->setText(QStringLiteral(u"正在发送测试消息…"));
    // A robot already saved has its secrets in the store, under its own number.
    const bool saved = r.origin >= 0;
    const QPointer<PushAlertWindow> self(this);
    auto go = [self, s, r](const SecretStore::Values& values, int i) mutable {
        if (!self)
            return;
        s.secret = !r.secret.isEmpty() ? r.secret : values.value(AlertSettings::robotSecretKey(i));
        s.header = !r.header.isEmpty() ? r.header : values.value(AlertSettings::robotHeaderKey(i));
        delete self->m_testSender;
        self->m_testSender =
            new RobotSender(QStringLiteral("test"), s, self->m_service->jobs(), self);
        self->send(self->m_testSender);
    };
    if (!saved) {
        go({}, index);
        return;
    }
    const int origin = r.origin;
    m_service->secrets()->read(
        {AlertSettings::robotSecretKey(origin), AlertSettings::robotHeaderKey(origin)},
        [go, origin](const SecretStore::Values& values) mutable { go(values, origin); });
}

void PushAlertWindow::send(RobotSender* sender)
{
    const QPointer<PushAlertWindow> self(this);
    sender->trySend(m_service->center()->testMessage(), [self](const AlertChannel::Result& result) {
        if (!self)
            return;
        self->m_test->setEnabled(true);
        self->m_status->setText(result.ok ? QStringLiteral(u"测试消息已发送，请查看群聊。")
                                          : QStringLiteral(u"测试消息发送失败：") + result.reason);
    });
}

void PushAlertWindow::okClicked()
{
    keepRobot();
    AlertSettings settings = m_service->settings();
    const int before = int(settings.robots.size());
    settings.robots.clear();
    for (const Robot& r : std::as_const(m_robots))
        settings.robots.append(r.robot);
    // Robots are stored by number: one removed shifts those after it, so
    // their stored secrets move to their new numbers.
    QStringList oldKeys;
    for (int i = 0; i < before; ++i)
        oldKeys << AlertSettings::robotSecretKey(i) << AlertSettings::robotHeaderKey(i);
    const QList<Robot> robots = m_robots;
    const QPointer<PushAlertWindow> self(this);
    auto save = [self, settings, robots, before](const SecretStore::Values& old) {
        if (!self)
            return;
        SecretStore::Values secrets;
        for (int i = 0; i < robots.size(); ++i) {
            const Robot& r = robots.at(i);
            const QString oldSecret =
                r.origin >= 0 ? old.value(AlertSettings::robotSecretKey(r.origin)) : QString();
            const QString oldHeader =
                r.origin >= 0 ? old.value(AlertSettings::robotHeaderKey(r.origin)) : QString();
            secrets.insert(AlertSettings::robotSecretKey(i),
                           r.secret.isEmpty() ? oldSecret : r.secret);
            secrets.insert(AlertSettings::robotHeaderKey(i),
                           r.header.isEmpty() ? oldHeader : r.header);
        }
        for (int i = int(robots.size()); i < before; ++i) {
            secrets.insert(AlertSettings::robotSecretKey(i), QString());
            secrets.insert(AlertSettings::robotHeaderKey(i), QString());
        }
        self->m_service->apply(settings, secrets, [self](const QString& error) {
            if (!self)
                return;
            if (error.isEmpty())
                self->accept();
            else
                self->m_status->setText(error);
        });
    };
    if (oldKeys.isEmpty())
        save({});
    else
        m_service->secrets()->read(oldKeys, save);
}
