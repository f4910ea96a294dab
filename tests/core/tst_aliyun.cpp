/*
 * Sends alerts through RobotSender as the aliyunsms and aliyunvoice kinds to a local HTTPS script,
 * then checks both the reported delivery and the parameters that reached the script. One server
 * serves the whole class, so its list of received requests grows from row to row and sends()
 * counts from where the list stood. settings() supplies a configuration that works for either
 * kind, and each data row spoils one field of it. The remaining tests send nothing: they check the
 * signature and encoding helpers, and how a robot is split into channels.
 */
#include "alerts/AlertRouting.h"
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/robots/CloudApi.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>

// Alibaba Cloud's SMS and voice calls through a loopback stand-in that
// recomputes the RPC signature from the AccessKey secret and answers with
// the platform's own success and error bodies.
class TestAliyun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Released only after the last test, because settings() reads the port from the server even
    // for tests that send nothing.
    void cleanupTestCase() { m_server.reset(); }
    void sends_data();
    void sends();
    void signatureOfKnownRequest();
    void callsOnlyDownOncePerNumber();

private:
    RobotSender::Settings settings(const QString& kind) const;
    std::unique_ptr<ScriptServer> m_server;
    // Handed by pointer to the senders, which are all destroyed within the test that made them, so
    // it outlives them.
    CurlJobs m_jobs;
};

namespace {

const QString kKeyId = QStringLiteral("LTAI5tTestKeyId");
// Holds characters that percent-encoding changes (/, + and =), so a secret altered on its way into
// the signature would no longer match the server's.
const QString kSecret = QStringLiteral("testSecret/+=~");

AlertMessage downMessage()
{
    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTimeUtc();
    m.sites = {SiteId(3)};
    m.subject = QStringLiteral(u"【网站监测】网站故障：县教育局");
    m.text = QStringLiteral(u"网站：县教育局\n原因：连接超时（30 秒）");
    // The quotes matter: pasted unescaped into the templateParam text they would end the JSON
    // string early and the variables would not parse.
    m.site = QStringLiteral(u"县教育局 \"新\" 网站");
    m.status = QStringLiteral(u"网站故障");
    m.reason = QStringLiteral(u"连接超时（30 秒）");
    m.link = QStringLiteral("https://jyj.example.gov.cn/");
    return m;
}

} // namespace

void TestAliyun::initTestCase()
{
    // The script gets the same key ID and secret that settings() gives the sender, so a signature
    // matches unless a row changes one side.
    m_server = std::make_unique<ScriptServer>(
        QStringLiteral("aliyun_server.py"),
        QStringList{ScriptServer::certificate(), ScriptServer::key(), kKeyId, kSecret});
    // A failure here makes Qt Test skip the test functions, which would otherwise use a server
    // that is not running.
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

// Needs a started m_server, since the url carries its port. The result is a valid setup that a
// caller may change before building a sender.
RobotSender::Settings TestAliyun::settings(const QString& kind) const
{
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(kind)->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/").arg(m_server->port());
    s.secret = kSecret;
    s.caFile = ScriptServer::certificate();
    // Fields of both kinds sit side by side, so one map serves SMS and voice. The space after the
    // comma in phoneNumbers is deliberate input: sends() expects it gone from the request.
    s.values = {{QStringLiteral("accessKeyId"), kKeyId},
                {QStringLiteral("signName"), QStringLiteral(u"县网站监测")},
                {QStringLiteral("templateCode"), QStringLiteral("SMS_1000")},
                {QStringLiteral("phoneNumbers"), QStringLiteral("13800000000, 13800000001")},
                {QStringLiteral("templateParam"),
                 QStringLiteral("{\"site\":\"{{site}}\",\"status\":\"{{status}}\"}")},
                {QStringLiteral("ttsCode"), QStringLiteral("TTS_1000")},
                {QStringLiteral("calledNumbers"), QStringLiteral("13800000000")},
                {QStringLiteral("ttsParam"), QStringLiteral("{\"site\":\"{{site}}\"}")}};
    return s;
}

// An empty field leaves the settings as they are, "secret" replaces the secret, and another name
// overwrites that entry of the values. The reason is compared whole, so the rows hold the full
// text shown to the operator.
void TestAliyun::sends_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    // Five rows for each of the two kinds; the field names differ by kind, the expected outcomes
    // do not.
    for (const char* kind : {"aliyunsms", "aliyunvoice"}) {
        const QString k = QLatin1String(kind);
        const bool sms = k == QLatin1String("aliyunsms");
        QTest::addRow("%s delivered", kind) << k << ""
                                            << "" << true << "";
        QTest::addRow("%s wrong secret", kind)
            << k << "secret"
            << "otherSecret" << false
            << QStringLiteral(u"阿里云签名不匹配，请检查 AccessKey Secret（SignatureDoesNotMatch "
                              u"Specified signature is not matched with our calculation.）");
        QTest::addRow("%s unknown key id", kind)
            << k << "accessKeyId"
            << "LTAIother" << false
            << QStringLiteral(u"阿里云 AccessKey ID 不存在或已停用（InvalidAccessKeyId.NotFound "
                              u"Specified access key is not found.）");
        QTest::addRow("%s template not approved", kind)
            << k << (sms ? "templateCode" : "ttsCode") << (sms ? "SMS_9" : "TTS_9") << false
            << QStringLiteral(
                   u"模板不存在、未通过审核或变量不符，请检查模板（%1 该账号下找不到对应模板）")
                   .arg(sms ? QStringLiteral("isv.SMS_TEMPLATE_ILLEGAL")
                            : QStringLiteral("isv.TTS_TEMPLATE_ILLEGAL"));
        // The settings are well formed here: it is this number that makes the server answer with
        // its rate limit.
        QTest::addRow("%s rate limited", kind)
            << k << (sms ? "phoneNumbers" : "calledNumbers") << "13900000000" << false
            << QStringLiteral(u"触发了阿里云的发送频率限制（isv.BUSINESS_LIMIT_CONTROL "
                              u"触发分钟级流控Permits:1）");
    }
    // Refused before sending: "site={{site}}" does not form a JSON object, whatever the site's
    // name is.
    QTest::newRow("sms variables not JSON")
        << "aliyunsms"
        << "templateParam"
        << "site={{site}}" << false
        << QStringLiteral(u"模板变量应为 JSON 对象，如 {\"site\":\"{{site}}\"}");
}

