// The alert senders against real servers on loopback: Debian's aiosmtpd for
// mail, a Python HTTPS server that checks the robots' signatures.
#include "alerts/CurlJobs.h"
#include "alerts/MailMessage.h"
#include "alerts/RobotSender.h"
#include "alerts/SmtpSender.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"
#include "support/ScriptServer.h"
#include "support/TestAuthority.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// The same user and password go to the mail script as arguments and to the sender as settings, so
// a login succeeds unless a row of smtp_data() swaps the password.
const QString kUser = QStringLiteral("alerts@example.test");
const QString kPassword = QStringLiteral("auth-code-1234");
// 34 characters, 32 of them three bytes long in UTF-8: 98 bytes. An encoded word of at most 75
// characters holds 45 bytes, so this subject needs at least three words and the tests cover the
// joins between them.
const QString kSubject =
    QStringLiteral(u"【网站监测】网站故障：新闻中心 — 连续两次失败，请尽快处理这个问题");
// Several lines, the last one far longer than 76 bytes, so the text has to survive any line
// folding on the way. It has no line break at its end, which matters where smtp() trims what
// arrived before comparing.
const QString kBody = QStringLiteral(
    u"网站：新闻中心\n地址：http://news.example.test/\n状态：故障\n原因：连接超时（30 秒）\n"
    u"这一行很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长，超过七十六个"
    u"字节。");

AlertMessage message()
{
    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime::currentDateTime();
    m.subject = kSubject;
    m.text = kBody;
    return m;
}

