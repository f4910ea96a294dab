#include "alerts/robots/PushPlusRobot.h"

QList<RobotKind::Field> PushPlusRobot::fields() const
{
    return {{QStringLiteral("topic"), QStringLiteral(u"群组编码："),
             QStringLiteral(u"可选：一对多推送时填写群组编码，留空只推送给自己")}};
}

QJsonObject PushPlusRobot::body(const AlertMessage& message, const Input& input,
                                const QDateTime&) const
{
    QJsonObject json{{QStringLiteral("token"), input.secret},
                     {QStringLiteral("title"), message.subject},
                     {QStringLiteral("content"), message.text},
                     {QStringLiteral("template"), QStringLiteral("txt")}};
    // With a topic the message goes to everyone who joined that group.
    if (const QString topic = input.value(QStringLiteral("topic")); !topic.isEmpty())
        json.insert(QStringLiteral("topic"), topic);
    return json;
}

QString PushPlusRobot::refusal(qint64 code)
{
    // The platform's own list of answer codes.
    switch (code) {
    case 900:
        return QStringLiteral(u"PushPlus 账号已受限（请求次数过多），今天不能再推送");
    case 903:
        return QStringLiteral(u"token 无效，请检查用户 token");
    case 888:
        return QStringLiteral(u"PushPlus 积分不足");
    case 905:
        return QStringLiteral(u"PushPlus 账号未实名认证，实名后才能推送");
    case 999:
        return QStringLiteral(u"PushPlus 拒绝了消息，请检查群组编码等设置");
    default:
        return QString();
    }
}

AlertChannel::Delivery PushPlusRobot::verdict(const QByteArray& answer) const
{
    // PushPlus answers code 200 when it took the message, unlike the robots' 0.
    return numberedAnswer(answer, 200, "msg", &refusal);
}
