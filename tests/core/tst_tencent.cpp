/*
 * Checks SMS and voice alerts from the settings through to the logged request, and the number
 * formatting on its own. One server, started in initTestCase(), serves all rows of sends(), so its
 * log keeps growing and each row counts from where it began. settings() gives a configuration that
 * works for either kind, and a row then spoils or changes at most one field of it. numbers() needs
 * no server.
 */
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/robots/CloudApi.h"
#include "alerts/robots/RobotKinds.h"
#include "support/ScriptServer.h"

#include <QJsonArray>
#include <QTest>

#include <memory>
#include <optional>

// Tencent Cloud's SMS and voice calls through a loopback stand-in that
// recomputes the TC3-HMAC-SHA256 signature from the SecretKey and answers
// with the platform's own success and error bodies.
class TestTencent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void sends_data();
    void sends();
    void numbers_data();
    void numbers();

private:
    // Reads the port from m_server, so it may only be called once initTestCase() has started the
    // server.
    RobotSender::Settings settings(const QString& kind) const;
    std::unique_ptr<ScriptServer> m_server;
    CurlJobs m_jobs;
};

namespace {

const QString kSecretId = QStringLiteral("AKIDtestSecretId");
const QString kSecretKey = QStringLiteral("testSecretKey");

} // namespace

void TestTencent::initTestCase()
{
    // The script gets the same id and key that settings() gives the sender, so the signatures
    // agree unless a row changes one side.
    m_server = std::make_unique<ScriptServer>(
        QStringLiteral("tencent_server.py"),
        QStringList{ScriptServer::certificate(), ScriptServer::key(), kSecretId, kSecretKey});
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

RobotSender::Settings TestTencent::settings(const QString& kind) const
{
    RobotSender::Settings s;
    s.platform = RobotKinds::fromKey(kind)->id();
    s.url = QStringLiteral("https://127.0.0.1:%1/").arg(m_server->port());
    s.secret = kSecretKey;
    s.caFile = ScriptServer::certificate();
    // Holds the fields of both kinds at once, with the same phone number in both number fields, so
    // the final check can expect one number for SMS and voice alike.
    s.values = {{QStringLiteral("secretId"), kSecretId},
                {QStringLiteral("sdkAppId"), QStringLiteral("1400000001")},
                {QStringLiteral("voiceSdkAppid"), QStringLiteral("1400000002")},
                {QStringLiteral("signName"), QStringLiteral(u"县网站监测")},
                {QStringLiteral("templateId"), QStringLiteral("1000")},
                {QStringLiteral("phoneNumbers"), QStringLiteral("13800000000")},
                {QStringLiteral("calledNumbers"), QStringLiteral("13800000000")},
                {QStringLiteral("templateParams"), QStringLiteral("{{site}}, {{status}}")}};
    return s;
}

void TestTencent::sends_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    // Four rows for each kind, eight in all; the two rows after the loop concern SMS only.
    for (const char* kind : {"tencentsms", "tencentvoice"}) {
        const QString k = QLatin1String(kind);
        QTest::addRow("%s delivered", kind) << k << ""
                                            << "" << true << "";
        // "secret" is no key of the values map: sends() recognises it and replaces the signing key
        // instead.
        QTest::addRow("%s wrong secret key", kind)
            << k << "secret"
            << "otherKey" << false
            << QStringLiteral(u"腾讯云签名不匹配，请检查 SecretKey（AuthFailure.SignatureFailure "
                              u"The provided credentials could not be validated. Please check "
                              u"your signature is correct.）");
        QTest::addRow("%s unknown secret id", kind)
            << k << "secretId"
            << "AKIDother" << false
            << QStringLiteral(u"腾讯云 SecretId 不存在或已停用（AuthFailure.SecretIdNotFound The "
                              u"SecretId is not found, please ensure that your SecretId is "
                              u"correct.）");
        // Differs from the working setup only in the template id, 2000 in place of 1000.
        QTest::addRow("%s template not approved", kind)
            << k << "templateId"
            << "2000" << false
            << QStringLiteral(u"模板未通过审核或内容与模板不符，请检查模板（FailedOperation."
                              u"TemplateIncorrectOrUnapproved template is not approved or "
                              u"request content does not match the approved template content）");
    }
    // The only number is refused, so the whole delivery fails, and the reason names the number in
    // its +86 form.
    QTest::newRow("sms number rate limited")
        << "tencentsms"
        << "phoneNumbers"
        << "13900000000" << false
        << QStringLiteral(u"触发了腾讯云的发送频率限制（+8613900000000 "
                          u"LimitExceeded.PhoneNumberThirtySecondLimit the number of sms "
                          u"messages sent from a single mobile number within 30 seconds "
                          u"exceeds the upper limit）");
    // The first number is the one refused in the row above. One accepted number is enough for
    // success, and the reason stays empty.
    QTest::newRow("sms one of two numbers taken") << "tencentsms"
                                                  << "phoneNumbers"
                                                  << "13900000000,13800000000" << true << "";
}

