/*
 * Edits the list of alert robots through one shared form and saves it with its secrets. m_robots
 * holds working copies and m_shown the index of the one in the form: keepRobot writes the form
 * back to it, and showRobot does that first, then fills the form from another. Typed secrets stay
 * in the working copy; stored ones are read for a test or on saving, under origin, the number a
 * robot had when the window opened. The callbacks are guarded by a QPointer, as the window may be
 * gone when they run.
 */
#include "dialogs/PushAlertWindow.h"

#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "alerts/AlertCenter.h"
#include "alerts/RobotSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "dialogs/AlertKindBoxes.h"
#include "dialogs/AlertPolicyBox.h"
#include "dialogs/AlertWindowFooter.h"
#include "dialogs/CaFileField.h"
#include "dialogs/ChannelParts.h"
#include "dialogs/KindFieldRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Defaulted here, where KindFieldRows is a complete type, as deleting it through a unique_ptr
// requires.
PushAlertWindow::~PushAlertWindow() = default;

PushAlertWindow::PushAlertWindow(AlertService* service, QWidget* parent)
    : QDialog(parent), m_service(service)
{
    setObjectName(QStringLiteral("PushAlertWindow"));
    setWindowTitle(QStringLiteral(u"电话报警"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral(u"网站故障时，把报警推送到值班人员的手机（微信推送、短信、语音电话），"
                       u"或发到钉钉、企业微信、飞书的群里。"),
        this));
    m_parts = new ChannelParts(this);
    layout->addWidget(m_parts);

    m_footer = new AlertWindowFooter(QStringLiteral(u"测试发送"), this);
    auto* form = new QFormLayout;
    m_enabled = new QCheckBox(QStringLiteral(u"启用"), this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    form->addRow(QString(), m_enabled);
    m_platform = new QComboBox(this);
    m_platform->setObjectName(QStringLiteral("platform"));
    // Each item carries the kind's id, so that shownKind and keepRobot can turn the selection back
    // into a platform.
    for (const RobotKind* kind : RobotKinds::all())
        m_platform->addItem(kind->title(), int(kind->id()));
    form->addRow(QStringLiteral(u"类型："), m_platform);
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("url"));
    m_url->setPlaceholderText(QStringLiteral("https://"));
    m_url->setToolTip(QStringLiteral(
        u"地址中的令牌保存后不再显示（显示为 ••••）；重新填写完整地址即替换，不改则保留原地址"));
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
    // Adds its rows to the form at this point, which puts them between the header row and the
    // event boxes.
    m_fields = std::make_unique<KindFieldRows>(form, this);
    m_kinds = new AlertKindBoxes(this);
    form->addRow(QStringLiteral(u"发送哪些事件："), m_kinds);
    // The rows a kind has, as its description says.
    connect(m_platform, &QComboBox::currentIndexChanged, this, [this, form](int index) {
        // An index of -1 means no kind is selected, as for a robot whose kind is unknown; the rows
        // that depend on a kind are then hidden and the labels go back to their general texts.
        const RobotKind* kind =
            index < 0 ? nullptr
                      : &RobotKinds::of(RobotPlatform(m_platform->itemData(index).toInt()));
        const QString secretLabel = kind ? kind->secretLabel() : QString();
        // An empty secret label is how a kind says that it takes no signing secret.
        form->setRowVisible(m_secret, !secretLabel.isEmpty());
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_secret)); label && kind)
            label->setText(secretLabel.isEmpty() ? QStringLiteral(u"加签密钥：") : secretLabel);
        form->setRowVisible(m_header, kind && kind->takesHeader());
        m_url->setPlaceholderText(kind ? kind->addressHint() : QStringLiteral("https://"));
        m_fields->showKind(kind);
        // The clouds' and push services' own servers are no webhook.
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_url)))
            label->setText(kind && !kind->defaultAddress().isEmpty()
                               ? QStringLiteral(u"服务器地址：")
                               : QStringLiteral(u"Webhook 地址："));
        m_kinds->setCarried(kind ? kind->carries() : QSet<AlertKind>());
        m_footer->testButton()->setText(kind && !kind->callsEach().isEmpty()
                                            ? QStringLiteral(u"测试呼叫")
                                            : QStringLiteral(u"测试发送"));
    });
    layout->addLayout(form);
    // One authority for every robot, as duvidar.ini keeps it.
    auto* caForm = new QFormLayout;
    m_caFile = new CaFileField(QStringLiteral("caFile"), this);
    m_caFile->setPath(m_service->settings().robotCaFile);
    caForm->addRow(QStringLiteral(u"CA 证书（所有机器人）："), m_caFile);
    layout->addLayout(caForm);

    m_policy = new AlertPolicyBox(this);
    layout->addWidget(m_policy);
    layout->addWidget(m_footer);

    connect(m_parts, &ChannelParts::addRequested, this, &PushAlertWindow::addChannel);
    // The index in the signal is ignored; removeClicked asks m_parts for the current one itself.
    connect(m_parts, &ChannelParts::removeRequested, this, [this](int) { removeClicked(); });
    connect(m_footer->testButton(), &QPushButton::clicked, this, &PushAlertWindow::sendTestClicked);
    connect(m_footer->okButton(), &QPushButton::clicked, this, &PushAlertWindow::okClicked);
    connect(m_footer->cancelButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_parts, &ChannelParts::currentChanged, this, &PushAlertWindow::showRobot);
    // Another kind may belong in the other part: the channel moves there.
    connect(m_platform, &QComboBox::activated, this, [this] {
        // Qt emits activated only when the user picks an item, not for setCurrentIndex. So
        // showRobot can select a platform without the half-filled form being written back here.
        keepRobot();
        refreshParts();
    });
    // Comes last, because it fills the widgets and relies on the connections made above.
    load();
}

