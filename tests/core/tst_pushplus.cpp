/*
 * Sends one alert through RobotSender to a local script server and checks both ends: the delivery
 * result given to the callback and the JSON request the server took down. Each row starts its own
 * server, which knows the right token, and gives the sender a token and a group of its own. The
 * answer comes asynchronously, so the test waits in the event loop before it compares anything.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QTest>

#include <optional>

// PushPlus through its loopback stand-in, which checks the path, the JSON
// body in UTF-8 and the token as the platform does.
class TestPushPlus : public QObject
{
    Q_OBJECT
private slots:
    void sends_data();
    void sends();

private:
    // Passed to each sender as a pointer, so it has to outlive them; as a member it does, the
    // senders being local to sends().
    CurlJobs m_jobs;
};

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

void TestPushPlus::sends_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    // The token also selects the answer: anything but kToken is refused, with a code and text that
    // depend on its value.
    QTest::newRow("delivered") << kToken << "" << true << "";
    QTest::newRow("to a group") << kToken << "ops-team" << true << "";
    QTest::newRow("wrong token")
        << "0000"
        << "" << false
        << QStringLiteral(u"token 无效，请检查用户 token（code 903 无效的用户token）");
    QTest::newRow("account limited")
        << "limited"
        << "" << false
        << QStringLiteral(
               u"PushPlus 账号已受限（请求次数过多），今天不能再推送（code 900 用户账号使用受限）");
}

void TestPushPlus::sends()
{
    QFETCH(QString, token);
    QFETCH(QString, topic);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    // The server always gets kToken, the sender the row's token; the two differ in the refused
    // rows.
    ScriptServer server(QStringLiteral("pushplus_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kToken});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(QStringLiteral("pushplus"))->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/send").arg(server.port());
    s.secret = token;
    s.values.insert(QStringLiteral("topic"), topic);
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // The token is in the body: the address holds nothing secret.
    QVERIFY(!WebhookAddress::hasToken(s.platform, s.url));
    QVERIFY(!sender.recipient().contains(token));

    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTime();
    m.subject = QStringLiteral(u"【网站监测】网站故障：县教育局");
    m.text = QStringLiteral(u"网站：县教育局\n原因：连接超时（30 秒）");
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    // QTRY runs the event loop until the callback has filled `result`. The callback holds a
    // reference to that local, so it must be filled before the test returns.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // Refused messages are recorded as well: the request is checked in every row, whatever the
    // answer was.
    QTRY_COMPARE(server.received().size(), 1);
    QCOMPARE(result->ok, ok);
    QCOMPARE(result->reason, reason);
    const QJsonObject request = server.received().first();
    QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/send"));
    QCOMPARE(request.value(QStringLiteral("title")).toString(), m.subject);
    QCOMPARE(request.value(QStringLiteral("content")).toString(), m.text);
    // Without a group the message goes to the token's own account only.
    QCOMPARE(request.value(QStringLiteral("topic")).isNull(), topic.isEmpty());
    QCOMPARE(request.value(QStringLiteral("topic")).toString(), topic);
}

QTEST_GUILESS_MAIN(TestPushPlus)
#include "tst_pushplus.moc"