void TestTencent::sends()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    RobotSender::Settings s = settings(kind);
    // Applies the row's single change: the signing key, an entry of the map, or nothing when the
    // field is empty.
    if (field == QLatin1String("secret"))
        s.secret = value;
    else if (!field.isEmpty())
        s.values.insert(field, value);
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    // Taken before the send, since earlier rows have left their requests in the shared log.
    const qsizetype before = m_server->received().size();
    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTimeUtc();
    m.subject = QStringLiteral(u"【网站监测】网站故障：县教育局");
    m.text = QStringLiteral(u"网站：县教育局");
    // Site and status fill the placeholders of templateParams: "{{site}}, {{status}}" must arrive
    // as an array of these two strings.
    m.site = QStringLiteral(u"县教育局");
    m.status = QStringLiteral(u"网站故障");
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(m, [&](const AlertChannel::Delivery& r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // Compared before the flag, so that an unexpected failure prints its reason instead of a bare
    // true or false.
    QCOMPARE(result->reason, reason);
    QCOMPARE(result->ok, ok);
    // Refused rows count as well: with 2 requests logged before, the log must reach 3 whatever the
    // answer was.
    QTRY_COMPARE(m_server->received().size(), before + 1);
    const QJsonObject request = m_server->received().last();
    const QJsonObject body = request.value(QStringLiteral("body")).toObject();
    // Checked ahead of the early return, so the rows that are refused also prove that the right
    // action was called.
    QCOMPARE(request.value(QStringLiteral("action")).toString(),
             kind == QLatin1String("tencentsms") ? QStringLiteral("SendSms")
                                                 : QStringLiteral("SendTtsVoice"));
    if (!ok)
        return;
    // The parameters in the template's order, in UTF-8, numbers as +86….
    QCOMPARE(body.value(QStringLiteral("TemplateParamSet")).toArray(),
             (QJsonArray{m.site, m.status}));
    // SMS carries a list of numbers, which in the two-number row also holds the refused one, so
    // only membership is checked. Voice carries a single string.
    if (kind == QLatin1String("tencentsms"))
        QVERIFY(body.value(QStringLiteral("PhoneNumberSet"))
                    .toArray()
                    .contains(QStringLiteral("+8613800000000")));
    else
        QCOMPARE(body.value(QStringLiteral("CalledNumber")).toString(),
                 QStringLiteral("+8613800000000"));
}

void TestTencent::numbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("mainland mobile") << "13800000000"
                                     << "+8613800000000";
    // Blanks and dashes are dropped first, including those at the ends; the 11 digits left then
    // get +86.
    QTest::newRow("with blanks and dashes") << " 138-0000 0000 "
                                            << "+8613800000000";
    // A number that already starts with + keeps its own country code and gets no +86.
    QTest::newRow("already international") << "+85291234567"
                                           << "+85291234567";
    // The leading 00 becomes +, so 0085291234567 turns into +85291234567.
    QTest::newRow("00 prefix") << "0085291234567"
                               << "+85291234567";
}

void TestTencent::numbers()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(CloudApi::e164(typed), sent);
}

QTEST_GUILESS_MAIN(TestTencent)
#include "tst_tencent.moc"
