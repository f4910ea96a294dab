#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/AlertMessage.h"
#include "alerts/robots/RobotPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// What one kind of channel is: its name and settings, which of them are
// secrets, the request it is sent, where its address carries the token and
// how its answer reads. RobotSender does the sending for all of them on the
// curl jobs; a new kind is one file beside this one plus its row in
// RobotKinds, and the window and duvidar.ini follow from this description.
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
    // Whom it reaches: the window shows each in its own part.
    enum class Audience
    {
        Group, // a chat group's robot, or any service
        Phone, // one person's phone: a push, a text message or a call
    };
    // A setting of the kind beyond its address and main secret. A secret one
    // goes to the secret store and is never shown again; the others are
    // kept in duvidar.ini.
    struct Field
    {
        QString key; // in duvidar.ini and the store ("uids", "signName", ...)
        QString label;
        QString hint;
        bool secret = false;
        bool multiline = false;
    };
    // What one robot is set to, secrets and all, for building a request.
    struct Input
    {
        QString url;
        QString secret;
        QHash<QString, QString> values;
        QString value(const QString& key) const { return values.value(key).trimmed(); }
    };
    // One request as it goes out: always a POST.
    struct Request
    {
        QByteArray url;
        QList<QByteArray> headers; // "Name: value", Content-Type among them
        QByteArray body;
        // Why it cannot be sent as set ("" when it can), in Chinese.
        QString problem;
    };

    virtual ~RobotKind() = default;

    virtual RobotPlatform id() const = 0;
    // Stable in duvidar.ini ("dingtalk", ...).
    virtual QString key() const = 0;
    // "钉钉机器人"...
    virtual QString title() const = 0;
    virtual Audience audience() const { return Audience::Group; }
    // Messages a minute the platform accepts; 0 for no limit.
    virtual int perMinute() const { return 0; }
    // The label of the main secret in the window; empty when it has none.
    virtual QString secretLabel() const { return QString(); }
    virtual QList<Field> fields() const { return {}; }
    // Whether an extra request header can be set (it goes to the secret store).
    virtual bool takesHeader() const { return false; }
    virtual TokenPlace tokenPlace() const { return TokenPlace::Query; }
    // What the address field shows before one is typed.
    virtual QString addressHint() const { return QStringLiteral("https://"); }
    // The platform's own address, used when none is set; empty when the
    // address is the operator's own (a robot's webhook).
    virtual QString defaultAddress() const { return QString(); }
    // The alert kinds it can carry at all (a call only for a site down).
    virtual QSet<AlertKind> carries() const;
    // The field whose numbers are each called on their own: one channel per
    // number, so that a number is called at most once per outage whatever
    // the others answered. Empty for a kind that is not a call.
    virtual QString callsEach() const { return QString(); }
    // Whether an answer that is not 2xx still carries the platform's own
    // code and words (the clouds' signed APIs answer 4xx with them).
    virtual bool readsRefusals() const { return false; }

    // The address to post to, signed when the kind signs it there.
    virtual QByteArray address(const QString& url, const QString& secret,
                               const QDateTime& now) const;
    virtual QJsonObject body(const AlertMessage& message, const Input& input,
                             const QDateTime& now) const;
    // The whole request; by default the JSON body to the address.
    virtual Request request(const AlertMessage& message, const Input& input,
                            const QDateTime& now) const;
    // An answer read as the platform words it; called when the sender may
    // be gone, so it depends on nothing but the answer.
    virtual AlertChannel::Delivery verdict(const QByteArray& answer) const = 0;

    // A list a field holds: items split at commas, semicolons, blanks or lines.
    static QStringList listOf(const QString& value);

protected:
    // "subject\ntext": what a chat message shows.
    static QString plainText(const AlertMessage& message);
    // The answer of the chat robots: a JSON object whose `codeKey` is 0 when
    // the message was taken, with the platform's words under `messageKey`.
    static AlertChannel::Delivery
    codeAnswer(const QByteArray& answer,
               std::initializer_list<std::pair<const char*, const char*>> codeAndMessageKeys);
    // The answer of the push services: `code` is `okCode` when the message
    // was taken, else the platform's words are under `messageKey`; `what`
    // words a code the platform documents ("" for the general refusal).
    static AlertChannel::Delivery numberedAnswer(const QByteArray& answer, qint64 okCode,
                                                 const char* messageKey,
                                                 QString (*what)(qint64 code));
    // An answer that is no JSON object the platform would send.
    static AlertChannel::Delivery unreadable(const QByteArray& answer);
};