QString PushAlertWindow::statusText() const
{
    return m_footer->status();
}

// Names a channel in the list without showing its token: an address typed in this window is masked
// first, while the one in the settings is used as it stands.
QString PushAlertWindow::robotLabel(const Robot& robot) const
{
    const QString url = !robot.addressTyped
                            ? robot.robot.settings.url
                            : WebhookAddress::masked(robot.robot.settings.platform, robot.address);
    const QString kind =
        robot.robot.known()
            ? RobotKinds::of(robot.robot.settings.platform).title()
            : QStringLiteral(u"未知类型“%1”（未启用）").arg(robot.robot.unknownKind);
    // A text message or a call is named by its numbers, a push to the
    // platform's own server by whom it reaches.
    if (robot.robot.known()) {
        const RobotKind& k = RobotKinds::of(robot.robot.settings.platform);
        const QHash<QString, QString>& values = robot.robot.settings.values;
        // The first of these fields that is filled in and belongs to the kind names the channel.
        // The check against the kind's fields is needed because values typed for a former kind
        // stay in the robot. A topic of "ops", for example, gives the kind's title followed by
        // "ops".
        for (const char* field : {"phoneNumbers", "calledNumbers", "uids", "topicIds", "topic"}) {
            const QString who = values.value(QLatin1String(field)).trimmed();
            if (!who.isEmpty() && k.fields().size() > 0)
                for (const RobotKind::Field& f : k.fields())
                    if (f.key == QLatin1String(field))
                        return kind + QStringLiteral(u"：") + who;
        }
        if (url.isEmpty() && !k.defaultAddress().isEmpty())
            return kind + QStringLiteral(u"：") + k.defaultAddress();
    }
    // Cuts the address at the first question mark, so host/path?a=b is listed as host/path.
    return kind + QStringLiteral(u"：") +
           (url.isEmpty() ? QStringLiteral(u"（未填写地址）") : url.section(u'?', 0, 0));
}

void PushAlertWindow::load()
{
    const QList<AlertSettings::Robot>& robots = m_service->settings().robots;
    for (int i = 0; i < robots.size(); ++i) {
        Robot r;
        r.robot = robots.at(i);
        // Remembers the number the robot's secrets are stored under, which stays valid here while
        // robots are added and removed in the window.
        r.origin = i;
        m_robots.append(r);
    }
    m_policy->load(m_service->settings());
    m_footer->showService(m_service, QStringLiteral(u"密钥"));
    // An empty list starts with one new robot, so the form has something to edit.
    if (m_robots.isEmpty()) {
        addClicked();
    } else {
        refreshParts();
        showRobot(0);
        // Run again because showRobot has just set m_shown to 0, and the list is handed that index
        // together with the labels.
        refreshParts();
    }
}

// Rebuilds the whole list from the working copies. A robot of unknown kind is listed with the
// group channels, as it has no audience of its own.
void PushAlertWindow::refreshParts()
{
    QList<ChannelParts::Item> items;
    for (const Robot& r : std::as_const(m_robots))
        items.append({r.robot.known() ? RobotKinds::of(r.robot.settings.platform).audience()
                                      : RobotKind::Audience::Group,
                      robotLabel(r)});
    m_parts->setItems(items, m_shown);
}

