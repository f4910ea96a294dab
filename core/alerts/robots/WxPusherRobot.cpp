/*
 * Turns an alert into the JSON that WxPusher takes, and reads its answer back as delivered or not.
 * The keys that fields() declares, "uids" and "topicIds", are the ones request() looks up, so they
 * must change together. Input that cannot be sent ends as a problem text in the request, while a
 * refusal by the platform comes out of verdict().
 */
#include "alerts/robots/WxPusherRobot.h"

#include <QJsonArray>
#include <QJsonDocument>

QList<RobotKind::Field> WxPusherRobot::fields() const
{
    return {{QStringLiteral("uids"), QStringLiteral("UID："),
             QStringLiteral(u"接收人的 UID（UID_ 开头），多个用逗号分隔")},
            {QStringLiteral("topicIds"), QStringLiteral(u"主题 ID："),
             QStringLiteral(u"可选：订阅了主题的人都收到，多个用逗号分隔")}};
}

RobotKind::Request WxPusherRobot::request(const AlertMessage& message, const Input& input,
                                          const QDateTime& now) const
{
    Request r = RobotKind::request(message, input, now);
    QJsonArray uids;
    for (const QString& uid : listOf(input.value(QStringLiteral("uids"))))
        uids.append(uid);
    QJsonArray topics;
    // One bad topic stops the whole request instead of being dropped: with 12 and x7, it ends at
    // x7. Zero and negative numbers are refused too.
    for (const QString& topic : listOf(input.value(QStringLiteral("topicIds")))) {
        bool ok = false;
        const qint64 id = topic.toLongLong(&ok);
        if (!ok || id <= 0) {
            r.problem = QStringLiteral(u"WxPusher 的主题 ID 应为数字：%1").arg(topic);
            return r;
        }
        topics.append(id);
    }
    if (uids.isEmpty() && topics.isEmpty()) {
        r.problem = QStringLiteral(u"WxPusher 需要至少一个 UID 或主题 ID");
        return r;
    }
    // The summary's cut counts UTF-16 units, and a subject of 99 or fewer goes in whole.
    QJsonObject json{{QStringLiteral("appToken"), input.secret.trimmed()},
                     {QStringLiteral("content"), plainText(message)},
                     {QStringLiteral("summary"), message.subject.left(kSummaryLength)},
                     {QStringLiteral("contentType"), 1}};
    // Either list may be left out, but not both: the check above has returned by then.
    if (!uids.isEmpty())
        json.insert(QStringLiteral("uids"), uids);
    if (!topics.isEmpty())
        json.insert(QStringLiteral("topicIds"), topics);
    if (!message.link.isEmpty())
        json.insert(QStringLiteral("url"), message.link);
    r.body = QJsonDocument(json).toJson(QJsonDocument::Compact);
    return r;
}

AlertChannel::Delivery WxPusherRobot::verdict(const QByteArray& answer) const
{
    // {"code":1000,"msg":"处理成功","data":[{"uid":…,"code":1000,"status":…}],
    // "success":true}: 1000 is the platform's success; each receiver has its
    // own code, and a message none of them took was not delivered.
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QJsonValue code = json.value(QStringLiteral("code"));
    // An answer that is not a JSON object ends here too, since it parses to an empty object.
    if (code.isUndefined())
        return unreadable(answer);
    const QString msg = json.value(QStringLiteral("msg")).toString();
    if (code.toInteger() != 1000) {
        const QString what = msg.contains(QStringLiteral("appToken"), Qt::CaseInsensitive)
                                 ? QStringLiteral(u"appToken 无效，请检查 WxPusher 的 appToken")
                                 : QStringLiteral(u"WxPusher 拒绝了消息");
        // The number is put in before msg, so a "%1" in the platform's text is not taken for a
        // place to fill.
        return {false,
                AlertChannel::reasonText(
                    what, QStringLiteral("code %1 %2").arg(code.toInteger()).arg(msg).trimmed())};
    }
    const QJsonArray receivers = json.value(QStringLiteral("data")).toArray();
    QStringList refused;
    for (const QJsonValue& v : receivers) {
        const QJsonObject one = v.toObject();
        // One receiver that took the message is enough: codes 1001 and then 1000 mean delivered.
        // An entry without a code counts as taken.
        if (one.value(QStringLiteral("code")).toInteger(1000) == 1000)
            return {true, QString()};
        const QString who = one.value(QStringLiteral("uid")).toString();
        // A refused entry is named by its UID, or by its topic id when it has none.
        refused.append((who.isEmpty()
                            ? QString::number(one.value(QStringLiteral("topicId")).toInteger())
                            : who) +
                       u' ' + one.value(QStringLiteral("status")).toString());
    }
    // With no entries to contradict it, the overall 1000 stands.
    if (receivers.isEmpty())
        return {true, QString()};
    return {false, AlertChannel::reasonText(QStringLiteral(u"WxPusher 没有送到任何接收人"),
                                            refused.join(QStringLiteral("；")))};
}
