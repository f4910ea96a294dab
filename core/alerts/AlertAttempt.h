#pragma once

#include "alerts/AlertMessage.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One try to send one message through one channel, as the history keeps it.
struct AlertAttempt
{
    enum class Outcome
    {
        Delivered,
        Failed,  // tried again at `nextTry`
        GivenUp, // failed, and the message is older than the retry time
        Unknown, // the request went out and no answer came: not sent again
    };

    QString channel;   // the channel's key: "email", "robot1"...
    QString title;     // "邮件", "钉钉机器人"...
    QString recipient; // to whom, without any secret
    AlertKind kind = AlertKind::SiteDown;
    QList<SiteId> sites; // empty for the network alert
    QDateTime raised;    // when the alert was raised
    QDateTime at;        // when this try ended
    int attempt = 1;     // 1 for the first try of this message
    Outcome result = Outcome::Delivered;
    QString reason;    // in Chinese; empty when delivered
    QDateTime nextTry; // for Failed
};

Q_DECLARE_METATYPE(AlertAttempt)
