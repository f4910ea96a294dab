#pragma once

#include "alerts/AlertMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

class SiteTable;

// The words of the alerts: a subject under the program's prefix and a plain
// text naming the site, its address, the state, the reason and the time.
class AlertTexts
{
public:
    static QString prefix();
    static QString kindTitle(AlertKind kind);
    static QString timeText(const QDateTime& at);
    // "域名还有 N 天到期（YYYY-MM-DD）", the date on this computer's calendar.
    static QString domainText(qint64 daysLeft, const QDateTime& expiry);
    // "1 小时5 分钟", "40 秒".
    static QString durationText(qint64 secs);

    static AlertMessage siteMessage(const SiteTable* table, AlertKind kind, SiteId site,
                                    const QDateTime& at, const QString& reason,
                                    const QString& extra);
    static AlertMessage networkMessage(const QDateTime& at, const QString& reason);
    // "响应慢" with the slow checks in a row and the threshold, or, once in
    // time again, "恢复正常" with the time it took.
    static AlertMessage slowMessage(const SiteTable* table, const SlowAnswers& event);
    // One message for a burst: each part a section of its own.
    static AlertMessage combined(const QList<AlertMessage>& messages);
    static AlertMessage testMessage(const QDateTime& at);
};