// Reads the selection in the form, not the robot's saved platform; null when nothing is selected.
const RobotKind* PushAlertWindow::shownKind() const
{
    const int index = m_platform->currentIndex();
    return index < 0 ? nullptr
                     : &RobotKinds::of(RobotPlatform(m_platform->itemData(index).toInt()));
}

// Writes the form into the robot at m_shown, and does nothing when that index is out of range.
// Callers set m_shown to -1 to stop the form from being written to the wrong robot.
void PushAlertWindow::keepRobot()
{
    if (m_shown < 0 || m_shown >= m_robots.size())
        return;
    Robot& r = m_robots[m_shown];
    r.robot.enabled = m_enabled->isChecked();
    // A robot of an unknown kind keeps it until a kind is chosen for it.
    if (m_platform->currentIndex() >= 0) {
        r.robot.settings.platform = RobotSender::Platform(m_platform->currentData().toInt());
        r.robot.unknownKind = QString();
    }
    const QString url = m_url->text().trimmed();
    // The box usually shows a masked address, so only a text that differs from the one put there
    // counts as typed. Otherwise the mask itself would be saved as the address. Noting the new
    // text keeps a second call from seeing the same change again.
    if (url != m_urlShown) {
        r.address = url;
        r.addressTyped = true;
        m_urlShown = url;
    }
    // Masked anew on each call, because the platform may have changed since the address was typed.
    if (r.addressTyped)
        r.robot.settings.url = WebhookAddress::masked(r.robot.settings.platform, r.address);
    // An empty box leaves a secret typed earlier in place, since showRobot empties the box
    // whenever it returns to a robot. The header works the same way.
    if (!m_secret->text().isEmpty())
        r.secret = m_secret->text();
    if (!m_header->text().isEmpty())
        r.header = m_header->text();
    // Takes the rows of the kind selected now: plain values go into the settings, typed secrets
    // into the working copy alone.
    m_fields->keep(shownKind(), r.robot.settings.values, r.typed);
    r.robot.kinds = m_kinds->kinds();
    m_parts->setLabel(m_shown, robotLabel(r));
}

void PushAlertWindow::showRobot(int index)
{
    // Must run before m_shown changes, as it saves the form to the robot still shown.
    keepRobot();
    m_shown = index;
    // An index of -1 disables the form; its old contents stay but are no longer written anywhere,
    // because keepRobot refuses the index.
    const bool any = index >= 0 && index < m_robots.size();
    for (QWidget* w : std::initializer_list<QWidget*>{m_enabled, m_platform, m_url, m_secret,
                                                      m_header, m_kinds, m_footer->testButton()})
        w->setEnabled(any);
    m_fields->setEnabled(any);
    if (!any)
        return;
    const Robot& r = m_robots.at(index);
    m_enabled->setChecked(r.robot.enabled);
    // An unknown kind selects nothing, and keepRobot then leaves that kind's name untouched.
    m_platform->setCurrentIndex(
        r.robot.known() ? m_platform->findData(int(r.robot.settings.platform)) : -1);
    m_urlShown = !r.addressTyped ? r.robot.settings.url
                                 : WebhookAddress::masked(r.robot.settings.platform, r.address);
    m_url->setText(m_urlShown);
    m_secret->clear();
    m_header->clear();
    m_secret->setPlaceholderText(QStringLiteral(u"已保存的密钥不再显示；留空则不变"));
    m_header->setPlaceholderText(QStringLiteral(u"已保存的不再显示；留空则不变"));
    // Follows the platform selection, because shownKind() reads the combo box to decide which rows
    // to fill.
    m_fields->load(shownKind(), r.robot.settings.values);
    m_kinds->setKinds(r.robot.kinds);
}

void PushAlertWindow::addClicked()
{
    addChannel(RobotKind::Audience::Group);
}

void PushAlertWindow::addChannel(RobotKind::Audience audience)
{
    keepRobot();
    Robot r;
    r.robot.kinds = AlertSettings::defaultKinds();
    // The first kind of the part it is added to.
    for (const RobotKind* kind : RobotKinds::all()) {
        if (kind->audience() == audience) {
            r.robot.settings.platform = kind->id();
            break;
        }
    }
    m_robots.append(r);
    // The former robot was already kept above, so showRobot must not write the form a second time.
    m_shown = -1;
    showRobot(int(m_robots.size()) - 1);
    refreshParts();
}

