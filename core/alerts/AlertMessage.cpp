/*
 * Turns alerts into JSON and back, and words what was found on a changed page. Both JSON
 * directions use one table of kind keys, so a kind written by toJson reads back as the same kind.
 * Reading is lenient: a missing field becomes an empty value and no error is reported.
 */
#include "alerts/AlertMessage.h"

#include <QJsonArray>

namespace {

struct KindName
{
    AlertKind kind;
    const char* key;
};

// The keys end up in the outbox file, so renaming one makes messages saved earlier read back as
// SiteDown. A new AlertKind needs a row here, or kindKey returns an empty string for it.
constexpr KindName kKinds[] = {
    {AlertKind::SiteDown, "down"},     {AlertKind::NetworkDown, "network"},
    {AlertKind::Recovery, "up"},       {AlertKind::Tamper, "tamper"},
    {AlertKind::Reminder, "reminder"}, {AlertKind::Combined, "combined"},
    {AlertKind::Test, "test"},         {AlertKind::Certificate, "certificate"},
    {AlertKind::Domain, "domain"},     {AlertKind::Slow, "slow"},
};

} // namespace

QString AlertMessage::tamperDetails(const TamperChangeFound& change)
{
    // A message is read on a phone: the first changes, and how many there are.
    constexpr qsizetype kShown = 10;
    const QList<SuspiciousChange>& findings = change.findings;
    if (findings.isEmpty()) {
        // Without listed findings the most telling text wins: the first suspicious change, then
        // the summary when both sizes are 0, else the two sizes.
        if (!change.firstSuspicious.isEmpty())
            return QStringLiteral(u"可疑改动：") + change.firstSuspicious;
        if (change.baselineBytes == 0 && change.pageBytes == 0)
            return change.summary.isEmpty() ? QStringLiteral(u"改动：页面内容有变化")
                                            : QStringLiteral(u"改动：") + change.summary;
        return QStringLiteral(u"改动：页面内容有变化（大小 %1 → %2 字节），没有发现可疑代码")
            .arg(change.baselineBytes)
            .arg(change.pageBytes);
    }
    if (findings.size() == 1)
        return QStringLiteral(u"可疑改动：") + findings.first().description();
    QString text = QStringLiteral(u"可疑改动 %1 处：").arg(findings.size());
    for (qsizetype i = 0; i < findings.size() && i < kShown; ++i)
        text += QStringLiteral("\n%1. ").arg(i + 1) + findings.at(i).description();
    if (findings.size() > kShown)
        text += QStringLiteral(u"\n……另有 %1 处").arg(findings.size() - kShown);
    return text;
}

QString AlertMessage::kindKey(AlertKind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.key);
    return QString();
}

AlertKind AlertMessage::kindFromKey(const QString& key, bool* ok)
{
    for (const KindName& k : kKinds) {
        if (key == QLatin1String(k.key)) {
            if (ok)
                *ok = true;
            return k.kind;
        }
    }
    if (ok)
        *ok = false;
    // SiteDown is also a real answer, so `ok` alone tells an unknown key apart. fromJson does not
    // pass it and takes an unknown kind for a site alarm.
    return AlertKind::SiteDown;
}

QJsonObject AlertMessage::toJson() const
{
    QJsonArray siteIds;
    // A JSON number is held as a double here, which keeps whole numbers exact up to 2^53.
    for (SiteId id : sites)
        siteIds.append(double(id));
    QJsonArray partKeys;
    for (AlertKind part : parts)
        partKeys.append(kindKey(part));
    // The time is written in UTC, so it names the same moment if the computer's time zone changes
    // before it is read.
    return QJsonObject{
        {QStringLiteral("kind"), kindKey(kind)},
        {QStringLiteral("parts"), partKeys},
        {QStringLiteral("at"), at.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("sites"), siteIds},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("text"), text},
        {QStringLiteral("site"), site},
        {QStringLiteral("status"), status},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("link"), link},
    };
}

AlertMessage AlertMessage::fromJson(const QJsonObject& json)
{
    AlertMessage m;
    m.kind = kindFromKey(json.value(QStringLiteral("kind")).toString());
    for (const QJsonValue& part : json.value(QStringLiteral("parts")).toArray())
        m.parts.append(kindFromKey(part.toString()));
    m.at = QDateTime::fromString(json.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue& id : json.value(QStringLiteral("sites")).toArray())
        m.sites.append(SiteId(id.toDouble()));
    m.subject = json.value(QStringLiteral("subject")).toString();
    m.text = json.value(QStringLiteral("text")).toString();
    m.site = json.value(QStringLiteral("site")).toString();
    m.status = json.value(QStringLiteral("status")).toString();
    m.reason = json.value(QStringLiteral("reason")).toString();
    m.link = json.value(QStringLiteral("link")).toString();
    return m;
}
