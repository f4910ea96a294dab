#include "AlertService.h"

#include "KeychainSecretStore.h"
#include "alerts/AlertCenter.h"
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/SmtpSender.h"
#include "alerts/WebhookAddress.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteGroups.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

AlertService::AlertService(MonitorSession* session, const QString& folder, QObject* parent)
    // The alerts run on the driver of the page fetches: one running bridge
    // from libcurl to the event loop.
    : QObject(parent), m_folder(folder),
      m_jobs(new CurlJobs(session->fetcher()->curlMulti(), this)),
      m_center(new AlertCenter(session->events(), session->table(), this)),
      m_secrets(new KeychainSecretStore(secretsPath(), this))
{
    // The checks ask the same windows the alerts follow: one schedule for
    // the silence and for what goes off this computer.
    session->check()->setMaintenanceTest(
        [center = QPointer<AlertCenter>(m_center)](SiteId site, const QDateTime& at) {
            return center && center->inMaintenance(site, at);
        });
    // A site's alerts go to its group's channels.
    m_center->setRouting(
        AlertRouting([groups = QPointer<SiteGroups>(session->groups())](SiteId site) {
            return groups ? groups->channelsOf(site) : std::nullopt;
        }));
    // An alarm the operator acknowledged or muted is counted and sent, not
    // heard; the sound of the moment stops at once.
    AlarmQuiet* quiet = m_center->quiet();
    session->check()->setSoundTest([quiet = QPointer<AlarmQuiet>(quiet)](SiteId site) {
        return !quiet || quiet->soundsFor(site);
    });
    SiteCheck* check = session->check();
    connect(quiet, &AlarmQuiet::acknowledged, check,
            [check](const AlarmQuiet::Acknowledgement& a) { check->stopAlarm(a.site); });
    connect(quiet, &AlarmQuiet::muteChanged, check, [check](const AlarmQuiet::Mute& mute) {
        if (mute.until.isValid())
            check->stopAlarm(kNoSite);
    });
    connect(m_center, &AlertCenter::attempted, this, &AlertService::attempted);
    // The outages told come back before any check can ring; the messages
    // wait for the channels, which need the secrets.
    m_center->openOutbox(outboxPath());
    // The end of the program may come by _exit from inside a pass: the
    // outbox is kept current as messages come and go, and once more here.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &AlertService::saveOutbox);
    reload();
}

AlertService::~AlertService()
{
    saveOutbox();
}

QString AlertService::settingsPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("duvidar.ini"));
}

QString AlertService::secretsPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("secrets.ini"));
}

QString AlertService::outboxPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("outbox.json"));
}

void AlertService::reload()
{
    m_settings = AlertSettings::load(settingsPath());
    m_center->setReminderMinutes(m_settings.reminderMinutes);
    m_center->setMaintenance(m_settings.maintenance);
    const int generation = ++m_generation;
    // An older file may hold whole robot addresses, tokens and all: they
    // move to the store, and only once they are there is the file written
    // again with the masked forms (a failed store keeps the file as it was).
    SecretStore::Values moved;
    for (int i = 0; i < m_settings.robots.size(); ++i)
        if (!m_settings.robots.at(i).clearAddress.isEmpty())
            moved.insert(AlertSettings::robotAddressKey(i), m_settings.robots.at(i).clearAddress);
    if (moved.isEmpty()) {
        readSecrets(generation);
        return;
    }
    m_secrets->write(moved, [this, generation](const QString& error) {
        if (generation != m_generation)
            return;
        if (error.isEmpty())
            m_settings.save(settingsPath());
        readSecrets(generation);
    });
}

void AlertService::readSecrets(int generation)
{
    bool anyChannel = m_settings.emailEnabled;
    for (const AlertSettings::Robot& robot : std::as_const(m_settings.robots))
        anyChannel = anyChannel || robot.enabled;
    if (!anyChannel) {
        build({});
        return;
    }
    m_secrets->read(m_settings.secretKeys(), [this, generation](const SecretStore::Values& values) {
        if (generation == m_generation)
            build(values);
    });
}

