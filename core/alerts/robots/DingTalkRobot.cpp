/*
 * Sends an alert as a text message and, when a secret is set, signs the address instead of the
 * body. The query then carries the time in milliseconds and the signature made from it.
 */
#include "alerts/robots/DingTalkRobot.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>

QString DingTalkRobot::sign(const QString& secret, qint64 timestampMs)
{
    const QByteArray key = secret.toUtf8();
    // The secret is used twice: as the HMAC key and as the second line of the signed text.
    const QByteArray text = QByteArray::number(timestampMs) + '\n' + key;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toBase64());
}

QByteArray DingTalkRobot::address(const QString& url, const QString& secret,
                                  const QDateTime& now) const
{
    QByteArray out = url.trimmed().toUtf8();
    if (!secret.isEmpty()) {
        const qint64 ms = now.toMSecsSinceEpoch();
        // A webhook that already has its access_token in the query is continued with '&'.
        out += out.contains('?') ? '&' : '?';
        // Base64 may contain '+', '/' and '=', and a bare '+' in a query can be read as a space.
        out += "timestamp=" + QByteArray::number(ms) +
               "&sign=" + QUrl::toPercentEncoding(sign(secret, ms));
    }
    return out;
}

QJsonObject DingTalkRobot::body(const AlertMessage& message, const Input&, const QDateTime&) const
{
    return {{QStringLiteral("msgtype"), QStringLiteral("text")},
            {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), plainText(message)}}}};
}

AlertChannel::Delivery DingTalkRobot::verdict(const QByteArray& answer) const
{
    return codeAnswer(answer, {{"errcode", "errmsg"}});
}
