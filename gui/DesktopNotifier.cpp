/*
 * Sends, replaces and closes desktop notifications over D-Bus, each under a string key: an alarm
 * under the bare site key, the other kinds under that key with a prefix. A call waits in m_pending
 * until the service answers; its id then goes into m_ids, or the notification is closed at once if
 * the key was withdrawn meanwhile. Changes to m_ids are written to the record file on a worker
 * thread. The record path has to be set, and withdrawPrevious called, before the first
 * notification: record overwrites the list that the previous run left.
 */
#include "DesktopNotifier.h"

#include "DurableFile.h"
#include "alerts/AlertTexts.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

// The prefixes keep one site's notifications apart in m_ids and m_pending: site key "7" has its
// alarm under "7" and its certificate warning under "certificate:7", so neither replaces the
// other.
const QString kRecoveryPrefix = QStringLiteral("recovery:");
const QString kCertificatePrefix = QStringLiteral("certificate:");
const QString kDomainPrefix = QStringLiteral("domain:");

} // namespace

// m_bus is a placeholder here; busReady puts the session bus in its place on first use.
DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent), m_bus(QString()), m_sessionBusPending(true)
{
    // One thread, so that two record writes never touch the file at the same time and they run in
    // the order they were queued.
    m_recordWriter.setMaxThreadCount(1);
}

// The given connection is kept: m_sessionBusPending stays false, so busReady does not swap it for
// the session bus.
DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    m_recordWriter.setMaxThreadCount(1);
}

DesktopNotifier::~DesktopNotifier()
{
    // The last queued record must reach the disk, or the next start would read an old list of ids.
    m_recordWriter.waitForDone();
}

QString DesktopNotifier::alarmText(const QString& siteName, const QString& status,
                                   const QString& reason)
{
    QString text = siteName + QStringLiteral("：") + status;
    // An empty reason drops its comma too, leaving "新闻中心：故障".
    if (!reason.isEmpty())
        text += QStringLiteral("，") + reason;
    return text;
}

bool DesktopNotifier::busReady(const QString& siteKey)
{
    // The flag is cleared before the attempt, so a bus that cannot be reached is not asked for
    // again; later calls stop at the isConnected test.
    if (m_sessionBusPending) {
        // Connecting costs start-up time that only an alarm needs.
        m_sessionBusPending = false;
        m_bus = QDBusConnection::sessionBus();
    }
    if (!m_bus.isConnected()) {
        // Emitted inside the caller's own call, unlike the service's errors, which come with the
        // answer.
        emit notifyFailed(siteKey, QStringLiteral("no session bus"));
        return false;
    }
    // One subscription serves all notifications, since the signal carries the id. The slot is
    // named by its text, so its parameters must stay a uint and a string like the signal's.
    if (!m_listening) {
        m_listening = true;
        m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                      QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
    }
    return true;
}

void DesktopNotifier::notifyAlarm(const QString& siteKey, const QString& siteName,
                                  const QString& status, const QString& reason)
{
    // Otherwise an earlier "恢复正常" could stand beside the new alarm.
    withdraw(kRecoveryPrefix + siteKey);
    notify(siteKey, QStringLiteral("网站报警"), alarmText(siteName, status, reason), 2, -1, false,
           true);
}