void PushAlertWindow::removeClicked()
{
    const int index = m_parts->current();
    if (index < 0 || index >= m_robots.size())
        return;
    // Without this, showRobot would write the removed robot's form into the one that moved to its
    // place.
    m_shown = -1;
    m_robots.removeAt(index);
    // Shows the robot that took the removed one's place, or the new last one. With three robots,
    // removing index 1 shows index 1 again, removing index 2 shows min(2, 1) = 1, and removing the
    // only robot passes -1.
    showRobot(m_robots.isEmpty() ? -1 : qMin(index, int(m_robots.size()) - 1));
    refreshParts();
}

void PushAlertWindow::sendTestClicked()
{
    keepRobot();
    const int index = m_shown;
    if (index < 0 || index >= m_robots.size())
        return;
    // Robot and settings are copied, as the list may change while the store is being read.
    const Robot r = m_robots.at(index);
    RobotSender::Settings s = r.robot.settings;
    s.caFile = m_caFile->path();
    if (const QString problem = m_caFile->problem(); !problem.isEmpty()) {
        m_footer->setStatus(problem);
        return;
    }
    m_footer->testStarted(QStringLiteral(u"正在发送测试消息…"));
    // A robot already saved has its secrets in the store, under its own number.
    const bool saved = r.origin >= 0;
    const QPointer<PushAlertWindow> self(this);
    // Completes the settings and sends the test. What was typed in this window wins over what is
    // stored, so a test uses unsaved entries too. `i` is the number under which the values were
    // read.
    auto go = [self, s, r](const SecretStore::Values& values, int i) mutable {
        if (!self)
            return;
        s.url = r.addressTyped ? r.address : storedAddress(r, values);
        s.secret = !r.secret.isEmpty() ? r.secret : values.value(AlertSettings::robotSecretKey(i));
        s.header = !r.header.isEmpty() ? r.header : values.value(AlertSettings::robotHeaderKey(i));
        for (const QString& key : AlertSettings::robotFieldKeys(r.robot, i)) {
            // Drops the part of the key up to the first slash, which leaves the field's own name:
            // "x/y" gives "y".
            const QString field = key.section(u'/', 1);
            s.values.insert(field, r.typed.value(field, values.value(key)));
        }
        // Only one test sender is held at a time, so the former one goes before a new one is made.
        delete self->m_testSender;
        self->m_testSender =
            new RobotSender(QStringLiteral("test"), s, self->m_service->jobs(), self);
        self->send(self->m_testSender);
    };
    // A new robot has nothing in the store, so the test runs at once with empty stored values.
    if (!saved) {
        go({}, index);
        return;
    }
    // Uses the origin and not the current index: after robot 0 is removed, the robot with origin 2
    // sits at index 1, but its secrets stay under 2 until the window is saved.
    const int origin = r.origin;
    m_service->secrets()->read(
        QStringList{AlertSettings::robotSecretKey(origin), AlertSettings::robotHeaderKey(origin),
                    AlertSettings::robotAddressKey(origin)} +
            AlertSettings::robotFieldKeys(r.robot, origin),
        [go, origin](const SecretStore::Values& values) mutable { go(values, origin); });
}

// An address the settings still hold in the clear comes first. A robot never saved has just its
// settings' URL, and for a saved one that URL is resolved with the address in the store.
QString PushAlertWindow::storedAddress(const Robot& r, const SecretStore::Values& stored)
{
    if (!r.robot.clearAddress.isEmpty())
        return r.robot.clearAddress;
    if (r.origin < 0)
        return r.robot.settings.url;
    return WebhookAddress::resolve(r.robot.settings.platform, r.robot.settings.url,
                                   stored.value(AlertSettings::robotAddressKey(r.origin)));
}

void PushAlertWindow::send(RobotSender* sender)
{
    const QPointer<PushAlertWindow> self(this);
    const RobotKind& kind = RobotKinds::of(sender->settings().platform);
    // What the platform answered: taken, or its own code and words.
    const QString sent =
        !kind.callsEach().isEmpty()
            ? QStringLiteral(u"%1已接受，正在呼叫第一个号码，请留意来电。").arg(kind.title())
        : kind.audience() == RobotKind::Audience::Phone
            ? QStringLiteral(u"%1已接受测试消息，请查看手机。").arg(kind.title())
            : QStringLiteral(u"%1已接受测试消息，请查看群聊。").arg(kind.title());
    sender->trySend(
        m_service->center()->testMessage(), [self, sent](const AlertChannel::Delivery& result) {
            if (!self)
                return;
            self->m_footer->testFinished(result, sent, QStringLiteral(u"测试发送失败："));
        });
}

