#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/AlertMessage.h"
#include "alerts/robots/RobotPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// What one kind of group robot is: its name and settings, the body it is sent,
// where its address carries the token and how its answer reads. RobotSender
// does the sending for all of them on the curl jobs; a new kind is one file
// beside this one plus its row in RobotKinds.
class RobotKind
{
public:
    // Where the webhook address keeps its token, for masking it.
    enum class TokenPlace
    {
        Query,    // only in the query (the query is always masked)
        LastPath, // the path's last segment
        AnyPath,  // anywhere in the path
    };

    virtual ~RobotKind() = default;

    virtual RobotPlatform id() const = 0;
    // Stable in duvidar.ini ("dingtalk", ...).
    virtual QString key() const = 0;
    // "钉钉机器人"...
    virtual QString title() const = 0;
    // Messages a minute the platform accepts; 0 for no limit.
    virtual int perMinute() const { return 0; }
    // The label of the signing secret in the window; empty when it has none.
    virtual QString secretLabel() const { return QString(); }
    // Whether an extra request header can be set (it goes to the secret store).
    virtual bool takesHeader() const { return false; }
    virtual TokenPlace tokenPlace() const { return TokenPlace::Query; }
    // What the address field shows before one is typed.
    virtual QString addressHint() const { return QStringLiteral("https://"); }

    // The address to post to, signed when the kind signs it there.
    virtual QByteArray address(const QString& url, const QString& secret,
                               const QDateTime& now) const;
    virtual QJsonObject body(const AlertMessage& message, const QString& secret,
                             const QDateTime& now) const = 0;
    // A 2xx answer read as the platform words it; called when the sender may
    // be gone, so it depends on nothing but the answer.
    virtual AlertChannel::Delivery verdict(const QByteArray& answer) const = 0;

protected:
    // "subject\ntext": what a chat message shows.
    static QString plainText(const AlertMessage& message);
    // The answer of the chat robots: a JSON object whose `codeKey` is 0 when
    // the message was taken, with the platform's words under `messageKey`.
    static AlertChannel::Delivery
    codeAnswer(const QByteArray& answer,
               std::initializer_list<std::pair<const char*, const char*>> codeAndMessageKeys);
};
