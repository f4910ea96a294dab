/*
 * Sends one alert per row through RobotSender to a local Bark script and checks the level, title
 * and body that arrived as well as the delivery reported back. Each row starts its own server, so
 * exactly one request is expected in its list. The kind of alert decides the level; the device key
 * decides whether the server accepts it.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QTest>

#include <optional>

// Bark through its loopback stand-in: the device key in the body, the
// "critical" level for a down alert only, and the server's refusal read.
class TestBark : public QObject
{
    Q_OBJECT
private slots:
    void sends_data();
    void sends();

private:
    CurlJobs m_jobs;
};

namespace {

// The one key the script is started with; a row that sends another gets refused.
const QString kDevice = QStringLiteral("aBcDeFgHiJkLmNoP");

} // namespace

// An empty reason means the delivery succeeds. Otherwise it is only the beginning of the expected
// text, as the server's own words follow it.
void TestBark::sends_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<AlertKind>("kind");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("reason");

    QTest::newRow("down is critical") << kDevice << AlertKind::SiteDown << "critical"
                                      << "";
    QTest::newRow("network down is critical") << kDevice << AlertKind::NetworkDown << "critical"
                                              << "";
    QTest::newRow("recovery is not") << kDevice << AlertKind::Recovery << "active"
                                     << "";
    QTest::newRow("reminder is not") << kDevice << AlertKind::Reminder << "active"
                                     << "";
    // The level is still critical: the request is complete when it is sent, and the refusal comes
    // afterwards.
    QTest::newRow("unknown device key") << "wrong" << AlertKind::SiteDown << "critical"
                                        << QStringLiteral(u"机器人服务器返回错误（HTTP 400 ");
}

void TestBark::sends()
{
    QFETCH(QString, device);
    QFETCH(AlertKind, kind);
    QFETCH(QString, level);
    QFETCH(QString, reason);

    ScriptServer server(QStringLiteral("bark_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kDevice});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(QStringLiteral("bark"))->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/push").arg(server.port());
    s.secret = device;
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // The device key serves as the secret here, so it must not show in the recipient, which is
    // text meant for display.
    QVERIFY(!sender.recipient().contains(device));

    AlertMessage m;
    m.kind = kind;
    m.at = QDateTime::currentDateTime();
    // The wording stays the same in each row, even for a recovery, so the level can only come from
    // the kind.
    m.subject = QStringLiteral(u"【网站监测】网站故障：县医院");
    m.text = QStringLiteral(u"网站：县医院\n原因：连接超时（30 秒）");
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // Holds for the refused row too: its request also reached the server, so its content is
    // checked before the outcome.
    QTRY_COMPARE(server.received().size(), 1);
    const QJsonObject request = server.received().first();
    QCOMPARE(request.value(QStringLiteral("level")).toString(), level);
    QCOMPARE(request.value(QStringLiteral("title")).toString(), m.subject);
    QCOMPARE(request.value(QStringLiteral("body")).toString(), m.text);
    if (reason.isEmpty()) {
        QVERIFY2(result->ok, qPrintable(result->reason));
    } else {
        QVERIFY(!result->ok);
        QVERIFY2(result->reason.startsWith(reason), qPrintable(result->reason));
        // The server's own message has to survive into the reason, not just the HTTP status.
        QVERIFY2(result->reason.contains(QStringLiteral("failed to get device token")),
                 qPrintable(result->reason));
    }
}

QTEST_GUILESS_MAIN(TestBark)
#include "tst_bark.moc"
