#include "alerts/AlertCenter.h"

#include "DurableFile.h"
#include "alerts/AlertChannel.h"
#include "events/SiteEvents.h"
#include "sites/SiteTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kPrefix = QStringLiteral(u"【网站监测】");

QString kindTitle(AlertKind kind)
{
    switch (kind) {
    case AlertKind::SiteDown:
        return QStringLiteral(u"网站故障");
    case AlertKind::NetworkDown:
        return QStringLiteral(u"本机网络或全部网站异常");
    case AlertKind::Recovery:
        return QStringLiteral(u"恢复正常");
    case AlertKind::Tamper:
        return QStringLiteral(u"有木马");
    case AlertKind::Reminder:
        return QStringLiteral(u"仍然故障");
    case AlertKind::Certificate:
        return QStringLiteral(u"证书即将到期");
    case AlertKind::Combined:
        return QStringLiteral(u"多个网站状态变化");
    case AlertKind::Test:
        return QStringLiteral(u"测试消息");
    }
    return QString();
}

} // namespace

AlertCenter::AlertCenter(SiteEvents* events, SiteTable* table, QObject* parent)
    : QObject(parent), m_table(table), m_clock([] { return QDateTime::currentDateTime(); })
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(5000);
    connect(&m_coalesce, &QTimer::timeout, this, &AlertCenter::flush);
    m_tick.setInterval(30000);
    connect(&m_tick, &QTimer::timeout, this, &AlertCenter::tick);
    m_tick.start();
    connect(events, &SiteEvents::stateChanged, this, &AlertCenter::stateChanged);
    connect(events, &SiteEvents::alarmRaised, this, &AlertCenter::alarmRaised);
    connect(events, &SiteEvents::tamperChangeFound, this, &AlertCenter::tamperChangeFound);
    connect(events, &SiteEvents::certificateExpiring, this, &AlertCenter::certificateExpiring);
}

AlertCenter::~AlertCenter()
{
    qDeleteAll(m_queues);
}

void AlertCenter::setReminderMinutes(int minutes)
{
    m_reminderMinutes = minutes <= 0 ? 0 : qMax(minutes, kMinReminderMinutes);
}

bool AlertCenter::inMaintenance(SiteId site, const QDateTime& at) const
{
    for (const MaintenanceWindow& w : m_maintenance)
        if (w.covers(site, at))
            return true;
    return false;
}

void AlertCenter::addChannel(AlertChannel* channel)
{
    auto* queue = new Queue;
    queue->channel = channel;
    queue->wake = new QTimer(this);
    queue->wake->setSingleShot(true);
    connect(queue->wake, &QTimer::timeout, this, [this, queue] { pump(queue); });
    m_queues.append(queue);
}

void AlertCenter::clearChannels()
{
    // What waits for a channel that goes is dropped with it: the new
    // settings may send somewhere else entirely. A queue whose try is under
    // way lives on, detached, until that try answers.
    for (Queue* queue : std::as_const(m_queues)) {
        delete queue->wake;
        queue->wake = nullptr;
        queue->channel = nullptr;
        queue->waiting.clear();
        if (!queue->busy)
            delete queue;
    }
    m_queues.clear();
}

QList<AlertChannel*> AlertCenter::channels() const
{
    QList<AlertChannel*> list;
    for (const Queue* queue : m_queues)
        if (queue->channel)
            list.append(queue->channel);
    return list;
}

int AlertCenter::waitingCount() const
{
    int n = int(m_gathered.size());
    for (const Queue* queue : m_queues)
        n += int(queue->waiting.size());
    return n;
}

// --- events ------------------------------------------------------------

