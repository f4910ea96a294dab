#pragma once

#include "events/CheckEvents.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

// What an alert is about; each channel chooses which of these it sends.
enum class AlertKind
{
    SiteDown,    // a site's alarm: its second failure in a row
    NetworkDown, // failures of different sites in a row: this computer's network
    Recovery,    // a site that was alerted down is up again
    Tamper,      // a check found a changed page
    Reminder,    // a site is still down
    Certificate, // a site's certificate is running out
    Domain,      // a site's domain registration is running out
    Slow,        // a site's answers are slow ("响应慢"), or in time again ("恢复正常")
    Combined,    // several of the above from one pass
    Test,        // the windows' test send
};

inline size_t qHash(AlertKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

// One alert as the channels send it: a subject line and a plain text.
struct AlertMessage
{
    AlertKind kind = AlertKind::SiteDown;
    // For a combined message: the kinds it holds.
    QList<AlertKind> parts;
    QDateTime at;
    QList<SiteId> sites;
    QString subject;
    QString text;
    // The same, in parts, for the templates of SMS, calls and webhooks: the
    // site's name (or "3 个网站"), the state in words, the reason and the
    // site's address.
    QString site;
    QString status;
    QString reason;
    QString link;

    QJsonObject toJson() const;
    static AlertMessage fromJson(const QJsonObject& json);
    // The key of a kind in the settings, the webhook body and the outbox.
    static QString kindKey(AlertKind kind);
    static AlertKind kindFromKey(const QString& key, bool* ok = nullptr);
    // What a tamper alert says came in: each suspicious change on a line of
    // its own ("暗链：…：http://…", "黑帽SEO：…"), or the change of size
    // when the page holds none.
    static QString tamperDetails(const TamperChangeFound& change);
};