// Runs the event loop until the sender reports or waitMs is over. An empty result means that no
// report came at all, which is not the same as a failed delivery, so callers test has_value()
// before they look inside. The default of 20 s is longer than the try timeouts set in these tests:
// a stalled try gets to report its own timeout first.
std::optional<AlertChannel::Delivery> sendOnce(AlertChannel* channel, int waitMs = 20000)
{
    std::optional<AlertChannel::Delivery> result;
    channel->trySend(message(), [&](const AlertChannel::Delivery& r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, waitMs);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// the slot of the same name, which then runs once per row. The tests that talk to a server start
// one of their own on loopback, build a sender from plain settings, send one message and judge the
// Delivery it reports; most of those with a script server also look at what the server recorded.
// The others check the address and header helpers directly, with no server.
class TestAlertSenders : public QObject
{
    Q_OBJECT

private slots:
    void encodedWordsStayShortAndWhole();
    void addressHeaders_data();
    void addressHeaders();
    void smtp_data();
    void smtp();
    void unencryptedOnlyOnThisComputer_data();
    void unencryptedOnlyOnThisComputer();
    void silentMailServerHoldsNothingUp();
    void mailAnsweredLateIsUnknown();
    void robots_data();
    void robots();
    void plainHttpOnlyOnThisComputer();
    void certificateReadsAsTheCheckReadsIt_data();
    void certificateReadsAsTheCheckReadsIt();
    void webhookTokenMasked_data();
    void webhookTokenMasked();

private:
    // Shared by the senders of all tests, which get a pointer to it. As a member it outlives those
    // senders, since they are locals of the test slots.
    CurlJobs m_jobs;
};

void TestAlertSenders::encodedWordsStayShortAndWhole()
{
    // 4-byte characters and CJK: every word ≤ 75 characters, each a whole
    // UTF-8 text on its own, and together the original.
    const QString text =
        QStringLiteral(u"网站故障😀") + QString(40, QChar(0x4e2d)) + QStringLiteral(u"😀end");
    // The text is 143 bytes in UTF-8 (12 + 4 + 120 + 4 + 3), so at 45 bytes a word it takes four
    // words or more. The mix of three- and four-byte characters keeps the cuts from falling on
    // character borders by luck.
    const QByteArray words = MailMessage::encodedWords(text);
    QString decoded;
    for (const QByteArray& word : words.split('\n')) {
        // Continuation lines of a folded header begin with white space, which is not part of the
        // word and must not count towards the 75.
        const QByteArray w = word.trimmed();
        QVERIFY2(w.size() <= 75, w.constData());
        QVERIFY(w.startsWith("=?UTF-8?B?") && w.endsWith("?="));
        // Cuts off the 10 characters of the opening mark and the 2 of the closing one. A word of
        // 72 characters, for example, leaves 60 of base64, which is 45 bytes or 15 Chinese
        // characters.
        const QByteArray bytes = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        // Catches a character cut in two. Had a word ended after E4 B8, the first two of the three
        // bytes of U+4E2D, decoding would put a replacement character there, and encoding that
        // again gives other bytes.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
        decoded += QString::fromUtf8(bytes);
    }
    // The pieces are joined with nothing between them, because white space between neighbouring
    // encoded words does not belong to the text.
    QCOMPARE(decoded, text);
    // Plain ASCII passes through unchanged, so simple subjects stay readable in the raw mail.
    QCOMPARE(MailMessage::encodedWords(QStringLiteral("plain")), QByteArray("plain"));
}

// Each row pairs an address as typed in the settings with the exact header value expected for it.
// Only the display name is ever quoted or encoded; the address in angle brackets stays as it is.
void TestAlertSenders::addressHeaders_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("bare address") << "ops@example.test" << QByteArray("ops@example.test");
    // The outer spaces go, the angle brackets stay.
    QTest::newRow("angle only") << " <ops@example.test> " << QByteArray("<ops@example.test>");
    QTest::newRow("ascii name") << "Duty Desk <duty@example.test>"
                                << QByteArray("Duty Desk <duty@example.test>");
    // A bare comma separates addresses in a header, so without the quotes this would read as two
    // recipients.
    QTest::newRow("specials are quoted")
        << "Ops, Night <ops@example.test>" << QByteArray("\"Ops, Night\" <ops@example.test>");
    // Four characters make 12 bytes and 16 characters of base64, so the name fits in one word and
    // the expected value can be built here without folding.
    QTest::newRow("chinese name in encoded words")
        << QStringLiteral(u"网站监测 <alerts@example.test>")
        << QByteArray("=?UTF-8?B?") + QStringLiteral(u"网站监测").toUtf8().toBase64() +
               "?= <alerts@example.test>";
    // The quotes belong to the notation and not to the name: they are taken off before encoding,
    // and the base64 covers the two characters alone.
    QTest::newRow("quoted chinese name")
        << QStringLiteral(u"\"值班\" <duty@example.test>")
        << QByteArray("=?UTF-8?B?") + QStringLiteral(u"值班").toUtf8().toBase64() +
               "?= <duty@example.test>";
    // CR and LF each turn into a space, hence the two spaces after Ops. What would have been a Bcc
    // line of its own stays inside the quoted name.
    QTest::newRow("a line break starts no header")
        << "Ops\r\nBcc: x@example.test <ops@example.test>"
        << QByteArray("\"Ops  Bcc: x@example.test\" <ops@example.test>");
}

void TestAlertSenders::addressHeaders()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, header);
    QCOMPARE(MailMessage::addressHeader(address), header);
}

