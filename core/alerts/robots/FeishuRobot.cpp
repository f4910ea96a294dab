/*
 * Sends an alert as a text message and, when a secret is set, puts the time and its signature into
 * the JSON body, leaving the address alone.
 */
#include "alerts/robots/FeishuRobot.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

QString FeishuRobot::sign(const QString& secret, qint64 timestampSecs)
{
    // Timestamp and secret together form the HMAC key and the message is empty, unlike DingTalk,
    // where they are the signed text.
    const QByteArray key = QByteArray::number(timestampSecs) + '\n' + secret.toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64());
}

QJsonObject FeishuRobot::body(const AlertMessage& message, const Input& input,
                              const QDateTime& now) const
{
    QJsonObject json{
        {QStringLiteral("msg_type"), QStringLiteral("text")},
        {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), plainText(message)}}}};
    if (!input.secret.isEmpty()) {
        // In seconds, not milliseconds; the value sent must be the one signed.
        const qint64 secs = now.toSecsSinceEpoch();
        json.insert(QStringLiteral("timestamp"), QString::number(secs));
        json.insert(QStringLiteral("sign"), sign(input.secret, secs));
    }
    return json;
}

AlertChannel::Delivery FeishuRobot::verdict(const QByteArray& answer) const
{
    // Older Feishu robots answer StatusCode/StatusMessage.
    return codeAnswer(answer, {{"code", "msg"}, {"StatusCode", "StatusMessage"}});
}