void AlertService::build(const SecretStore::Values& secrets)
{
    m_center->clearChannels();
    // A try under way still answers through its channel's callback.
    for (AlertChannel* channel : std::as_const(m_channels))
        channel->deleteLater();
    m_channels.clear();
    if (m_settings.emailEnabled) {
        SmtpSender::Settings email = m_settings.email;
        email.password = secrets.value(AlertSettings::emailPasswordKey());
        auto* sender = new SmtpSender(QStringLiteral("email"), email, m_jobs, this);
        sender->setKinds(m_settings.emailKinds);
        m_channels.append(sender);
    }
    for (int i = 0; i < m_settings.robots.size(); ++i) {
        const AlertSettings::Robot& robot = m_settings.robots.at(i);
        if (!robot.enabled || !robot.known())
            continue;
        RobotSender::Settings s = robot.settings;
        s.url = robot.clearAddress.isEmpty()
                    ? WebhookAddress::resolve(s.platform, s.url,
                                              secrets.value(AlertSettings::robotAddressKey(i)))
                    : robot.clearAddress;
        s.secret = secrets.value(AlertSettings::robotSecretKey(i));
        s.header = secrets.value(AlertSettings::robotHeaderKey(i));
        for (const QString& key : AlertSettings::robotFieldKeys(robot, i))
            s.values.insert(key.section(u'/', 1), secrets.value(key));
        for (RobotSender* sender :
             robotChannels(QStringLiteral("robot%1").arg(i + 1), s, robot.kinds))
            m_channels.append(sender);
    }
    for (AlertChannel* channel : std::as_const(m_channels))
        m_center->addChannel(channel);
    // A robot of a kind this version does not know is said, not guessed at;
    // it stays said, as that robot never delivers to clear it.
    const QStringList refused = m_settings.refusals();
    if (!refused.isEmpty() && m_lastFailure != refused.first()) {
        m_failedChannel = QStringLiteral("refused");
        m_lastFailure = refused.first();
        emit failureChanged(m_lastFailure);
    }
    if (!m_outboxLoaded) {
        m_outboxLoaded = true;
        m_center->claimOutbox();
    }
    emit channelsReady();
}

QList<RobotSender*> AlertService::robotChannels(const QString& key,
                                                const RobotSender::Settings& settings,
                                                const QSet<AlertKind>& kinds)
{
    return RobotSender::channelsFor(key, settings, kinds, m_jobs, this);
}

void AlertService::apply(const AlertSettings& settings, const SecretStore::Values& secrets,
                         std::function<void(const QString& error)> done)
{
    // Saved masked: a whole address not yet in the store goes there with the rest.
    SecretStore::Values all = secrets;
    for (int i = 0; i < settings.robots.size(); ++i) {
        const QString key = AlertSettings::robotAddressKey(i);
        if (!settings.robots.at(i).clearAddress.isEmpty() && !all.contains(key))
            all.insert(key, settings.robots.at(i).clearAddress);
    }
    if (!settings.save(settingsPath())) {
        done(QStringLiteral(u"无法保存设置文件 duvidar.ini"));
        return;
    }
    if (all.isEmpty()) {
        reload();
        done(QString());
        return;
    }
    m_secrets->write(all, [this, done](const QString& error) {
        reload();
        done(error);
    });
}

void AlertService::saveOutbox()
{
    m_center->finishOutbox();
}

QString AlertService::failureText(const AlertAttempt& attempt)
{
    switch (attempt.result) {
    case AlertAttempt::Outcome::Delivered:
        return QString();
    case AlertAttempt::Outcome::Failed:
        return attempt.title + QStringLiteral(u"报警发送失败：") + attempt.reason +
               QStringLiteral(u"，%1 再试")
                   .arg(attempt.nextTry.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    case AlertAttempt::Outcome::GivenUp:
        return attempt.title +
               QStringLiteral(u"报警发送失败，已重试 %1 小时仍未送出，不再发送：")
                   .arg(RetrySchedule::kGiveUpSecs / 3600) +
               attempt.reason;
    case AlertAttempt::Outcome::Unknown:
        return attempt.title + QStringLiteral(u"报警结果未知：") + attempt.reason;
    }
    return QString();
}

void AlertService::attempted(const AlertAttempt& attempt)
{
    // The latest word of any channel: a delivery clears only its own channel's failure.
    if (attempt.result == AlertAttempt::Outcome::Delivered && attempt.channel != m_failedChannel)
        return;
    const QString text = failureText(attempt);
    m_failedChannel = text.isEmpty() ? QString() : attempt.channel;
    if (text == m_lastFailure)
        return;
    m_lastFailure = text;
    emit failureChanged(m_lastFailure);
}

QList<std::pair<QString, QString>> AlertService::channelChoices() const
{
    QList<std::pair<QString, QString>> choices;
    if (m_settings.emailEnabled || !m_settings.email.to.isEmpty())
        choices.append(
            {QStringLiteral("email"),
             QStringLiteral("邮件：%1").arg(m_settings.email.to.join(QStringLiteral("，")))});
    for (qsizetype i = 0; i < m_settings.robots.size(); ++i) {
        const AlertSettings::Robot& robot = m_settings.robots.at(i);
        // The address as the file keeps it: masked.
        choices.append({QStringLiteral("robot%1").arg(i + 1),
                        QStringLiteral("机器人 %1：%2").arg(i + 1).arg(robot.settings.url)});
    }
    return choices;
}