// A row names the mode the mail script runs in, how the sender is set up, and a piece of the
// failure reason. The mode and the security are separate columns so that a row can make the two
// sides disagree.
void TestAlertSenders::smtp_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("security");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("failure"); // empty: the mail arrives

    // The enums travel through the table as ints, and smtp() casts them back.
    const int tls = int(SmtpSender::Security::Tls);
    const int starttls = int(SmtpSender::Security::StartTls);
    const int none = int(SmtpSender::Security::None);
    const int login = int(SmtpSender::Auth::Login);
    const int plain = int(SmtpSender::Auth::Plain);
    const int automatic = int(SmtpSender::Auth::Automatic);
    QTest::newRow("tls on connect, AUTH LOGIN")
        << "tls" << tls << login << kPassword << true << QString();
    QTest::newRow("tls on connect, AUTH PLAIN")
        << "tls" << tls << plain << kPassword << true << QString();
    QTest::newRow("starttls, AUTH PLAIN")
        << "starttls" << starttls << plain << kPassword << true << QString();
    QTest::newRow("starttls, automatic")
        << "starttls" << starttls << automatic << kPassword << true << QString();
    QTest::newRow("no tls on this computer")
        << "plain" << none << login << kPassword << true << QString();
    QTest::newRow("wrong password: 535")
        << "tls" << tls << plain << QStringLiteral("wrong") << true << QStringLiteral("535");
    // The expected text ends at the opening bracket: the diagnosis is fixed, the detail that
    // follows in brackets is left open.
    QTest::newRow("self-signed without its authority")
        << "tls" << tls << login << kPassword << false
        << QStringLiteral(u"证书无效：颁发者不受信任（");
    // Only an opening bracket is looked for, so the row asks that some detail follows the
    // diagnosis but does not fix its words.
    QTest::newRow("starttls server, no tls asked: AUTH refused")
        << "starttls" << none << plain << kPassword << true << QStringLiteral("（");
    // The send has to fail here rather than carry on unencrypted, and smtp() also checks that no
    // mail reached the server.
    QTest::newRow("plain server, starttls required")
        << "plain" << starttls << plain << kPassword << true << QStringLiteral("STARTTLS");
    // The server's refusals in its own code and words, told by what it refused.
    QTest::newRow("greeting 421")
        << "greet421" << none << login << kPassword << true
        << QStringLiteral(u"邮件服务器暂时不可用，已断开连接（421 4.3.2 Too many connections, try "
                          u"again later）");
    QTest::newRow("MAIL FROM 450")
        << "mail450" << none << login << kPassword << true
        << QStringLiteral(u"服务器暂时拒绝发件人（450 4.7.1 Sender address temporarily rejected）");
    QTest::newRow("RCPT TO 550") << "rcpt550" << none << login << kPassword << true
                                 << QStringLiteral(
                                        u"服务器拒绝收件人（550 5.1.1 Mailbox unavailable）");
    QTest::newRow("message 554") << "data554" << none << login << kPassword << true
                                 << QStringLiteral(
                                        u"服务器拒绝了邮件（554 5.7.1 Message rejected as spam）");
}

