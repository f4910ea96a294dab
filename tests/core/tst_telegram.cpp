/*
 * Sends one alert per data row through RobotSender to a local HTTPS script and checks both ends:
 * the delivery result handed to the callback and the request the script logged. The script is
 * started with the expected token and chat id, so a row provokes an error simply by configuring
 * the sender with something else.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QTest>

#include <optional>

// A Telegram bot through a loopback stand-in of the Bot API: the token in
// the path, the chat id and the Chinese text in the JSON body.
class TestTelegram : public QObject
{
    Q_OBJECT
private slots:
    void sends_data();
    void sends();

private:
    // Belongs to the test object, so it outlives the senders that each row creates on the stack
    // and points at it.
    CurlJobs m_jobs;
};

namespace {

const QString kToken = QStringLiteral("123456:ABC-DEF1234ghIkl");
const QString kChat = QStringLiteral("-1001234567890");

} // namespace

void TestTelegram::sends_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("reason");

    QTest::newRow("delivered") << kToken << kChat << "";
    QTest::newRow("wrong token") << "1:wrong" << kChat << "HTTP 401";
    QTest::newRow("wrong chat") << kToken << "42"
                                << "chat not found";
}

void TestTelegram::sends()
{
    QFETCH(QString, token);
    QFETCH(QString, chat);
    QFETCH(QString, reason);

    // A new server for each row, so its log starts empty and the count of 1 below needs no
    // baseline.
    ScriptServer server(QStringLiteral("telegram_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kToken, kChat});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(QStringLiteral("telegram"))->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/bot%2/sendMessage").arg(server.port()).arg(token);
    // The chat id goes into the secret field here, because the token is already part of the
    // address.
    s.secret = chat;
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // The bot token is in the path: it never shows.
    QVERIFY2(!sender.recipient().contains(token), qPrintable(sender.recipient()));
    QVERIFY(WebhookAddress::hasToken(s.platform, s.url));

    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTime();
    m.subject = QStringLiteral(u"【网站监测】网站故障：县政府");
    m.text = QStringLiteral(u"网站：县政府\n原因：连接超时（30 秒）");
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // Polled separately, as the log entry may show up later than the answer.
    QTRY_COMPARE(server.received().size(), 1);
    // An empty reason marks the row that must succeed; otherwise it is a fragment that the
    // reported reason has to contain.
    if (reason.isEmpty()) {
        QVERIFY2(result->ok, qPrintable(result->reason));
        const QString text = server.received().first().value(QStringLiteral("text")).toString();
        QVERIFY(text.contains(m.subject));
        QVERIFY(text.contains(m.text));
    } else {
        QVERIFY(!result->ok);
        QVERIFY2(result->reason.contains(reason), qPrintable(result->reason));
    }
}

QTEST_GUILESS_MAIN(TestTelegram)
#include "tst_telegram.moc"