void AlertCenter::alarmRaised(const AlarmRaised& event)
{
    const bool held = event.inMaintenance || inMaintenance(event.site, event.at);
    if (event.rule == AlarmRule::ProgramErrorStreak) {
        if (held || m_networkAlerted)
            return;
        m_networkAlerted = true;
        AlertMessage m;
        m.kind = AlertKind::NetworkDown;
        m.at = event.at;
        m.subject = kPrefix + kindTitle(m.kind);
        m.text = QStringLiteral(
                     u"不同的网站接连出错，可能是本机网络故障，也可能全部网站都已无法访问。\n") +
                 (event.reason.isEmpty() ? QString()
                                         : QStringLiteral(u"原因：") + event.reason + u'\n') +
                 QStringLiteral(u"时间：") + timeText(event.at);
        add(m);
        return;
    }
    Down& down = m_down[event.site];
    if (!down.since.isValid())
        down.since = event.at;
    if (down.reason.isEmpty())
        down.reason = event.reason;
    if (down.alerted)
        return;
    if (held) {
        down.heldBack = true;
        return;
    }
    down.alerted = true;
    down.lastAlert = event.at;
    add(siteMessage(AlertKind::SiteDown, event.site, event.at, event.reason, QString()));
}

void AlertCenter::stateChanged(const SiteStateChange& event)
{
    if (event.to == SiteHealth::Down) {
        Down& down = m_down[event.site];
        down.since = event.downSince.isValid() ? event.downSince : event.at;
        down.reason = event.reason;
        // Down again during the maintenance it had come up in: as before it.
        if (m_upInMaintenance.contains(event.site)) {
            down.alerted = true;
            down.lastAlert = m_upInMaintenance.take(event.site).lastAlert;
        }
        return;
    }
    if (event.to != SiteHealth::Up)
        return;
    m_networkAlerted = false;
    const auto it = m_down.find(event.site);
    if (it == m_down.end())
        return;
    const Down down = *it;
    m_down.erase(it);
    if (!down.alerted)
        return;
    if (event.inMaintenance || inMaintenance(event.site, event.at)) {
        m_upInMaintenance.insert(event.site, down);
        return;
    }
    const QDateTime since = event.downSince.isValid() ? event.downSince : down.since;
    add(siteMessage(AlertKind::Recovery, event.site, event.at, QString(),
                    QStringLiteral(u"故障持续：") + durationText(since.secsTo(event.at))));
}

void AlertCenter::tamperChangeFound(const TamperChangeFound& event)
{
    if (inMaintenance(event.site, event.at))
        return;
    const QString what = event.firstSuspicious.isEmpty() ? event.summary : event.firstSuspicious;
    const auto it = m_tamperAlerted.constFind(event.site);
    if (it != m_tamperAlerted.constEnd() && *it == what)
        return;
    m_tamperAlerted.insert(event.site, what);
    QString extra;
    if (!event.firstSuspicious.isEmpty())
        extra = QStringLiteral(u"可疑改动：") + event.firstSuspicious;
    else if (!event.summary.isEmpty())
        extra = QStringLiteral(u"改动：") + event.summary;
    add(siteMessage(AlertKind::Tamper, event.site, event.at, QString(), extra));
}

void AlertCenter::certificateExpiring(const CertificateExpiring& event)
{
    // Told once per mark by the check; a mark reached during maintenance is not sent.
    if (inMaintenance(event.site, event.at))
        return;
    add(siteMessage(AlertKind::Certificate, event.site, event.at, QString(),
                    QStringLiteral(u"证书还有 %1 天到期，到期时间：").arg(event.daysLeft) +
                        timeText(event.notAfter)));
}

void AlertCenter::tick()
{
    const QDateTime at = now();
    for (auto it = m_down.begin(); it != m_down.end(); ++it) {
        Down& down = it.value();
        if (inMaintenance(it.key(), at))
            continue;
        if (!down.alerted && down.heldBack) {
            // Went down during maintenance and still is.
            down.alerted = true;
            down.heldBack = false;
            down.lastAlert = at;
            add(siteMessage(AlertKind::SiteDown, it.key(), at, down.reason, QString()));
        } else if (down.alerted && m_reminderMinutes > 0 &&
                   down.lastAlert.secsTo(at) >= qint64(m_reminderMinutes) * 60) {
            down.lastAlert = at;
            add(siteMessage(AlertKind::Reminder, it.key(), at, down.reason,
                            QStringLiteral(u"已故障：") + durationText(down.since.secsTo(at))));
        }
    }
    for (auto it = m_upInMaintenance.begin(); it != m_upInMaintenance.end();) {
        if (inMaintenance(it.key(), at)) {
            ++it;
            continue;
        }
        add(siteMessage(AlertKind::Recovery, it.key(), at, QString(),
                        QStringLiteral(u"故障持续：") + durationText(it->since.secsTo(at)) +
                            QStringLiteral(u"（在维护时间内恢复）")));
        it = m_upInMaintenance.erase(it);
    }
    for (Queue* queue : std::as_const(m_queues))
        pump(queue);
}