// Sends one mail through a fresh server and then takes one of two ways: rows with a failure text
// check the reason and that nothing was delivered, the others compare the mail the server recorded
// with what was sent.
void TestAlertSenders::smtp()
{
    QFETCH(QString, mode);
    QFETCH(int, security);
    QFETCH(int, auth);
    QFETCH(QString, password);
    QFETCH(bool, trustCa);
    QFETCH(QString, failure);

    ScriptServer server(QStringLiteral("smtp_server.py"),
                        {mode, ScriptServer::certificate(), ScriptServer::key(), kUser, kPassword});
    QVERIFY2(server.start(), qPrintable(server.error()));

    SmtpSender::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.security = SmtpSender::Security(security);
    s.auth = SmtpSender::Auth(auth);
    s.user = kUser;
    s.password = password;
    s.from = QStringLiteral(u"网站监测 <alerts@example.test>");
    // One recipient is bare and one has a display name, so that the check of the recipients below
    // shows the name being left out.
    s.to = {QStringLiteral("ops@example.test"), QStringLiteral(u"值班 <duty@example.test>")};
    // An empty bundle of our own: the system's authorities never trust the
    // test certificate, whatever machine this runs on.
    s.caFile =
        trustCa ? ScriptServer::certificate() : QStringLiteral(DUVIDAR_TEST_DATA "/expired.pem");
    SmtpSender sender(QStringLiteral("email"), s, &m_jobs);
    // Shorter than the 20 s that sendOnce() waits, so a send that hangs ends with a reason instead
    // of an empty result.
    sender.setTryTimeoutMs(15000);
    const auto result = sendOnce(&sender);
    QVERIFY(result.has_value());
    if (!failure.isEmpty()) {
        QVERIFY2(!result->ok, "the send should have failed");
        QVERIFY2(result->reason.contains(failure), qPrintable(result->reason));
        // The reason is text for people to read, so the password must not turn up in it, not even
        // when the server refused the login.
        QVERIFY(!result->reason.contains(kPassword));
        // A record with a subject stands for a mail that got through, so a refused send must leave
        // none.
        QVERIFY(server.receivedWith(QStringLiteral("subject")).isEmpty());
        return;
    }
    QVERIFY2(result->ok, qPrintable(result->reason));
    // The record comes from the server script and may be readable a little later than the sender's
    // own report, so this polls instead of looking once.
    QTRY_COMPARE(server.receivedWith(QStringLiteral("subject")).size(), 1);
    const QJsonObject mail = server.receivedWith(QStringLiteral("subject")).first();
    QCOMPARE(mail.value(QStringLiteral("subject")).toString(), kSubject);
    // A mail body may come back with a line break at its end, which kBody does not have.
    QCOMPARE(mail.value(QStringLiteral("body")).toString().trimmed(), kBody);
    // The bare address, although the setting also carries a name; the full form is compared in the
    // From header next.
    QCOMPARE(mail.value(QStringLiteral("from")).toString(), QStringLiteral("alerts@example.test"));
    // The sender's name in encoded words: the header itself is ASCII.
    QCOMPARE(mail.value(QStringLiteral("fromHeader")).toString(), s.from);
    const QString fromRaw = mail.value(QStringLiteral("fromRaw")).toString();
    QVERIFY2(fromRaw.startsWith(QStringLiteral("From: =?UTF-8?B?")), qPrintable(fromRaw));
    // This looks for a backslash followed by an x, the way Python writes out a byte beyond ASCII.
    // Finding none shows that the name went out encoded and not as raw UTF-8.
    QVERIFY2(!fromRaw.contains(QStringLiteral("\\x")), qPrintable(fromRaw));
    QCOMPARE(
        mail.value(QStringLiteral("to")).toVariant().toStringList(),
        QStringList({QStringLiteral("ops@example.test"), QStringLiteral("duty@example.test")}));
    QVERIFY(!mail.value(QStringLiteral("date")).toString().isEmpty());
    // The domain after the @ is that of the sender's address, and the closing angle bracket
    // belongs to the identifier.
    QVERIFY(mail.value(QStringLiteral("messageId"))
                .toString()
                .endsWith(QStringLiteral("@example.test>")));
    const QList<QJsonObject> logins = server.receivedWith(QStringLiteral("authMechanism"));
    QVERIFY(!logins.isEmpty());
    // The last record counts: earlier attempts may be in the list too, and the one before the mail
    // must have succeeded.
    QVERIFY(logins.last().value(QStringLiteral("ok")).toBool());
    // With Automatic the mechanism is left open, so only the rows that name one can check it.
    if (auth != int(SmtpSender::Auth::Automatic)) {
        const QList<QJsonObject> auths = server.receivedWith(QStringLiteral("authMechanism"));
        QVERIFY(!auths.isEmpty());
        QCOMPARE(auths.last().value(QStringLiteral("authMechanism")).toString(),
                 auth == int(SmtpSender::Auth::Login) ? QStringLiteral("LOGIN")
                                                      : QStringLiteral("PLAIN"));
    }
}

void TestAlertSenders::unencryptedOnlyOnThisComputer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("mail server") << "smtp.example.test" << false;
    // A host name that merely begins like a loopback address. Comparing the start of the text
    // would let it through.
    QTest::newRow("lookalike") << "127.0.0.1.example.test" << false;
    // A private network address is still another computer, and the mail would cross the wire in
    // the clear.
    QTest::newRow("lan address") << "192.168.1.10" << false;
}