// Saves in two steps: it collects the new settings and the keys of the secrets stored now, then
// writes both once the old secrets have been read. Reading first is needed because a secret left
// empty in the window must be carried over from the store.
void PushAlertWindow::okClicked()
{
    keepRobot();
    if (const QString problem = m_caFile->problem(); !problem.isEmpty()) {
        m_footer->setStatus(problem);
        return;
    }
    // Starts from the service's current settings, so that whatever this window does not edit is
    // passed on unchanged.
    AlertSettings settings = m_service->settings();
    settings.robotCaFile = m_caFile->path();
    m_policy->store(settings);
    const int before = int(settings.robots.size());
    settings.robots.clear();
    for (const Robot& r : std::as_const(m_robots)) {
        settings.robots.append(r.robot);
        // Cleared only in the settings; the copy in m_robots keeps it, and storedAddress takes it
        // from there when the secrets are put together.
        settings.robots.last().clearAddress.clear(); // goes to the store below
    }
    // Robots are stored by number: one removed shifts those after it, so
    // their stored secrets move to their new numbers.
    // Every kind's secret fields: those of a robot's kind are kept or typed,
    // the others (a kind changed, a robot removed) leave the store.
    QStringList secretFields;
    for (const RobotKind* kind : RobotKinds::all())
        for (const RobotKind::Field& field : kind->fields())
            if (field.secret && !secretFields.contains(field.key))
                secretFields.append(field.key);
    // Covers the numbers in use before this save, including those of robots removed since.
    QStringList oldKeys;
    for (int i = 0; i < before; ++i) {
        oldKeys << AlertSettings::robotSecretKey(i) << AlertSettings::robotHeaderKey(i)
                << AlertSettings::robotAddressKey(i);
        for (const QString& field : std::as_const(secretFields))
            oldKeys << AlertSettings::robotFieldKey(i, field);
    }
    const QList<Robot> robots = m_robots;
    const QPointer<PushAlertWindow> self(this);
    auto save = [self, settings, robots, before, secretFields](const SecretStore::Values& old) {
        if (!self)
            return;
        SecretStore::Values secrets;
        // Here `i` is the new number and r.origin the old one. With three robots and the first
        // removed, origin 1 moves to 0 and origin 2 to 1, and the loop further down empties number
        // 2.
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
            const QString address = r.addressTyped ? r.address : storedAddress(r, old);
            // Only an address with a token goes to the store. Any other gets an empty entry, which
            // replaces what this number held for its previous robot.
            secrets.insert(
                AlertSettings::robotAddressKey(i),
                WebhookAddress::hasToken(r.robot.settings.platform, address) ? address : QString());
            const QStringList own = AlertSettings::robotFieldKeys(r.robot, i);
            for (const QString& field : secretFields) {
                const QString key = AlertSettings::robotFieldKey(i, field);
                const QString kept = r.origin >= 0
                                         ? old.value(AlertSettings::robotFieldKey(r.origin, field))
                                         : QString();
                // A field that the robot's kind does not have is emptied, so changing the kind
                // drops the old kind's secrets. A field both kinds have keeps its stored value
                // unless a new one was typed.
                secrets.insert(key, own.contains(key) ? r.typed.value(field, kept) : QString());
            }
        }
        // Runs only when there are fewer robots than before; going from 3 to 1 empties numbers 1
        // and 2.
        for (int i = int(robots.size()); i < before; ++i) {
            secrets.insert(AlertSettings::robotSecretKey(i), QString());
            secrets.insert(AlertSettings::robotHeaderKey(i), QString());
            secrets.insert(AlertSettings::robotAddressKey(i), QString());
            for (const QString& field : secretFields)
                secrets.insert(AlertSettings::robotFieldKey(i, field), QString());
        }
        // The window closes only once the service reports success. On an error it stays open with
        // the working copies, so the operator can try again.
        self->m_service->apply(settings, secrets, [self](const QString& error) {
            if (!self)
                return;
            if (error.isEmpty())
                self->accept();
            else
                self->m_footer->setStatus(error);
        });
    };
    // With no robots saved before there is nothing to read, so the save runs directly.
    if (oldKeys.isEmpty())
        save({});
    else
        m_service->secrets()->read(oldKeys, save);
}
