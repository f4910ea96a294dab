/*
 * Supplies what a robot kind does unless it overrides it, and the answer readers that kinds share.
 * `request()` is the path out: it calls the virtual `address()` and `body()` and wraps their
 * results as a JSON POST, so a kind usually replaces just the part that differs. On the way back a
 * kind's `verdict()` hands the raw answer to `codeAnswer()` or `numberedAnswer()`, which turn it
 * into taken or refused with a reason. Nothing here keeps state between calls.
 */
#include "alerts/robots/RobotKind.h"

#include <QJsonDocument>
#include <QRegularExpression>

QSet<AlertKind> RobotKind::carries() const
{
    // A kind that keeps this default does not carry an AlertKind left out of this set, so a new
    // one has to be added here to reach it.
    return {AlertKind::SiteDown, AlertKind::NetworkDown, AlertKind::Recovery,
            AlertKind::Tamper,   AlertKind::Reminder,    AlertKind::Certificate,
            AlertKind::Domain,   AlertKind::Slow,        AlertKind::Combined};
}

QByteArray RobotKind::address(const QString& url, const QString&, const QDateTime&) const
{
    // Blanks around a pasted address are dropped; the secret and the time matter just to kinds
    // that override this to sign.
    return url.trimmed().toUtf8();
}

QJsonObject RobotKind::body(const AlertMessage&, const Input&, const QDateTime&) const
{
    // A kind that builds its whole request itself, as TencentSmsRobot does, can leave this empty.
    return {};
}

RobotKind::Request RobotKind::request(const AlertMessage& message, const Input& input,
                                      const QDateTime& now) const
{
    Request r;
    // Address and body get the same `now`, so a time written into both agrees.
    r.url = address(input.url, input.secret, now);
    r.headers = {"Content-Type: application/json; charset=utf-8"};
    r.body = QJsonDocument(body(message, input, now)).toJson(QJsonDocument::Compact);
    return r;
}

QStringList RobotKind::listOf(const QString& value)
{
    // The full-width marks are those a Chinese keyboard types. A run of separators counts as one,
    // so "a， b;;c" gives a, b, c; a blank inside a phone number would split it in two.
    static const QRegularExpression separators(QStringLiteral(u"[,;，；、\\s]+"));
    return value.split(separators, Qt::SkipEmptyParts);
}

QString RobotKind::plainText(const AlertMessage& message)
{
    return message.subject + u'\n' + message.text;
}

AlertChannel::Delivery RobotKind::unreadable(const QByteArray& answer)
{
    return {false, AlertChannel::reasonText(QStringLiteral(u"平台的回答无法识别"),
                                            QString::fromUtf8(answer.left(200)))};
}

AlertChannel::Delivery
RobotKind::codeAnswer(const QByteArray& answer,
                      std::initializer_list<std::pair<const char*, const char*>> codeAndMessageKeys)
{
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    // Broken JSON, an array and {} all arrive here as an empty object. The quote stops at 200
    // bytes to keep a long error page out of the reason.
    if (json.isEmpty())
        return {false, AlertChannel::reasonText(QStringLiteral(u"机器人的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    // The pairs are tried in order and the first code key present decides; later pairs are then
    // not looked at.
    for (const auto& [codeKey, messageKey] : codeAndMessageKeys) {
        const QJsonValue code = json.value(QLatin1String(codeKey));
        if (code.isUndefined())
            continue;
        const qint64 value = code.toInteger();
        if (value == 0)
            return {true, QString()};
        const QString text = json.value(QLatin1String(messageKey)).toString();
        QString what = QStringLiteral(u"机器人拒绝了消息");
        // "sign" is looked for first, so a text with both words is reported as a signature
        // problem. {"errcode":310000,"errmsg":"sign not match"} gives the signature words followed
        // by "errcode 310000 sign not match".
        if (text.contains(QStringLiteral("sign"), Qt::CaseInsensitive))
            what = QStringLiteral(u"签名不匹配，请检查加签密钥");
        else if (text.contains(QStringLiteral("keyword"), Qt::CaseInsensitive))
            what = QStringLiteral(u"消息中没有机器人要求的关键词");
        // The platform's text is put in last, so a "%1" inside it is not taken for a placeholder.
        // Trimming removes the blank left when there is no text.
        return {false, AlertChannel::reasonText(what, QStringLiteral("%1 %2 %3")
                                                          .arg(QLatin1String(codeKey))
                                                          .arg(value)
                                                          .arg(text)
                                                          .trimmed())};
    }
    return {true, QString()};
}

AlertChannel::Delivery RobotKind::numberedAnswer(const QByteArray& answer, qint64 okCode,
                                                 const char* messageKey,
                                                 QString (*what)(qint64 code))
{
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QJsonValue code = json.value(QStringLiteral("code"));
    if (code.isUndefined())
        return {false, AlertChannel::reasonText(QStringLiteral(u"推送服务的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    if (code.toInteger() == okCode)
        return {true, QString()};
    // `what` may be null, and an empty answer from it means an undocumented code; both fall back
    // to the general refusal. For PushPlus, 903 gets the words about the token, while 901 gets the
    // general ones.
    QString words = what ? what(code.toInteger()) : QString();
    if (words.isEmpty())
        words = QStringLiteral(u"推送服务拒绝了消息");
    return {false, AlertChannel::reasonText(
                       words, QStringLiteral("code %1 %2")
                                  .arg(code.toInteger())
                                  .arg(json.value(QLatin1String(messageKey)).toString())
                                  .trimmed())};
}