void TestAliyun::sends()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    RobotSender::Settings s = settings(kind);
    if (field == QLatin1String("secret"))
        s.secret = value;
    else if (!field.isEmpty())
        s.values.insert(field, value);
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // Taken before sending, as earlier rows have left their requests in the shared server's list.
    const qsizetype before = m_server->received().size();
    const AlertMessage m = downMessage();
    std::optional<AlertChannel::Delivery> result;
    // The outcome comes through the callback, so result stays empty until then and the wait below
    // must run the event loop.
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // Compared before ok, so that a failing row prints the reason rather than just true against
    // false.
    QCOMPARE(result->reason, reason);
    QCOMPARE(result->ok, ok);
    if (reason.startsWith(QStringLiteral(u"模板变量应为"))) {
        QCOMPARE(m_server->received().size(), before); // nothing went out
        return;
    }
    // Exactly one more request, for refused rows too, so a refusal is not retried behind the
    // test's back. The comparison is repeated for a while because the record may show up after the
    // answer.
    QTRY_COMPARE(m_server->received().size(), before + 1);
    if (!ok)
        return;
    // The last request is this row's, since the count has just risen by one.
    const QJsonObject params =
        m_server->received().last().value(QStringLiteral("params")).toObject();
    const bool sms = kind == QLatin1String("aliyunsms");
    QCOMPARE(params.value(QStringLiteral("Action")).toString(),
             sms ? QStringLiteral("SendSms") : QStringLiteral("SingleCallByTts"));
    // The variables arrived as JSON, the site's quotes escaped and its
    // Chinese name whole in UTF-8.
    const QJsonObject variables =
        QJsonDocument::fromJson(
            params.value(sms ? QStringLiteral("TemplateParam") : QStringLiteral("TtsParam"))
                .toString()
                .toUtf8())
            .object();
    // Had the quotes not been escaped, parsing would have given an empty object and this value
    // would be empty.
    QCOMPARE(variables.value(QStringLiteral("site")).toString(), m.site);
    if (sms) {
        // Typed as "13800000000, 13800000001"; the space is dropped and both numbers travel in one
        // parameter.
        QCOMPARE(params.value(QStringLiteral("PhoneNumbers")).toString(),
                 QStringLiteral("13800000000,13800000001"));
        QCOMPARE(params.value(QStringLiteral("SignName")).toString(),
                 QStringLiteral(u"县网站监测"));
        QCOMPARE(variables.value(QStringLiteral("status")).toString(), m.status);
    } else {
        QCOMPARE(params.value(QStringLiteral("CalledNumber")).toString(),
                 QStringLiteral("13800000000"));
    }
}

