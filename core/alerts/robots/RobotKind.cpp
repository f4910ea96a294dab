#include "alerts/robots/RobotKind.h"

#include <QJsonDocument>

QByteArray RobotKind::address(const QString& url, const QString&, const QDateTime&) const
{
    return url.trimmed().toUtf8();
}

QString RobotKind::plainText(const AlertMessage& message)
{
    return message.subject + u'\n' + message.text;
}

AlertChannel::Delivery
RobotKind::codeAnswer(const QByteArray& answer,
                      std::initializer_list<std::pair<const char*, const char*>> codeAndMessageKeys)
{
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    if (json.isEmpty())
        return {false, AlertChannel::reasonText(QStringLiteral(u"机器人的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    for (const auto& [codeKey, messageKey] : codeAndMessageKeys) {
        const QJsonValue code = json.value(QLatin1String(codeKey));
        if (code.isUndefined())
            continue;
        const qint64 value = code.toInteger();
        if (value == 0)
            return {true, QString()};
        const QString text = json.value(QLatin1String(messageKey)).toString();
        QString what = QStringLiteral(u"机器人拒绝了消息");
        if (text.contains(QStringLiteral("sign"), Qt::CaseInsensitive))
            what = QStringLiteral(u"签名不匹配，请检查加签密钥");
        else if (text.contains(QStringLiteral("keyword"), Qt::CaseInsensitive))
            what = QStringLiteral(u"消息中没有机器人要求的关键词");
        return {false, AlertChannel::reasonText(what, QStringLiteral("%1 %2 %3")
                                                          .arg(QLatin1String(codeKey))
                                                          .arg(value)
                                                          .arg(text)
                                                          .trimmed())};
    }
    return {true, QString()};
}
