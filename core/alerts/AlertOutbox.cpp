/*
 * Keeps unsent alerts, told outages, acknowledgements and the mute in one JSON file. toBytes and
 * fromBytes convert the contents; write passes the bytes to a pool of one thread, and the result
 * returns through the event loop as `written`. The latest version number is shared with the queued
 * tasks, so that an older one can tell it was overtaken. finish waits until the pool is idle.
 */
#include "alerts/AlertOutbox.h"

#include "DurableFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

AlertOutbox::AlertOutbox(const QString& path, QObject* parent) : QObject(parent), m_path(path)
{
    // A single thread keeps the writes in the order they were asked for; with two, an older state
    // could land on disk after a newer one.
    m_pool.setMaxThreadCount(1);
}

AlertOutbox::~AlertOutbox()
{
    // The queued tasks use `this`, so they have to end before the object goes.
    finish();
}

QByteArray AlertOutbox::toBytes(const Contents& contents)
{
    // Nothing to keep gives no bytes at all, not an empty JSON object: writeFile takes empty bytes
    // as the order to remove the file.
    if (contents.isEmpty())
        return {};
    QJsonArray entries;
    for (const Entry& e : contents.entries)
        entries.append(QJsonObject{{QStringLiteral("channel"), e.channel},
                                   {QStringLiteral("tries"), e.tries},
                                   {QStringLiteral("message"), e.message.toJson()}});
    QJsonArray outages;
    for (const Outage& o : contents.outages)
        outages.append(QJsonObject{
            {QStringLiteral("site"), double(o.site)},
            {QStringLiteral("since"), o.since.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("reason"), o.reason},
            {QStringLiteral("lastAlert"), o.lastAlert.toUTC().toString(Qt::ISODateWithMs)}});
    QJsonObject json{{QStringLiteral("outbox"), entries}, {QStringLiteral("told"), outages}};
    QJsonArray acknowledged;
    for (const AlarmQuiet::Acknowledgement& a : contents.acknowledged)
        acknowledged.append(
            QJsonObject{{QStringLiteral("site"), double(a.site)},
                        {QStringLiteral("since"), a.since.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("by"), a.by}});
    if (!acknowledged.isEmpty())
        json.insert(QStringLiteral("acknowledged"), acknowledged);
    // A valid `until` is what makes a mute. With the key left out, fromBytes gets an invalid time,
    // which isEmpty counts as no mute.
    if (contents.mute.until.isValid())
        json.insert(QStringLiteral("mute"),
                    QJsonObject{{QStringLiteral("until"),
                                 contents.mute.until.toUTC().toString(Qt::ISODateWithMs)},
                                {QStringLiteral("alertsToo"), contents.mute.alertsToo},
                                {QStringLiteral("by"), contents.mute.by}});
    return QJsonDocument(json).toJson();
}

AlertOutbox::Contents AlertOutbox::fromBytes(const QByteArray& bytes)
{
    // Bytes that do not parse give an empty object, so a damaged file reads as empty contents, not
    // as an error.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    Contents contents;
    for (const QJsonValue& value : json.value(QStringLiteral("outbox")).toArray()) {
        const QJsonObject entry = value.toObject();
        Entry e;
        e.channel = entry.value(QStringLiteral("channel")).toString();
        // A negative count in the file, such as -2, becomes 0.
        e.tries = qMax(0, entry.value(QStringLiteral("tries")).toInt());
        e.message = AlertMessage::fromJson(entry.value(QStringLiteral("message")).toObject());
        contents.entries.append(e);
    }
    for (const QJsonValue& value : json.value(QStringLiteral("told")).toArray()) {
        const QJsonObject outage = value.toObject();
        Outage o;
        o.site = SiteId(outage.value(QStringLiteral("site")).toDouble());
        o.since = QDateTime::fromString(outage.value(QStringLiteral("since")).toString(),
                                        Qt::ISODateWithMs);
        o.reason = outage.value(QStringLiteral("reason")).toString();
        o.lastAlert = QDateTime::fromString(outage.value(QStringLiteral("lastAlert")).toString(),
                                            Qt::ISODateWithMs);
        // An outage needs a site and a start time to be kept; an unreadable lastAlert does not
        // drop it and stays invalid.
        if (o.site != kNoSite && o.since.isValid())
            contents.outages.append(o);
    }
    for (const QJsonValue& value : json.value(QStringLiteral("acknowledged")).toArray()) {
        const QJsonObject ack = value.toObject();
        AlarmQuiet::Acknowledgement a;
        a.site = SiteId(ack.value(QStringLiteral("site")).toDouble());
        a.since =
            QDateTime::fromString(ack.value(QStringLiteral("since")).toString(), Qt::ISODateWithMs);
        a.by = ack.value(QStringLiteral("by")).toString();
        if (a.site != kNoSite && a.since.isValid())
            contents.acknowledged.append(a);
    }
    const QJsonObject mute = json.value(QStringLiteral("mute")).toObject();
    contents.mute.until =
        QDateTime::fromString(mute.value(QStringLiteral("until")).toString(), Qt::ISODateWithMs);
    contents.mute.alertsToo = mute.value(QStringLiteral("alertsToo")).toBool();
    contents.mute.by = mute.value(QStringLiteral("by")).toString();
    return contents;
}

AlertOutbox::Contents AlertOutbox::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll());
}

bool AlertOutbox::writeFile(const QString& path, const QByteArray& bytes)
{
    // A file that is already gone counts as success.
    if (bytes.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    return DurableFile::write(path, bytes).ok();
}

// The contents become bytes before the task is queued, so later changes by the caller do not reach
// this write. If 6 and 7 are asked for while 5 is being written, 6 is skipped, 7 is written, and
// `written` reports 5 and 7.
void AlertOutbox::write(const Contents& contents, quint64 version)
{
    *m_latest = version;
    // The destructor waits for the pool, and an answer posted to a deleted
    // object is dropped with it: `this` outlives every use here.
    m_pool.start([this, latest = m_latest, version, path = m_path, bytes = toBytes(contents)] {
        if (*latest != version)
            return;
        const bool ok = writeFile(path, bytes);
        // The call is queued because this runs on the pool's thread. After finish() the file is
        // written, but its `written` may still be waiting for the event loop.
        QMetaObject::invokeMethod(
            this, [this, version, ok] { emit written(version, ok); }, Qt::QueuedConnection);
    });
}

void AlertOutbox::finish()
{
    m_pool.waitForDone();
}