QString DesktopNotifier::certificateText(const QString& siteName, qint64 daysLeft,
                                         const QDateTime& notAfter)
{
    // The arg calls apply to the literal alone, before the name is put in front, so a "%1" in a
    // site name stays as it is.
    return siteName + QStringLiteral("：证书还有 %1 天到期（到期时间 %2）")
                          .arg(daysLeft)
                          .arg(notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void DesktopNotifier::notifyCertificate(const QString& siteKey, const QString& siteName,
                                        qint64 daysLeft, const QDateTime& notAfter)
{
    // Beside the site's alarm, not in its place: both stay until read.
    notify(kCertificatePrefix + siteKey, QStringLiteral("证书即将到期"),
           certificateText(siteName, daysLeft, notAfter), 1, -1);
}

void DesktopNotifier::notifyDomain(const QString& siteKey, const QString& siteName, qint64 daysLeft,
                                   const QDateTime& expiry)
{
    // Beside the site's alarm, as the certificate's: it stays until read.
    notify(kDomainPrefix + siteKey, QStringLiteral("域名即将到期"),
           siteName + QStringLiteral("：") + AlertTexts::domainText(daysLeft, expiry), 1, -1);
}

void DesktopNotifier::notifyRecovery(const QString& siteKey, const QString& siteName)
{
    // A recovery is told only after an alarm that is on screen or on its way; one withdrawn
    // earlier, for instance on acknowledgement, leaves nothing to answer.
    if (!m_ids.contains(siteKey) && !m_pending.contains(siteKey))
        return;
    // Withdrawn rather than replaced: a desktop that keeps notifications
    // in a list (and ignores their time-out) would keep the old alarm's
    // place as "恢复正常" for ever.
    withdraw(siteKey);
    notify(kRecoveryPrefix + siteKey, QStringLiteral("恢复正常"),
           siteName + QStringLiteral("：恢复正常"), 1, 10000, true);
}

void DesktopNotifier::notify(const QString& siteKey, const QString& summary, const QString& body,
                             uchar urgency, qint32 expireMs, bool transient, bool acknowledgeable)
{
    if (!busReady(siteKey))
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    // The service expects a byte here, so the value must stay a uchar: an int would go out as
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency)); // 2: critical
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    hints.insert(QStringLiteral("category"),
                 urgency == 2 ? QStringLiteral("network.error") : QStringLiteral("network"));
    if (transient)
        hints.insert(QStringLiteral("transient"), true); // not kept in the desktop's list
    // Cancels an earlier withdrawal that still waits for an answer; its mark would close the
    // notification sent now.
    m_closeOnAnswer.remove(siteKey);
    // The list holds pairs of key and label; the key comes back in ActionInvoked.
    QStringList actions{QStringLiteral("default"), QStringLiteral("打开")};
    if (acknowledgeable)
        actions << QString::fromLatin1(kAcknowledgeAction) << QStringLiteral("确认报警");
    // Notify takes its arguments by position and type. The second is the id to replace: m_ids
    // gives 0 for a key with nothing on screen, which asks for a new notification. An expireMs of
    // -1 leaves the time-out to the service.
    call << QStringLiteral("Duvidar") << m_ids.value(siteKey) << QString::fromLatin1(kDesktopEntry)
         << summary << body << actions << hints << expireMs;
    // A count, not a flag: with two calls open for one key, the first answer brings 2 down to 1
    // and the key stays pending until the second.
    ++m_pending[siteKey];
    // Without a service the bus answers at once with an error; with a service
    // that hangs the reply arrives (or times out) later, never on this stack.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, siteKey](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (--m_pending[siteKey] <= 0)
                    m_pending.remove(siteKey);
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    emit notifyFailed(siteKey, reply.error().message());
                    return;
                }
                // The unique name of the process that answered, not the well-known one called: it
                // shows the next run whether the same service still runs.
                m_owner = reply.reply().service();
                // The mark stays until the key's last open call is answered, so that each of their
                // ids is closed.
                if (m_closeOnAnswer.contains(siteKey)) {
                    // Withdrawn before the service had answered.
                    if (!m_pending.contains(siteKey))
                        m_closeOnAnswer.remove(siteKey);
                    close(reply.value(), false);
                    return;
                }
                m_ids.insert(siteKey, reply.value());
                record();
                emit notified(siteKey, reply.value());
            });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action)
{
    // The signal also comes for other programs' notifications; an id not in m_ids is ignored.
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
        if (it.value() != id)
            continue;
        // "default" (a click on the notification) or "打开": both open.
        if (action == QLatin1String(kAcknowledgeAction))
            emit acknowledgeRequested(it.key());
        else
            emit openRequested();
        // The loop must end here: a slot may have withdrawn the notification, which changes m_ids
        // under the iterator.
        return;
    }
}