// refusal() judges the settings alone and returns an empty text when they may be used. No user or
// password is set, so the rule holds for mail without a login too. Refused hosts are also tried
// through a sender, to show that trySend() fails as well; allowed ones stop at the check, as no
// server is started for them.
void TestAlertSenders::unencryptedOnlyOnThisComputer()
{
    QFETCH(QString, host);
    QFETCH(bool, allowed);
    SmtpSender::Settings s;
    s.host = host;
    s.port = 25;
    s.security = SmtpSender::Security::None;
    s.from = QStringLiteral("a@example.test");
    s.to = {QStringLiteral("b@example.test")};
    QCOMPARE(SmtpSender::refusal(s).isEmpty(), allowed);
    if (!allowed) {
        SmtpSender sender(QStringLiteral("email"), s, &m_jobs);
        const auto result = sendOnce(&sender);
        QVERIFY(result && !result->ok);
    }
}

// Shows that waiting for a server does not block the thread: the test's own timer shares the event
// loop with the send and can tick only while that loop is free.
void TestAlertSenders::silentMailServerHoldsNothingUp()
{
    ScriptServer server(QStringLiteral("smtp_server.py"),
                        {QStringLiteral("silent"), ScriptServer::certificate(), ScriptServer::key(),
                         kUser, kPassword});
    QVERIFY2(server.start(), qPrintable(server.error()));
    SmtpSender::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.security = SmtpSender::Security::Tls;
    s.from = kUser;
    s.to = {kUser};
    s.caFile = ScriptServer::certificate();
    SmtpSender sender(QStringLiteral("email"), s, &m_jobs);
    // Short enough to keep the test quick, and long enough for about 60 ticks of the 10 ms timer.
    sender.setTryTimeoutMs(600);

    // The send returns at once; a 10 ms timer keeps ticking while the
    // server says nothing, until the try gives up.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    std::optional<AlertChannel::Delivery> result;
    sender.trySend(message(), [&](const AlertChannel::Delivery& r) { result = r; });
    // Must stand directly after trySend(), before the event loop runs again: the report may not
    // come from inside the call.
    QVERIFY(!result.has_value());
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    // Ten of the roughly 60 possible ticks are enough, which leaves room for a slow machine. Had
    // the send blocked the thread, the count would have stayed near zero.
    QVERIFY(ticks >= 10);
    QVERIFY(!result->ok);
    QVERIFY2(result->reason.contains(QStringLiteral(u"超时")), qPrintable(result->reason));
}

// The whole mail went and the server's 250 came after the give-up time: the
// mail is in the mailbox, and the try says "unknown" so that it is not sent again.
void TestAlertSenders::mailAnsweredLateIsUnknown()
{
    ScriptServer server(QStringLiteral("smtp_server.py"),
                        {QStringLiteral("data250late"), ScriptServer::certificate(),
                         ScriptServer::key(), kUser, kPassword});
    QVERIFY2(server.start(), qPrintable(server.error()));
    SmtpSender::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.security = SmtpSender::Security::None;
    s.user = kUser;
    s.password = kPassword;
    s.from = QStringLiteral("alerts@example.test");
    s.to = {QStringLiteral("ops@example.test")};
    SmtpSender sender(QStringLiteral("email"), s, &m_jobs);
    // Has to stay below the time the script waits before its 250 in this mode; otherwise the send
    // would simply succeed.
    sender.setTryTimeoutMs(1000);
    const auto result = sendOnce(&sender);
    QVERIFY(result.has_value());
    QVERIFY(!result->ok);
    // Unknown is a third outcome next to sent and failed: ok is false as well, so code that looks
    // at ok alone would take this for a plain failure and send the mail twice.
    QVERIFY2(result->unknown, qPrintable(result->reason));
    QVERIFY2(result->reason.contains(QStringLiteral(u"可能已经送达")), qPrintable(result->reason));
    // The proof that the mail did arrive although the sender gave up waiting.
    QTRY_COMPARE(server.receivedWith(QStringLiteral("subject")).size(), 1);

    // A server that never greets: nothing went, so it is a plain failure.
    ScriptServer silent(QStringLiteral("smtp_server.py"),
                        {QStringLiteral("silent"), ScriptServer::certificate(), ScriptServer::key(),
                         kUser, kPassword});
    QVERIFY2(silent.start(), qPrintable(silent.error()));
    // The same settings with only the port changed, so the difference in outcome comes from how
    // far the conversation got.
    s.port = silent.port();
    SmtpSender unheard(QStringLiteral("email"), s, &m_jobs);
    unheard.setTryTimeoutMs(600);
    const auto none = sendOnce(&unheard);
    QVERIFY(none.has_value());
    QVERIFY(!none->ok);
    // No part of the mail left, so trying again cannot produce a second copy.
    QVERIFY(!none->unknown);
}