// The platform's documented example: the same parameters give its signature.
void TestAliyun::signatureOfKnownRequest()
{
    // A QMap iterates in key order, and the signature is computed over the parameters sorted by
    // name.
    const QMap<QString, QString> params{
        {QStringLiteral("AccessKeyId"), QStringLiteral("testid")},
        {QStringLiteral("Action"), QStringLiteral("DescribeRegions")},
        {QStringLiteral("Format"), QStringLiteral("XML")},
        {QStringLiteral("SignatureMethod"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("SignatureNonce"), QStringLiteral("3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf")},
        {QStringLiteral("SignatureVersion"), QStringLiteral("1.0")},
        {QStringLiteral("Timestamp"), QStringLiteral("2016-02-23T12:46:24Z")},
        {QStringLiteral("Version"), QStringLiteral("2014-05-26")}};
    QCOMPARE(CloudApi::aliyunSignature(params, QStringLiteral("testsecret"), "GET"),
             QStringLiteral("OLeaidS1JvxuMvnyHOwuJ+uX5qY="));
    // Where form encoding would differ: a space becomes %20 and not +, * is encoded, ~ is left
    // alone, and 中 becomes its three UTF-8 bytes.
    QCOMPARE(CloudApi::aliyunEncode(QStringLiteral(u"a b*~/中")),
             QByteArray("a%20b%2A~%2F%E4%B8%AD"));
}

// A call goes to each number as a channel of its own, and only for a site's
// failure: a reminder, a recovery or a changed page never rings a phone.
void TestAliyun::callsOnlyDownOncePerNumber()
{
    RobotSender::Settings s = settings(QStringLiteral("aliyunvoice"));
    // The separator is the full-width comma of a Chinese keyboard, which has to split the numbers
    // just as the ASCII one does.
    s.values.insert(QStringLiteral("calledNumbers"), QStringLiteral("13800000000，13800000002"));
    // Reminder and Recovery are asked for on purpose: the voice channels must refuse them all the
    // same.
    const QList<RobotSender*> channels = RobotSender::channelsFor(
        QStringLiteral("robot4"), s,
        {AlertKind::SiteDown, AlertKind::Reminder, AlertKind::Recovery}, &m_jobs, this);
    QCOMPARE(channels.size(), 2);
    // The key is the robot's id, a dot and the number, which keeps the channels of one robot
    // apart.
    QCOMPARE(channels.at(0)->key(), QStringLiteral("robot4.13800000000"));
    QCOMPARE(channels.at(1)->recipient(), QStringLiteral("13800000002"));
    for (RobotSender* channel : channels) {
        QVERIFY(channel->wants(AlertKind::SiteDown));
        // The first two kinds were in the list passed to channelsFor(), the other three were not;
        // a voice channel wants none of them.
        for (AlertKind kind : {AlertKind::Reminder, AlertKind::Recovery, AlertKind::Tamper,
                               AlertKind::NetworkDown, AlertKind::Certificate})
            QVERIFY(!channel->wants(kind));
    }
    // A group that chose this robot reaches each of its numbers, and only it.
    const AlertRouting county([](SiteId) { return std::optional(QStringList{"robot4"}); });
    // robot41 begins with robot4, so ids compared only by their beginning would let this group
    // reach the wrong robot.
    const AlertRouting other([](SiteId) { return std::optional(QStringList{"robot41"}); });
    for (RobotSender* channel : channels) {
        QVERIFY(county.reaches(downMessage(), channel->key()));
        QVERIFY(!other.reaches(downMessage(), channel->key()));
    }
    qDeleteAll(channels);
    // A text message goes to all its numbers in one request.
    const QList<RobotSender*> sms =
        RobotSender::channelsFor(QStringLiteral("robot5"), settings(QStringLiteral("aliyunsms")),
                                 {AlertKind::SiteDown, AlertKind::Reminder}, &m_jobs, this);
    // settings() lists two phone numbers, yet there is one channel, and it follows the kinds it
    // was given, reminders included.
    QCOMPARE(sms.size(), 1);
    QVERIFY(sms.first()->wants(AlertKind::Reminder));
    qDeleteAll(sms);
}

QTEST_GUILESS_MAIN(TestAliyun)
#include "tst_aliyun.moc"
