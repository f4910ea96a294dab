/*
 * Builds alert messages without keeping any state: each has a subject, a full plain text, and the
 * site, status and reason once more as short fields of their own. siteMessage() makes the message
 * about one site, and slowMessage() uses it, then rewrites the title for a recovery. The pieces
 * rely on each other's exact wording: a subject starts with prefix(), then the kind's title, and
 * slowMessage() and combined() cut it by those lengths.
 */
#include "alerts/AlertTexts.h"

#include "sites/SiteTable.h"

#include <QStringList>

QString AlertTexts::prefix()
{
    return QStringLiteral(u"【网站监测】");
}

QString AlertTexts::kindTitle(AlertKind kind)
{
    // Without a default, so that a compiler can warn when a new kind has no title. A value outside
    // the enum gets an empty one.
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
    case AlertKind::Domain:
        return QStringLiteral(u"域名即将到期");
    case AlertKind::Slow:
        return QStringLiteral(u"响应慢");
    case AlertKind::Combined:
        return QStringLiteral(u"多个网站状态变化");
    case AlertKind::Test:
        return QStringLiteral(u"测试消息");
    }
    return QString();
}

QString AlertTexts::domainText(qint64 daysLeft, const QDateTime& expiry)
{
    return QStringLiteral(u"域名还有 %1 天到期（%2）")
        .arg(daysLeft)
        .arg(expiry.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
}

QString AlertTexts::timeText(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Leaves out units that are zero, and gives seconds only below one minute. 90061 seconds are a
// day, an hour, a minute and a second, and read "1 天1 小时1 分钟"; 86400 read "1 天"; a negative time
// reads "0 秒".
QString AlertTexts::durationText(qint64 secs)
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
    // With no days and no hours so far, a minute count of zero means less than a minute: this is
    // where the seconds come in, so the text is not left empty.
    if (minutes > 0 || text.isEmpty())
        text += secs < 60 ? QStringLiteral(u"%1 秒").arg(secs)
                          : QStringLiteral(u"%1 分钟").arg(minutes);
    return text;
}

AlertMessage AlertTexts::siteMessage(const SiteTable* table, AlertKind kind, SiteId site,
                                     const QDateTime& at, const QString& reason,
                                     const QString& extra)
{
    AlertMessage m;
    m.kind = kind;
    m.at = at;
    m.sites = {site};
    // The row may be missing, as with no table at all. The message is still made, with the site's
    // number for its name, and without address, counters or link.
    const SiteRowRef row = table ? table->rowById(site) : SiteRowRef();
    const QString name = row ? row->name : QString::number(site);
    m.subject = prefix() + kindTitle(kind) + QStringLiteral(u"：") + name;
    QString text = row ? QStringLiteral(u"网站：%1\n地址：%2\n").arg(row->name, row->url)
                       : QStringLiteral(u"网站：（已删除，编号 %1）\n").arg(site);
    // The state of a site under a reminder is still a plain failure; that it goes on is said by
    // the subject and by m.status.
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
    m.site = row ? row->name : QStringLiteral(u"编号 %1").arg(site);
    m.status = kind == AlertKind::Reminder ? QStringLiteral(u"仍然故障") : kindTitle(kind);
    // An alert without a reason, but with an extra line, gives that line as its reason, so the
    // short field is not empty beside a text that says more.
    m.reason = reason.isEmpty() ? extra : reason;
    m.link = row ? row->url : QString();
    return m;
}

AlertMessage AlertTexts::slowMessage(const SiteTable* table, const SlowAnswers& event)
{
    // Ends in a comma for the recovery's sentence, which goes on after it. The slow alert ends
    // there and cuts it off with chopped(1): 1234.6 ms gives "最近一次用时 1235 毫秒".
    const QString took = QStringLiteral(u"用时 %1 毫秒，").arg(qRound(event.answerMs));
    if (event.slow)
        return siteMessage(table, AlertKind::Slow, event.site, event.at,
                           QStringLiteral(u"连续 %1 次响应慢（超过 %2 毫秒）")
                               .arg(event.inARow)
                               .arg(event.thresholdMs),
                           QStringLiteral(u"最近一次") + took.chopped(1));
    // In time again: told as the recovery it is, under the slow kind, so a
    // channel that takes no slow alerts takes none of their ends either.
    AlertMessage m = siteMessage(table, AlertKind::Slow, event.site, event.at, QString(),
                                 QStringLiteral(u"响应恢复：") + took +
                                     QStringLiteral(u"未超过 %1 毫秒").arg(event.thresholdMs));
    const QString slow = kindTitle(AlertKind::Slow);
    const QString recovered = kindTitle(AlertKind::Recovery);
    // Replaced by position, right behind the prefix, so "【网站监测】响应慢：" becomes "【网站监测】恢复正常：" and a
    // site whose name holds the same words keeps it. In the text below, the label before the title
    // serves to find the state line.
    m.subject.replace(prefix().size(), slow.size(), recovered);
    m.text.replace(QStringLiteral(u"状态：") + slow, QStringLiteral(u"状态：") + recovered);
    m.status = recovered;
    return m;
}

// Leaves m.sites empty, which AlertRouting::reaches() takes as a message for every channel.
AlertMessage AlertTexts::networkMessage(const QDateTime& at, const QString& reason)
{
    AlertMessage m;
    m.kind = AlertKind::NetworkDown;
    m.at = at;
    m.subject = prefix() + kindTitle(m.kind);
    m.text =
        QStringLiteral(u"不同的网站接连出错，可能是本机网络故障，也可能全部网站都已无法访问。\n") +
        (reason.isEmpty() ? QString() : QStringLiteral(u"原因：") + reason + u'\n') +
        QStringLiteral(u"时间：") + timeText(at);
    m.site = QStringLiteral(u"本机网络");
    m.status = kindTitle(m.kind);
    m.reason = reason;
    return m;
}

// Needs at least one message, as first() and last() may not be called on an empty list. The time
// is that of the last one in the list, so the caller's order counts.
AlertMessage AlertTexts::combined(const QList<AlertMessage>& messages)
{
    AlertMessage m;
    m.kind = AlertKind::Combined;
    m.at = messages.last().at;
    QStringList sections;
    for (const AlertMessage& part : messages) {
        m.parts.append(part.kind);
        // With the sites of all parts gathered here, the routing lets the message through to a
        // channel as soon as one of them reaches it.
        m.sites += part.sites;
        // Each part's subject becomes its heading, without the prefix, which the common subject
        // already has.
        sections.append(QStringLiteral(u"■ ") + part.subject.mid(prefix().size()) + u'\n' +
                        part.text);
    }
    m.subject = prefix() + QStringLiteral(u"%1 条报警：多个网站状态变化").arg(messages.size());
    m.text = sections.join(QStringLiteral("\n\n"));
    m.site = QStringLiteral(u"%1 个网站").arg(messages.size());
    m.status = QStringLiteral(u"多个网站状态变化");
    // The short reason has room for one part only: the first stands for all, and the text has the
    // rest.
    m.reason = messages.first().site + QStringLiteral(u"：") + messages.first().status;
    return m;
}

AlertMessage AlertTexts::testMessage(const QDateTime& at)
{
    AlertMessage m;
    m.kind = AlertKind::Test;
    m.at = at;
    m.subject = prefix() + kindTitle(AlertKind::Test);
    m.text = QStringLiteral(u"这是一条测试消息：收到它，说明网站故障时的报警能送到这里。\n时间：") +
             timeText(at);
    m.site = QStringLiteral(u"测试网站");
    m.status = kindTitle(AlertKind::Test);
    m.reason = QStringLiteral(u"测试发送");
    return m;
}
