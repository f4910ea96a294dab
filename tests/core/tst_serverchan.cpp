/*
 * Sends one alert to a local HTTPS script server and compares what the sender reports with what
 * the server received. Each data row supplies a key, a query for the end of the address and the
 * expected outcome; server and sender are built anew for it, while the curl jobs belong to the
 * test object. The sender answers through a callback, so the test runs the event loop until the
 * result is there and then reads the server's record. Masking is tested on strings alone, without
 * a server.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "alerts/robots/ServerChanRobot.h"
#include "support/ScriptServer.h"

#include <QTest>

#include <optional>

// ServerChan's Turbo API, through its loopback stand-in that checks the
// path, the JSON body in UTF-8 and the title's length as the platform does.
class TestServerChan : public QObject
{
    Q_OBJECT
private slots:
    void sends_data();
    void sends();
    void keyIsMasked();

private:
    // A member rather than a local of sends(), so that it outlives the sender that is given its
    // address.
    CurlJobs m_jobs;
};

namespace {

const QString kSendKey = QStringLiteral("SCT12345TtestKey");

} // namespace

void TestServerChan::sends_data()
{
    QTest::addColumn<QString>("sendKey");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("delivered") << kSendKey << "" << true << "";
    QTest::newRow("wrong SendKey")
        << "SCTwrong"
        << "" << false << QStringLiteral(u"机器人拒绝了消息（code 40001 bad pushtoken）");
    // The key is right here; the query lands after .send, giving an address that ends in
    // .send?quota=0, so the refusal is the quota's.
    QTest::newRow("quota spent")
        << kSendKey << "?quota=0" << false
        << QStringLiteral(u"机器人拒绝了消息（code 40001 超过当天的发送次数限制[5]，请明天再试）");
}

void TestServerChan::sends()
{
    QFETCH(QString, sendKey);
    QFETCH(QString, query);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    // The server is told kSendKey in each row, whatever key the address carries: the wrong SendKey
    // row rests on that difference.
    ScriptServer server(QStringLiteral("serverchan_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kSendKey});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    s.platform = RobotPlatform::ServerChan;
    s.url = QStringLiteral("https://127.0.0.1:%1/%2.send%3").arg(server.port()).arg(sendKey, query);
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    QCOMPARE(sender.title(), QStringLiteral(u"Server酱"));

    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTime();
    // Longer than the platform's 32 characters of title.
    m.subject =
        QStringLiteral(u"【网站监测】网站故障：县政府门户网站 — 连续两次失败，请尽快处理这个问题");
    m.text = QStringLiteral(u"网站：县政府门户网站\n原因：连接超时（30 秒）");
    // Empty until the callback runs, which tells no answer yet from a failed delivery.
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QTRY_COMPARE(server.received().size(), 1);
    const QJsonObject request = server.received().first();
    QCOMPARE(result->ok, ok);
    QCOMPARE(result->reason, reason);
    QVERIFY(request.value(QStringLiteral("contentType"))
                .toString()
                .startsWith(QStringLiteral("application/json")));
    // The Chinese text arrived whole, in UTF-8.
    QCOMPARE(request.value(QStringLiteral("title")).toString(),
             m.subject.left(ServerChanRobot::kTitleLength));
    // The title was cut, so the body has to carry the subject in full.
    const QString desp = request.value(QStringLiteral("desp")).toString();
    QVERIFY(desp.contains(m.subject));
    QVERIFY(desp.contains(m.text));
}

// The SendKey is the address's secret: the file and the window show it masked.
void TestServerChan::keyIsMasked()
{
    const QString address = QStringLiteral("https://sctapi.ftqq.com/%1.send").arg(kSendKey);
    const QString masked = WebhookAddress::masked(RobotPlatform::ServerChan, address);
    QVERIFY2(!masked.contains(kSendKey), qPrintable(masked));
    QCOMPARE(masked, QStringLiteral(u"https://sctapi.ftqq.com/••••"));
    QVERIFY(WebhookAddress::hasToken(RobotPlatform::ServerChan, address));
    QCOMPARE(RobotKinds::fromKey(QStringLiteral("serverchan"))->id(), RobotPlatform::ServerChan);
}

QTEST_GUILESS_MAIN(TestServerChan)
#include "tst_serverchan.moc"