void DesktopNotifier::close(uint id, bool wait)
{
    if (id == 0 || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("CloseNotification"));
    call << id;
    if (wait)
        m_bus.call(call, QDBus::Block, 1000); // the messages before it go first
    else
        m_bus.send(call);
}

// Covers both states of a key: an unanswered call is marked to be closed on its answer, and an id
// already known is closed now.
void DesktopNotifier::withdraw(const QString& key, bool wait)
{
    if (m_pending.contains(key))
        m_closeOnAnswer.insert(key);
    const uint id = m_ids.take(key);
    if (id == 0)
        return;
    close(id, wait);
    record();
}

void DesktopNotifier::withdrawAlarms()
{
    // A copy, because withdraw changes m_ids. A key in both lists comes up twice; the second time
    // there is no id left to close.
    const QStringList keys = m_ids.keys() + m_pending.keys();
    // Bare keys and recoveries pass this test. A new kind of notification that should outlast
    // monitoring needs its prefix added here.
    for (const QString& key : keys)
        if (!key.startsWith(kCertificatePrefix) && !key.startsWith(kDomainPrefix))
            withdraw(key);
}

void DesktopNotifier::withdrawAll()
{
    const QStringList pending = m_pending.keys();
    for (const QString& key : pending)
        m_closeOnAnswer.insert(key);
    const QList<uint> ids = m_ids.values();
    // Emptied before record runs, so that record deletes the file instead of saving ids that are
    // being closed.
    m_ids.clear();
    // With three ids, the first two are sent without waiting and the third blocks.
    for (int i = 0; i < ids.size(); ++i)
        close(ids.at(i), i == ids.size() - 1);
    record();
    m_recordWriter.waitForDone();
}

void DesktopNotifier::record()
{
    if (m_recordPath.isEmpty())
        return;
    // Left empty when nothing is on screen, which tells the worker to remove the file.
    QByteArray bytes;
    if (!m_ids.isEmpty()) {
        QJsonArray ids;
        for (uint id : std::as_const(m_ids))
            ids.append(qint64(id));
        bytes = QJsonDocument(
                    QJsonObject{{QStringLiteral("service"), m_owner}, {QStringLiteral("ids"), ids}})
                    .toJson(QJsonDocument::Compact);
    }
    const quint64 version = ++*m_recordVersion;
    // A write waits on the disk: never on the window's thread.
    m_recordWriter.start([latest = m_recordVersion, version, path = m_recordPath, bytes] {
        // Skips a write that a later one has overtaken: if versions 5, 6 and 7 are queued behind a
        // slow disk, 5 and 6 do nothing and 7 writes. The job holds its own copies and does not
        // use this object.
        if (*latest != version)
            return;
        if (bytes.isEmpty())
            QFile::remove(path);
        else
            (void)DurableFile::write(path, bytes);
    });
}

void DesktopNotifier::withdrawPrevious()
{
    QFile file(m_recordPath);
    if (m_recordPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString owner = json.value(QStringLiteral("service")).toString();
    QList<uint> ids;
    // The range is tested before the cast, which would wrap: 4294967301 would become 5, the id of
    // some other notification.
    for (const QJsonValue& id : json.value(QStringLiteral("ids")).toArray())
        if (id.toInteger() > 0 && id.toInteger() <= 0xffffffff)
            ids.append(uint(id.toInteger()));
    // busReady comes last, so that a start with nothing to withdraw does not connect to the bus.
    // The record is then rewritten from m_ids, and previousWithdrawn is not emitted.
    if (ids.isEmpty() || owner.isEmpty() || !busReady(QString())) {
        record();
        return;
    }
    // The ids are the service's: a service started since (a new login, a
    // restarted desktop) gives them to other programs' notifications.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << QString::fromLatin1(kService);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, owner, ids](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                int count = 0;
                if (!reply.isError() && reply.value() == owner) {
                    for (uint id : ids)
                        close(id, false);
                    count = int(ids.size());
                }
                // Replaces the old list with what this run has on screen, whether or not the old
                // ids were closed.
                record();
                emit previousWithdrawn(count);
            });
}
