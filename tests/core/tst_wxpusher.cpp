/*
 * Sends one alert per data row to a local HTTPS script and compares the delivery result and the
 * logged JSON body. The rows fall into three groups: accepted, refused by the server, and refused
 * by the sender before any request leaves. Each row starts its own server, so an empty log proves
 * that nothing was sent.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QJsonArray>
#include <QTest>

#include <optional>

// WxPusher through its loopback stand-in, which checks the path, the JSON
// body in UTF-8 and the appToken as the platform does, and answers per receiver.
class TestWxPusher : public QObject
{
    Q_OBJECT
private slots:
    void sends_data();
    void sends();

private:
    CurlJobs m_jobs;
};

namespace {

const QString kToken = QStringLiteral("AT_testAppToken0123");

} // namespace

void TestWxPusher::sends_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("uids");
    QTest::addColumn<QString>("topics");
    // Kept apart from ok, because a wrong appToken does reach the server and fails there, while a
    // missing receiver must never get that far.
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("to a user") << kToken << "UID_abc"
                               << "" << true << true << "";
    QTest::newRow("to a topic") << kToken << ""
                                << "12345" << true << true << "";
    // The list is split at the comma and the blank after it is harmless; one known user is enough
    // for success.
    QTest::newRow("one of two users known") << kToken << "nobody, UID_abc"
                                            << "" << true << true << "";
    QTest::newRow("wrong appToken")
        << "AT_wrong"
        << "UID_abc"
        << "" << true << false
        << QStringLiteral(
               u"appToken 无效，请检查 WxPusher 的 appToken（code 1001 appToken不正确）");
    // The same unknown user as above, now alone: with nobody reached the delivery fails, and the
    // reason names the receiver.
    QTest::newRow("no user known")
        << kToken << "nobody"
        << "" << true << false
        << QStringLiteral(u"WxPusher 没有送到任何接收人（nobody uid不存在）");
    QTest::newRow("no receiver") << kToken << ""
                                 << "" << false << false
                                 << QStringLiteral(u"WxPusher 需要至少一个 UID 或主题 ID");
    // Topic ids have to be numeric, so "ops" is turned down locally and quoted in the reason.
    QTest::newRow("topic not a number")
        << kToken << ""
        << "ops" << false << false << QStringLiteral(u"WxPusher 的主题 ID 应为数字：ops");
}

void TestWxPusher::sends()
{
    QFETCH(QString, token);
    QFETCH(QString, uids);
    QFETCH(QString, topics);
    QFETCH(bool, sent);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    ScriptServer server(QStringLiteral("wxpusher_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kToken});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(QStringLiteral("wxpusher"))->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/api/send/message").arg(server.port());
    s.secret = token;
    // Both entries are present in each row, possibly as empty text; the receiver checks have to
    // cope with that.
    s.values = {{QStringLiteral("uids"), uids}, {QStringLiteral("topicIds"), topics}};
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // The appToken is in the body: the address holds nothing secret.
    QVERIFY(!WebhookAddress::hasToken(s.platform, s.url));

    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTime();
    m.subject = QStringLiteral(u"【网站监测】网站故障：县教育局");
    m.text = QStringLiteral(u"网站：县教育局\n原因：连接超时（30 秒）");
    m.link = QStringLiteral("https://jyj.example.gov.cn/");
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // The whole text must match, not just a part, and it is compared first so that a failure shows
    // the reason.
    QCOMPARE(result->reason, reason);
    QCOMPARE(result->ok, ok);
    if (!sent) {
        // Refused before anything went out; the server would have logged
        // a request by the time the answer came.
        QCOMPARE(server.received().size(), 0);
        // There is no logged request to look into, and first() below needs a list that is not
        // empty.
        return;
    }
    QTRY_COMPARE(server.received().size(), 1);
    const QJsonObject body = server.received().first().value(QStringLiteral("body")).toObject();
    // The content joins subject and text with a line break, while the summary carries the subject
    // alone.
    QCOMPARE(body.value(QStringLiteral("content")).toString(), m.subject + u'\n' + m.text);
    QCOMPARE(body.value(QStringLiteral("summary")).toString(), m.subject);
    // toInt() gives 0 for a missing field or one that is not a number, so this also fails if the
    // type was left out or sent as text.
    QCOMPARE(body.value(QStringLiteral("contentType")).toInt(), 1);
    QCOMPARE(body.value(QStringLiteral("url")).toString(), m.link);
    // The topic is typed as text but must travel as a JSON number: an array holding the string
    // "12345" would not be equal.
    if (!topics.isEmpty())
        QCOMPARE(body.value(QStringLiteral("topicIds")).toArray(), QJsonArray{12345});
}

QTEST_GUILESS_MAIN(TestWxPusher)
#include "tst_wxpusher.moc"
