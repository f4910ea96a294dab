#include "alerts/AlertCenter.h"

#include "alerts/AlertTexts.h"
#include "events/SiteEvents.h"
#include "sites/SiteTable.h"

#include <algorithm>

AlertCenter::AlertCenter(SiteEvents* events, SiteTable* table, QObject* parent)
    : QObject(parent), m_table(table), m_clock([] { return QDateTime::currentDateTime(); }),
      m_quiet(new AlarmQuiet(events, this))
{
    // The quiet follows the events first: an acknowledgement has ended by
    // the time the same event reaches the alerts.
    connect(m_quiet, &AlarmQuiet::changed, this, &AlertCenter::changed);
    connect(m_quiet, &AlarmQuiet::muteChanged, this, [this] {
        if (m_quiet->holdsAlerts(now()))
            return;
        // Reminders begin again a whole interval after the quiet ends.
        for (Down& down : m_down)
            if (down.alerted)
                down.lastAlert = qMax(down.lastAlert, now());
        if (m_claimHeld)
            claimOutbox();
        else if (!m_gathered.isEmpty())
            flush();
    });
    connect(m_quiet, &AlarmQuiet::acknowledgementEnded, this, [this](SiteId site) {
        const auto it = m_down.find(site);
        if (it != m_down.end() && it->alerted)
            it->lastAlert = qMax(it->lastAlert, now());
    });
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(5000);
    connect(&m_coalesce, &QTimer::timeout, this, &AlertCenter::flush);
    m_tick.setInterval(30000);
    connect(&m_tick, &QTimer::timeout, this, &AlertCenter::tick);
    m_tick.start();
    // A burst of changes from one pass is written once.
    m_outboxWrite.setSingleShot(true);
    m_outboxWrite.setInterval(0);
    connect(&m_outboxWrite, &QTimer::timeout, this, [this] {
        if (m_outbox)
            m_outbox->write(outboxContents(), m_version);
    });
    connect(events, &SiteEvents::stateChanged, this, &AlertCenter::stateChanged);
    connect(events, &SiteEvents::alarmRaised, this, &AlertCenter::alarmRaised);
    connect(events, &SiteEvents::tamperChangeFound, this, &AlertCenter::tamperChangeFound);
    // A page as its baseline again: the next change is news, even the same one.
    connect(events, &SiteEvents::checkFinished, this, [this](const CheckFinished& check) {
        if (check.tamper == TamperVerdict::Unchanged || check.kind == CheckOutcome::Kind::Success)
            m_tamperAlerted.remove(check.site);
    });
    connect(events, &SiteEvents::certificateExpiring, this, &AlertCenter::certificateExpiring);
    connect(events, &SiteEvents::domainExpiring, this, &AlertCenter::domainExpiring);
    connect(events, &SiteEvents::slowAnswers, this, &AlertCenter::slowAnswers);
}

// The wake timers are children of this object and go with it. A try that answers afterwards finds
// its QPointer null and touches no queue.
AlertCenter::~AlertCenter()
{
    qDeleteAll(m_queues);
}

void AlertCenter::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    m_quiet->setClock(m_clock);
}

// Zero or less turns reminders off; a positive value below kMinReminderMinutes is raised to it.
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
    connect(queue->wake, &QTimer::timeout, this, [this, queue] {
        queue->pausing = false;
        pump(queue);
    });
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
    changed();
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
    // A gathered message counts once, a queued one once per channel: a message that two channels
    // want counts 1 before flush() and 2 after it.
    int n = int(m_gathered.size());
    for (const Queue* queue : m_queues)
        n += int(queue->waiting.size());
    return n;
}

QList<SiteId> AlertCenter::outagesTold() const
{
    QList<SiteId> sites;
    for (auto it = m_down.cbegin(); it != m_down.cend(); ++it)
        if (it->alerted)
            sites.append(it.key());
    std::sort(sites.begin(), sites.end());
    return sites;
}

AlertMessage AlertCenter::siteMessage(AlertKind kind, SiteId site, const QDateTime& at,
                                      const QString& reason, const QString& extra) const
{
    return AlertTexts::siteMessage(m_table, kind, site, at, reason, extra);
}

AlertMessage AlertCenter::testMessage() const
{
    return AlertTexts::testMessage(now());
}