// Each row picks a kind of robot, the path that answers for it on the test server, and the
// credentials. An empty failure means that the message is accepted.
void TestAlertSenders::robots_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("failure");

    // The same text that robots() hands to the server script, so signatures made with it match;
    // the rows with a wrong secret use another one.
    const QString secret = QStringLiteral("SECtest-robot-secret");
    QTest::newRow("dingtalk signed") << "dingtalk"
                                     << "/dingtalk" << secret << ""
                                     << "";
    QTest::newRow("dingtalk wrong secret") << "dingtalk"
                                           << "/dingtalk"
                                           << "SECwrong"
                                           << ""
                                           << "errcode 310000 sign not match";
    QTest::newRow("feishu signed") << "feishu"
                                   << "/feishu" << secret << ""
                                   << "";
    QTest::newRow("feishu wrong secret") << "feishu"
                                         << "/feishu"
                                         << "wrong"
                                         << ""
                                         << "code 19021";
    QTest::newRow("wecom") << "wecom"
                           << "/wecom"
                           << ""
                           << ""
                           << "";
    // The extra header is a single setting, name and value together with a colon between them.
    QTest::newRow("webhook with its header") << "webhook"
                                             << "/webhook"
                                             << ""
                                             << "X-Token: " + secret << "";
    // Here the refusal is the HTTP status itself, while the robots above are refused by a code in
    // the answer, and the reason shows whichever applied.
    QTest::newRow("webhook without it") << "webhook"
                                        << "/webhook"
                                        << ""
                                        << ""
                                        << "HTTP 401";
    // No secret is set, so this row is about the answer alone: both the code and the server's
    // words must reach the reason.
    QTest::newRow("non-zero errcode shown") << "dingtalk"
                                            << "/refuse"
                                            << ""
                                            << ""
                                            << "errcode 300001 token is not exist";
}

