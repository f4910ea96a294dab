/*
 * Turns a registry's raw answer into one expiry time in UTC, or an Error whose text tells why
 * there is none. Both readers take the first usable entry and share isoTime for ISO dates. They
 * differ on a date that cannot be read: the RDAP reader gives up at once, the WHOIS reader goes on
 * to the next line. Nothing is kept between calls.
 */
#include "domain/ExpiryReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QTimeZone>

namespace {
Error failed(const QString& text)
{
    return Error{ErrorKind::Other, text};
}

QDateTime isoTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}
} // namespace

Result<QDateTime> ExpiryReading::fromRdap(const QByteArray& answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return failed(QStringLiteral("RDAP 回答无法读取（%1）").arg(error.errorString()));
    // A missing "events", or one that is no array, becomes an empty array here, so it ends in the
    // error after the loop.
    const QJsonArray events = document.object().value(QStringLiteral("events")).toArray();
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        if (event.value(QStringLiteral("eventAction")).toString() != u"expiration")
            continue;
        const QDateTime time = isoTime(event.value(QStringLiteral("eventDate")).toString());
        if (time.isValid())
            return time;
        return failed(QStringLiteral("RDAP 回答的到期时间无法读取"));
    }
    return failed(QStringLiteral("RDAP 回答中没有到期时间"));
}

Result<QDateTime> ExpiryReading::fromWhois(const QByteArray& answer)
{
    const QList<QByteArray> lines = answer.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        // Only the first colon splits the line, so the colons within the time stay in the value.
        const QString value = line.mid(colon + 1).trimmed();
        if (key == u"registry expiry date") {
            const QDateTime time = isoTime(value);
            if (time.isValid())
                return time;
        } else if (key == u"expiration time") {
            QDateTime time = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (time.isValid()) {
                // setTimeZone keeps the clock reading and changes only its zone: 2030-01-02
                // 07:00:00 becomes 2030-01-01 23:00:00 in UTC.
                time.setTimeZone(QTimeZone(8 * 3600));
                return time.toUTC();
            }
        }
    }
    return failed(QStringLiteral("WHOIS 回答中没有到期时间"));
}