// --- events ------------------------------------------------------------

void AlertCenter::alarmRaised(const AlarmRaised& event)
{
    const bool held = event.inMaintenance || inMaintenance(event.site, event.at);
    if (event.rule == AlarmRule::ProgramErrorStreak) {
        if (held || m_networkAlerted)
            return;
        m_networkAlerted = true;
        add(AlertTexts::networkMessage(event.at, event.reason));
        return;
    }
    Down& down = m_down[event.site];
    if (!down.since.isValid())
        down.since = event.at;
    if (down.reason.isEmpty())
        down.reason = event.reason;
    // Told already, in this run or (kept in the outbox) an earlier one.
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
        // An outage told in an earlier run goes on: its start stays.
        if (!down.alerted || !down.since.isValid())
            down.since = event.downSince.isValid() ? event.downSince : event.at;
        if (down.reason.isEmpty() || !down.alerted)
            down.reason = event.reason;
        // Down again during the maintenance it had come up in: as before it.
        if (m_upInMaintenance.contains(event.site)) {
            down.alerted = true;
            down.lastAlert = m_upInMaintenance.take(event.site).lastAlert;
            changed();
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
    changed();
    if (event.inMaintenance || inMaintenance(event.site, event.at)) {
        m_upInMaintenance.insert(event.site, down);
        return;
    }
    // An outage told before a restart began before this run's first failure.
    QDateTime since = event.downSince;
    if (!since.isValid() || (down.since.isValid() && down.since < since))
        since = down.since;
    add(siteMessage(AlertKind::Recovery, event.site, event.at, QString(),
                    QStringLiteral(u"故障持续：") +
                        AlertTexts::durationText(since.secsTo(event.at))));
}

void AlertCenter::tamperChangeFound(const TamperChangeFound& event)
{
    if (inMaintenance(event.site, event.at))
        return;
    // The check tells each change once, and a later one only when it brings
    // something new: each is sent with what came in, and the same one told
    // twice without the page coming clean between is sent once.
    const QString details = AlertMessage::tamperDetails(event);
    const auto it = m_tamperAlerted.constFind(event.site);
    if (it != m_tamperAlerted.constEnd() && *it == details)
        return;
    m_tamperAlerted.insert(event.site, details);
    add(siteMessage(AlertKind::Tamper, event.site, event.at, QString(), details));
}

void AlertCenter::certificateExpiring(const CertificateExpiring& event)
{
    // Told once per mark by the check; a mark reached during maintenance is not sent.
    if (inMaintenance(event.site, event.at))
        return;
    add(siteMessage(AlertKind::Certificate, event.site, event.at, QString(),
                    QStringLiteral(u"证书还有 %1 天到期，到期时间：").arg(event.daysLeft) +
                        AlertTexts::timeText(event.notAfter)));
}

void AlertCenter::domainExpiring(const DomainExpiring& event)
{
    // Told once per mark by the domain watch; held back as the certificate's is.
    if (inMaintenance(event.site, event.at))
        return;
    add(siteMessage(AlertKind::Domain, event.site, event.at, QString(),
                    AlertTexts::domainText(event.daysLeft, event.expiry)));
}

void AlertCenter::slowAnswers(const SlowAnswers& event)
{
    // Told once each way by the check; a site being worked on is slow for a reason.
    if (inMaintenance(event.site, event.at))
        return;
    add(AlertTexts::slowMessage(m_table, event));
}

void AlertCenter::tick()
{
    m_quiet->tick();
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
        } else if (down.alerted && m_quiet->holdsReminder(it.key(), at)) {
            continue;
        } else if (down.alerted && m_reminderMinutes > 0 &&
                   down.lastAlert.secsTo(at) >= qint64(m_reminderMinutes) * 60) {
            down.lastAlert = at;
            add(siteMessage(AlertKind::Reminder, it.key(), at, down.reason,
                            QStringLiteral(u"已故障：") +
                                AlertTexts::durationText(down.since.secsTo(at))));
        }
    }
    for (auto it = m_upInMaintenance.begin(); it != m_upInMaintenance.end();) {
        if (inMaintenance(it.key(), at)) {
            ++it;
            continue;
        }
        add(siteMessage(AlertKind::Recovery, it.key(), at, QString(),
                        QStringLiteral(u"故障持续：") +
                            AlertTexts::durationText(it->since.secsTo(at)) +
                            QStringLiteral(u"（在维护时间内恢复）")));
        it = m_upInMaintenance.erase(it);
    }
    pumpAll();
}