void TestAlertSenders::robots()
{
    QFETCH(QString, platform);
    QFETCH(QString, path);
    QFETCH(QString, secret);
    QFETCH(QString, header);
    QFETCH(QString, failure);

    ScriptServer server(
        QStringLiteral("robot_server.py"),
        {ScriptServer::certificate(), ScriptServer::key(), QStringLiteral("SECtest-robot-secret")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    RobotSender::Settings s;
    // The pointer is used without a check, so the keys in the table must be ones that RobotKinds
    // knows.
    s.platform = RobotKinds::fromKey(platform)->id();
    s.url = QStringLiteral("https://127.0.0.1:%1%2?access_token=abc").arg(server.port()).arg(path);
    s.secret = secret;
    s.header = header;
    s.caFile = ScriptServer::certificate();
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    const auto result = sendOnce(&sender);
    QVERIFY(result.has_value());
    // Holds for refused rows as well: the request has to reach the server, so a failure cannot
    // come from a connection that was never made.
    QTRY_COMPARE(server.received().size(), 1);
    if (failure.isEmpty()) {
        QVERIFY2(result->ok, qPrintable(result->reason));
        const QString text = server.received().first().value(QStringLiteral("text")).toString();
        // Looks for the subject and the body inside the text instead of comparing the whole, since
        // each platform may lay out its message in its own way.
        QVERIFY(text.contains(kSubject));
        QVERIFY(text.contains(kBody));
    } else {
        QVERIFY(!result->ok);
        QVERIFY2(result->reason.contains(failure), qPrintable(result->reason));
    }
    // An empty text is contained in every string, so without this condition the rows that have no
    // secret would fail.
    if (!secret.isEmpty())
        QVERIFY(!result->reason.contains(secret));
}

// A robot behind a certificate the program refuses is told in the words a
// site's check has for the same certificate: one diagnosis, not two.
void TestAlertSenders::certificateReadsAsTheCheckReadsIt_data()
{
    // Tells certificateReadsAsTheCheckReadsIt() which server to start: two names select a
    // fixture's own certificate, and anything else is taken as a file in the temporary directory.
    QTest::addColumn<QString>("served"); // made by TestAuthority, or a fixture's own
    QTest::addColumn<QString>("words");
    QTest::newRow("intermediate left out")
        << "leaf.pem" << QStringLiteral(u"证书无效：缺少中间证书");
    QTest::newRow("self-signed") << "selfsigned" << QStringLiteral(u"证书无效：颁发者不受信任");
    QTest::newRow("expired") << "expired" << QStringLiteral(u"证书无效：已过期");
}

void TestAlertSenders::certificateReadsAsTheCheckReadsIt()
{
    QFETCH(QString, served);
    QFETCH(QString, words);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestAuthority::make(dir.path()));
    // The authority both sides are told to trust. It did not issue the self-signed certificate,
    // which is why that one counts as untrusted.
    QString authority = dir.filePath(QStringLiteral("ca.pem"));
    std::unique_ptr<HttpFixture> server;
    if (served == QLatin1String("selfsigned")) {
        server = std::make_unique<HttpFixture>(HttpFixture::Tls::SelfSigned);
    } else if (served == QLatin1String("expired")) {
        server = std::make_unique<HttpFixture>(HttpFixture::Tls::Expired);
        // The expired certificate is checked against its own issuer, so that the date is what is
        // wrong with it and not an unknown authority.
        authority = server->issuerPath();
    } else {
        // Serves the leaf certificate alone with its key, so the client has no intermediate to
        // link it to the authority.
        server = std::make_unique<HttpFixture>(dir.filePath(served),
                                               dir.filePath(QStringLiteral("leaf.key")));
    }
    RobotSender::Settings s;
    s.platform = RobotSender::Platform::DingTalk;
    s.url = server->url(QStringLiteral("/robot/send?access_token=abc"));
    s.caFile = authority;
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    const auto result = sendOnce(&sender);
    QVERIFY(result.has_value());
    QVERIFY(!result->ok);

    PageFetcher fetcher;
    fetcher.setRequestTimeoutMs(10000);
    FetchRequest request;
    // The path differs from the robot's, which does not matter: the certificate is refused during
    // the handshake, before any request is sent.
    request.url = server->url(QStringLiteral("/"));
    // Must be the same authority as the sender's, or the two could rightly reach different
    // diagnoses.
    request.caFile = authority;
    const FetchResult fetched = fetcher.fetchPage(request);
    QCOMPARE(fetched.failure, FetchFailure::Certificate);
    // Both texts are held against the same opening words; what follows them may differ between the
    // check and the sender.
    QVERIFY2(fetched.error.startsWith(words), qPrintable(fetched.error));
    QVERIFY2(result->reason.startsWith(words), qPrintable(result->reason));
}

void TestAlertSenders::plainHttpOnlyOnThisComputer()
{
    RobotSender::Settings s;
    s.platform = RobotSender::Platform::WeCom;
    s.url = QStringLiteral("http://qyapi.example.test/cgi-bin/webhook/send?key=1");
    RobotSender sender(QStringLiteral("robot1"), s, &m_jobs);
    const auto result = sendOnce(&sender);
    QVERIFY(result && !result->ok);
    QVERIFY(result->reason.contains(QStringLiteral("https://")));
}

// What counts as the token depends on the platform: a query value for two of them, the last path
// segment for feishu, and for a plain webhook the whole path and each query value. Host, port and
// query names stay visible, so a masked address can still be recognised.
void TestAlertSenders::webhookTokenMasked_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("masked");
    QTest::newRow("dingtalk: access_token in the query")
        << "dingtalk"
        << "https://oapi.example.test/robot/send?access_token=6c1f0d9e"
        << QStringLiteral(u"https://oapi.example.test/robot/send?access_token=••••");
    QTest::newRow("wecom: key in the query")
        << "wecom"
        << "https://qyapi.example.test/cgi-bin/webhook/send?key=693a91f6-7a1b"
        << QStringLiteral(u"https://qyapi.example.test/cgi-bin/webhook/send?key=••••");
    QTest::newRow("feishu: the hook's last segment")
        << "feishu"
        << "https://open.example.test/open-apis/bot/v2/hook/2f0a77c4-18"
        << QStringLiteral(u"https://open.example.test/open-apis/bot/v2/hook/••••");
    // The slash at the end is kept, and the segment before it is the one masked, not the empty one
    // after it.
    QTest::newRow("feishu: trailing slash")
        << "feishu"
        << "https://open.example.test/open-apis/bot/v2/hook/2f0a77c4-18/"
        << QStringLiteral(u"https://open.example.test/open-apis/bot/v2/hook/••••/");
    QTest::newRow("webhook: path and every query value")
        << "webhook"
        << "https://hooks.example.test:8443/notify/abc?token=xyz&team=7"
        << QStringLiteral(u"https://hooks.example.test:8443/••••?token=••••&team=••••");
    QTest::newRow("webhook: token in the path only")
        << "webhook"
        << "https://hooks.example.test/services/T0/B1/XYZ"
        << QStringLiteral(u"https://hooks.example.test/••••");
    // A path of just a slash holds nothing to hide, so the address stays as it is and hasToken()
    // must say no.
    QTest::newRow("webhook: nothing after the host") << "webhook"
                                                     << "https://hooks.example.test:8443/"
                                                     << "https://hooks.example.test:8443/";
    QTest::newRow("user and password before the host")
        << "webhook"
        << "https://ops:pw@hooks.example.test/"
        << QStringLiteral(u"https://••••@hooks.example.test/");
    QTest::newRow("loopback IPv6") << "wecom"
                                   << "https://[::1]:9000/wecom?key=k1"
                                   << QStringLiteral(u"https://[::1]:9000/wecom?key=••••");
    QTest::newRow("fragment") << "dingtalk"
                              << "https://oapi.example.test/robot/send#t0k"
                              << QStringLiteral(u"https://oapi.example.test/robot/send#••••");
    // Without a scheme and host there is no telling which part is harmless, so nothing of the text
    // is shown.
    QTest::newRow("not an address: all of it") << "wecom"
                                               << "key=693a91f6" << QStringLiteral(u"••••");
    QTest::newRow("empty") << "dingtalk"
                           << ""
                           << "";
}

void TestAlertSenders::webhookTokenMasked()
{
    QFETCH(QString, platform);
    QFETCH(QString, address);
    QFETCH(QString, masked);
    const RobotSender::Platform p = RobotKinds::fromKey(platform)->id();
    QCOMPARE(WebhookAddress::masked(p, address), masked);
    // Masking twice changes nothing: a file already masked is read as it is.
    QCOMPARE(WebhookAddress::masked(p, masked), masked);
    // The two functions have to agree: an address has a token exactly when masking changes it.
    QCOMPARE(WebhookAddress::hasToken(p, address), masked != address);
    // The stored whole address is used while the settings name it...
    QCOMPARE(WebhookAddress::resolve(p, masked, address), masked.isEmpty() ? masked : address);
    // ...and not once the settings name another.
    const QString other = QStringLiteral("https://other.example.test/x");
    // A new address typed into the settings must win over the stored one; otherwise alerts would
    // keep going to the old robot.
    QCOMPARE(WebhookAddress::resolve(RobotSender::Platform::DingTalk, other, address), other);
}

// The senders need an event loop but no display, so the test runs on a QCoreApplication. The
// include after it brings in the moc output, needed because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAlertSenders)
#include "tst_alertsenders.moc"