// --- texts -------------------------------------------------------------

QString AlertCenter::timeText(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString AlertCenter::durationText(qint64 secs)
{
    secs = qMax<qint64>(secs, 0);
    const qint64 days = secs / 86400;
    const qint64 hours = secs % 86400 / 3600;
    const qint64 minutes = secs % 3600 / 60;
    QString text;
    if (days > 0)
        text += QStringLiteral(u"%1 天").arg(days);
    if (hours > 0)
        text += QStringLiteral(u"%1 小时").arg(hours);
    if (minutes > 0 || text.isEmpty())
        text += secs < 60 ? QStringLiteral(u"%1 秒").arg(secs)
                          : QStringLiteral(u"%1 分钟").arg(minutes);
    return text;
}

QString AlertCenter::siteLines(SiteId site) const
{
    const SiteRowRef row = m_table ? m_table->rowById(site) : SiteRowRef();
    if (!row)
        return QStringLiteral(u"网站：（已删除，编号 %1）\n").arg(site);
    return QStringLiteral(u"网站：%1\n地址：%2\n").arg(row->name, row->url);
}

AlertMessage AlertCenter::siteMessage(AlertKind kind, SiteId site, const QDateTime& at,
                                      const QString& reason, const QString& extra) const
{
    AlertMessage m;
    m.kind = kind;
    m.at = at;
    m.sites = {site};
    const SiteRowRef row = m_table ? m_table->rowById(site) : SiteRowRef();
    const QString name = row ? row->name : QString::number(site);
    m.subject = kPrefix + kindTitle(kind) + QStringLiteral(u"：") + name;
    QString text = siteLines(site);
    text += QStringLiteral(u"状态：") +
            (kind == AlertKind::Reminder ? QStringLiteral(u"故障") : kindTitle(kind)) + u'\n';
    if (!reason.isEmpty())
        text += QStringLiteral(u"原因：") + reason + u'\n';
    if (!extra.isEmpty())
        text += extra + u'\n';
    text += QStringLiteral(u"时间：") + timeText(at);
    if (row)
        text += QStringLiteral(u"\n正常 %1 次，失败 %2 次，报警 %3 次")
                    .arg(row->counters.normal)
                    .arg(row->counters.failed)
                    .arg(row->counters.alarms);
    m.text = text;
    return m;
}

AlertMessage AlertCenter::combined(const QList<AlertMessage>& messages)
{
    AlertMessage m;
    m.kind = AlertKind::Combined;
    m.at = messages.last().at;
    QStringList sections;
    for (const AlertMessage& part : messages) {
        m.parts.append(part.kind);
        m.sites += part.sites;
        sections.append(QStringLiteral(u"■ ") + part.subject.mid(kPrefix.size()) + u'\n' +
                        part.text);
    }
    m.subject = kPrefix + QStringLiteral(u"%1 条报警：多个网站状态变化").arg(messages.size());
    m.text = sections.join(QStringLiteral("\n\n"));
    return m;
}

AlertMessage AlertCenter::testMessage() const
{
    AlertMessage m;
    m.kind = AlertKind::Test;
    m.at = now();
    m.subject = kPrefix + kindTitle(AlertKind::Test);
    m.text = QStringLiteral(u"这是一条测试消息：收到它，说明网站故障时的报警能送到这里。\n时间：") +
             timeText(m.at);
    return m;
}

// --- delivery ----------------------------------------------------------

void AlertCenter::add(const AlertMessage& message)
{
    m_gathered.append(message);
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void AlertCenter::flush()
{
    m_coalesce.stop();
    const QList<AlertMessage> gathered = std::exchange(m_gathered, {});
    if (gathered.isEmpty())
        return;
    for (Queue* queue : std::as_const(m_queues)) {
        if (!queue->channel)
            continue;
        QList<AlertMessage> wanted;
        for (const AlertMessage& m : gathered)
            if (queue->channel->wants(m.kind))
                wanted.append(m);
        if (wanted.size() > kCombineAbove)
            enqueue(queue, combined(wanted));
        else
            for (const AlertMessage& m : std::as_const(wanted))
                enqueue(queue, m);
    }
}

void AlertCenter::enqueue(Queue* queue, const AlertMessage& message, int tries)
{
    queue->waiting.append({message, tries});
    emit waitingChanged();
    pump(queue);
}

void AlertCenter::schedule(Queue* queue, int ms)
{
    if (!queue->wake)
        return;
    if (!queue->wake->isActive() || queue->wake->remainingTime() > ms)
        queue->wake->start(qMax(ms, 0));
}

void AlertCenter::pump(Queue* queue)
{
    AlertChannel* channel = queue->channel;
    if (!channel || queue->busy || queue->waiting.isEmpty())
        return;
    if (queue->wake && queue->wake->isActive() && queue->waiting.first().tries > 0)
        return; // a retry pause is running
    const QDateTime at = now();
    while (!queue->sent.isEmpty() && queue->sent.first().msecsTo(at) >= 60000)
        queue->sent.removeFirst();
    if (channel->perMinute() > 0 && queue->sent.size() >= channel->perMinute()) {
        schedule(queue, int(60000 - queue->sent.first().msecsTo(at)));
        return;
    }
    queue->busy = true;
    queue->sent.append(at);
    const AlertMessage message = queue->waiting.first().message;
    const QPointer<AlertCenter> self(this);
    channel->trySend(message, [this, self, queue](const AlertChannel::Result& result) {
        if (!self)
            return;
        queue->busy = false;
        if (!m_queues.contains(queue)) {
            delete queue; // its channel was replaced meanwhile
            return;
        }
        const QString key = queue->channel ? queue->channel->key() : QString();
        if (result.ok) {
            queue->waiting.removeFirst();
            emit delivered(key);
        } else {
            Pending& first = queue->waiting.first();
            ++first.tries;
            if (first.tries >= kTries) {
                queue->waiting.removeFirst();
                emit deliveryFailed(key, queue->channel ? queue->channel->title() : QString(),
                                    result.reason);
            } else {
                const int pause = m_retryPauses.value(
                    first.tries - 1, m_retryPauses.isEmpty() ? 10000 : m_retryPauses.last());
                schedule(queue, pause);
                return;
            }
        }
        emit waitingChanged();
        pump(queue);
    });
}

// --- outbox ------------------------------------------------------------

bool AlertCenter::saveOutbox(const QString& path)
{
    return writeOutbox(path, outboxBytes());
}

QByteArray AlertCenter::outboxBytes() const
{
    // Gathered messages are kept as they are, not combined: the next start
    // may have other channels.
    QJsonArray entries;
    for (const Queue* queue : std::as_const(m_queues)) {
        if (!queue->channel)
            continue;
        QList<AlertMessage> messages;
        for (const Pending& p : queue->waiting)
            messages.append(p.message);
        for (const AlertMessage& m : std::as_const(m_gathered))
            if (queue->channel->wants(m.kind))
                messages.append(m);
        for (const AlertMessage& m : std::as_const(messages))
            entries.append(QJsonObject{{QStringLiteral("channel"), queue->channel->key()},
                                       {QStringLiteral("message"), m.toJson()}});
    }
    if (entries.isEmpty())
        return {};
    return QJsonDocument(QJsonObject{{QStringLiteral("outbox"), entries}}).toJson();
}

bool AlertCenter::writeOutbox(const QString& path, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        QFile::remove(path);
        return true;
    }
    return DurableFile::write(path, bytes).ok();
}

int AlertCenter::loadOutbox(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QJsonArray entries =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("outbox")).toArray();
    file.close();
    QFile::remove(path);
    const QDateTime at = now();
    int queued = 0;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const AlertMessage m =
            AlertMessage::fromJson(entry.value(QStringLiteral("message")).toObject());
        if (!m.at.isValid() || m.at.secsTo(at) > 3600 || m.at.secsTo(at) < -3600)
            continue;
        const QString key = entry.value(QStringLiteral("channel")).toString();
        for (Queue* queue : std::as_const(m_queues)) {
            if (queue->channel && queue->channel->key() == key) {
                enqueue(queue, m);
                ++queued;
            }
        }
    }
    return queued;
}