// --- delivery ----------------------------------------------------------

void AlertCenter::changed()
{
    ++m_version;
    emit waitingChanged();
    if (m_outbox && !m_outboxWrite.isActive())
        m_outboxWrite.start();
}

void AlertCenter::add(const AlertMessage& message)
{
    // Gathered, it is in the outbox already: a crash meanwhile loses nothing.
    m_gathered.append(message);
    changed();
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void AlertCenter::flush()
{
    m_coalesce.stop();
    // The channels are still being set up: what is gathered waits for them.
    if (m_awaitingChannels) {
        if (!m_gathered.isEmpty())
            m_coalesce.start();
        return;
    }
    // Muted with the alerts: they wait, gathered and on disk, for its end,
    // and go out then as one burst.
    if (m_quiet->holdsAlerts(now()))
        return;
    const QList<AlertMessage> gathered = std::exchange(m_gathered, {});
    if (gathered.isEmpty())
        return;
    for (Queue* queue : std::as_const(m_queues)) {
        if (!queue->channel)
            continue;
        QList<AlertMessage> wanted;
        for (const AlertMessage& m : gathered)
            if (takes(queue, m))
                wanted.append(m);
        if (wanted.size() > kCombineAbove)
            enqueue(queue, AlertTexts::combined(wanted));
        else
            for (const AlertMessage& m : std::as_const(wanted))
                enqueue(queue, m);
    }
    changed();
}

bool AlertCenter::takes(const Queue* queue, const AlertMessage& message) const
{
    return queue->channel->wants(message.kind) && m_routing.reaches(message, queue->channel->key());
}

void AlertCenter::enqueue(Queue* queue, const AlertMessage& message, int tries)
{
    changed();
    queue->waiting.append({message, tries, m_version});
    pump(queue);
}

// Only ever brings the wake-up forward: a timer due sooner is left running. A queue detached by
// clearChannels() has no timer.
void AlertCenter::schedule(Queue* queue, int ms)
{
    if (!queue->wake)
        return;
    if (!queue->wake->isActive() || queue->wake->remainingTime() > ms)
        queue->wake->start(qMax(ms, 0));
}

void AlertCenter::pumpAll()
{
    for (Queue* queue : std::as_const(m_queues))
        pump(queue);
}

void AlertCenter::pump(Queue* queue)
{
    AlertChannel* channel = queue->channel;
    if (!channel || queue->busy || queue->pausing || queue->waiting.isEmpty())
        return;
    // Not before the outbox holds it; pumped again once it is written.
    if (m_outbox && queue->waiting.first().version > m_storedVersion)
        return;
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
    channel->trySend(message, [this, self, queue](const AlertChannel::Delivery& result) {
        if (!self)
            return;
        queue->busy = false;
        if (!m_queues.contains(queue)) {
            delete queue; // its channel was replaced meanwhile
            return;
        }
        answered(queue, result);
    });
}

void AlertCenter::answered(Queue* queue, const AlertChannel::Delivery& result)
{
    Pending& first = queue->waiting.first();
    ++first.tries;
    AlertAttempt attempt;
    if (AlertChannel* channel = queue->channel) {
        attempt.channel = channel->key();
        attempt.title = channel->title();
        attempt.recipient = channel->recipient();
    }
    attempt.kind = first.message.kind;
    attempt.sites = first.message.sites;
    attempt.raised = first.message.at;
    attempt.at = now();
    attempt.attempt = first.tries;
    attempt.reason = result.reason;
    if (result.ok || result.unknown) {
        queue->failures = 0;
        attempt.result =
            result.ok ? AlertAttempt::Outcome::Delivered : AlertAttempt::Outcome::Unknown;
        queue->waiting.removeFirst();
        changed();
        emit attempted(attempt);
        if (result.ok)
            emit delivered(attempt.channel);
        pump(queue);
        return;
    }
    ++queue->failures;
    if (!m_retries.givesUp(first.message.at, attempt.at)) {
        const int pause = m_retries.pauseMs(queue->failures);
        attempt.result = AlertAttempt::Outcome::Failed;
        attempt.nextTry = attempt.at.addMSecs(pause);
        changed(); // the tries so far, for the next run
        emit attempted(attempt);
        queue->pausing = true;
        if (queue->wake)
            queue->wake->start(pause);
        return;
    }
    attempt.result = AlertAttempt::Outcome::GivenUp;
    queue->waiting.removeFirst();
    changed();
    emit attempted(attempt);
    emit deliveryFailed(attempt.channel, attempt.title, result.reason);
    pump(queue);
}

// --- outbox ------------------------------------------------------------

AlertOutbox::Contents AlertCenter::outboxContents() const
{
    // Gathered messages are kept as they are, not combined: the next start
    // may have other channels.
    AlertOutbox::Contents contents;
    for (const Queue* queue : std::as_const(m_queues)) {
        if (!queue->channel)
            continue;
        const QString key = queue->channel->key();
        for (const Pending& p : queue->waiting)
            contents.entries.append({key, p.message, p.tries});
        for (const AlertMessage& m : std::as_const(m_gathered))
            if (takes(queue, m))
                contents.entries.append({key, m, 0});
    }
    // Before the channels are known, for whichever will want them.
    if (m_awaitingChannels)
        for (const AlertMessage& m : std::as_const(m_gathered))
            contents.entries.append({QStringLiteral("*"), m, 0});
    contents.entries += m_unclaimed;
    for (auto it = m_down.cbegin(); it != m_down.cend(); ++it)
        if (it->alerted)
            contents.outages.append({it.key(), it->since, it->reason, it->lastAlert});
    std::sort(contents.outages.begin(), contents.outages.end(),
              [](const auto& a, const auto& b) { return a.site < b.site; });
    contents.acknowledged = m_quiet->acknowledgements();
    contents.mute = m_quiet->muteAt(now());
    return contents;
}

QByteArray AlertCenter::outboxBytes() const
{
    return AlertOutbox::toBytes(outboxContents());
}

bool AlertCenter::saveOutbox(const QString& path)
{
    return AlertOutbox::writeFile(path, outboxBytes());
}

void AlertCenter::finishOutbox()
{
    if (!m_outbox)
        return;
    m_outboxWrite.stop();
    m_outbox->write(outboxContents(), m_version);
    m_outbox->finish();
}

void AlertCenter::openOutbox(const QString& path)
{
    const AlertOutbox::Contents contents = AlertOutbox::read(path);
    if (!m_outbox) {
        m_outbox = new AlertOutbox(path, this);
        connect(m_outbox, &AlertOutbox::written, this, [this](quint64 version, bool) {
            // A write that failed still lets the tries go: a message sent is
            // worth more than one kept for a restart that may never come.
            m_storedVersion = qMax(m_storedVersion, version);
            pumpAll();
        });
    }
    for (const AlertOutbox::Outage& o : contents.outages) {
        Down& down = m_down[o.site];
        if (down.alerted)
            continue;
        down.since = o.since;
        down.reason = o.reason;
        down.alerted = true;
        down.lastAlert = o.lastAlert.isValid() ? o.lastAlert : o.since;
    }
    m_quiet->restore(contents.acknowledged, contents.mute);
    m_unclaimed += contents.entries;
    m_awaitingChannels = true;
}

int AlertCenter::claimOutbox()
{
    // Muted with the alerts: the last run's messages wait for its end too.
    m_claimHeld = m_quiet->holdsAlerts(now());
    if (m_claimHeld)
        return 0;
    m_awaitingChannels = false;
    const QList<AlertOutbox::Entry> entries = std::exchange(m_unclaimed, {});
    const QDateTime at = now();
    int queued = 0;
    for (const AlertOutbox::Entry& e : entries) {
        const AlertMessage& m = e.message;
        if (!m.at.isValid() || m_retries.givesUp(m.at, at) || m.at.secsTo(at) < -3600)
            continue;
        const bool any = e.channel == QLatin1String("*");
        for (Queue* queue : std::as_const(m_queues)) {
            if (queue->channel && (any ? takes(queue, m) : queue->channel->key() == e.channel)) {
                enqueue(queue, m, e.tries);
                ++queued;
            }
        }
    }
    changed();
    if (!m_gathered.isEmpty())
        flush();
    return queued;
}
