/*
 * Runs a site's domain from its host name to the warning that it is about to expire. The
 * registered name is cut from the host, a lookup asks a registry over RDAP or WHOIS for the date,
 * and a watch over the site table plans the lookups and announces dates and day marks as events,
 * which the metrics page also shows. Registries are played by loopback servers, and the time by a
 * clock that the test sets, so days and weeks pass without waiting. A watch acts on a moved clock
 * when the test calls its pump, and lookup results arrive through the event loop.
 */
#include "domain/DomainLookup.h"
#include "domain/DomainWatch.h"
#include "domain/ExpiryReading.h"
#include "domain/RdapBootstrap.h"
#include "domain/RegisteredDomain.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "metrics/SiteMetrics.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A WHOIS server on loopback: reads the question's line, records it, and
// answers as it is told (or never, or closes without a word).
class WhoisServer : public QObject
{
public:
    enum class Mode
    {
        // Paired with an empty answer, this mode closes the connection without a word.
        Answer,
        Silent,
    };
    explicit WhoisServer(QByteArray answer, Mode mode = Mode::Answer)
        : m_answer(std::move(answer)), m_mode(mode)
    {
        // A failed check here leaves just the constructor; the test that made the server is marked
        // failed but goes on.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The WhoisServer owns each accepted socket from here on and keeps it until it is
                // destroyed itself.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The question may come in pieces, so bytes are gathered until they end in CR
                    // LF. They are never cleared: two connections that ask for example.com leave
                    // "example.com\r\nexample.com\r\n", by which a test can count the questions.
                    m_question += socket->readAll();
                    if (!m_question.endsWith("\r\n") || m_mode == Mode::Silent)
                        return;
                    socket->write(m_answer);
                    // Closes once the written bytes are out. WHOIS has no length field, so the end
                    // of the connection is what ends the answer.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString address() const { return u"127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    QByteArray question() const { return m_question; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    Mode m_mode;
    QByteArray m_question;
};

// A port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. Once the server is closed, a connection to that
    // number is refused rather than left to time out.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Builds a registry's answer in which the expiration stands between two other dated events, so a
// reader that took the first or the last date would fail the tests.
QByteArray rdapDomain(const QString& name, const QString& expiration)
{
    return uR"({"objectClassName":"domain","ldhName":"%1","status":["active"],
"events":[{"eventAction":"registration","eventDate":"2015-03-01T12:00:00Z"},
{"eventAction":"expiration","eventDate":"%2"},
{"eventAction":"last update of RDAP database","eventDate":"2026-12-01T08:00:00Z"}]})"_s
        .arg(name, expiration)
        .toUtf8();
}

// The expiration time carries no zone, and a registration time in the same form comes before it.
// The reader has to pick the right label and supply the zone itself.
const QByteArray kCnnicAnswer = "Domain Name: example.cn\r\n"
                                "ROID: 20030310s10001s00012345-cn\r\n"
                                "Domain Status: ok\r\n"
                                "Registrant: 示例科技有限公司\r\n"
                                "Sponsoring Registrar: 示例注册商\r\n"
                                "Name Server: ns1.example.cn\r\n"
                                "Registration Time: 2003-03-10 19:04:08\r\n"
                                "Expiration Time: 2027-03-01 12:00:00\r\n"
                                "DNSSEC: unsigned\r\n";

// The labels are indented here, and three other dates surround the expiry date, one of them in the
// closing remark.
const QByteArray kComAnswer = "   Domain Name: EXAMPLE.COM\r\n"
                              "   Registry Domain ID: 2336799_DOMAIN_COM-VRSN\r\n"
                              "   Updated Date: 2026-08-14T07:01:38Z\r\n"
                              "   Creation Date: 1995-08-14T04:00:00Z\r\n"
                              "   Registry Expiry Date: 2027-03-01T12:00:00Z\r\n"
                              "   Registrar: Example Registrar\r\n"
                              ">>> Last update of whois database: 2026-12-01T08:00:00Z <<<\r\n";

// What the lookup ended with, once it ended; a second end fails the test.
std::shared_ptr<std::optional<Result<QDateTime>>> answerOf(DomainLookup* lookup)
{
    // Shared between the caller and the connected lambda, so the storage stays valid for a signal
    // that comes after the caller's copy is gone. The outer optional is empty until the lookup
    // ends; the Result inside then tells success from failure.
    auto answer = std::make_shared<std::optional<Result<QDateTime>>>();
    QObject::connect(lookup, &DomainLookup::finished, lookup,
                     [answer](const Result<QDateTime>& result) {
                         QVERIFY(!answer->has_value());
                         answer->emplace(result);
                     });
    return answer;
}

// Gives empty text for a success, so a check can pass it as its message whatever the result was.
QString errorOf(const Result<QDateTime>& result)
{
    return result.ok() ? QString() : result.error().text;
}

QDateTime utc(const QString& iso)
{
    // The text needs its own zone, such as a final Z: without one Qt reads it as local time, and
    // the result would depend on the machine.
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

// The time a test's clock shows; moved on by the test.
struct TestClock
{
    QDateTime now = QDateTime(QDate(2027, 1, 1), QTime(9, 0), Qt::UTC);
    DomainWatch::Clock clock()
    {
        // The lambda reads the member at each call, so setting now moves the time for a watch that
        // already holds the clock. It keeps a pointer to this object, which must therefore outlive
        // the watch and stay in place.
        return [this] { return now; };
    }
};

} // namespace

class DomainExpiryTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slots in the order declared here. One ending in _data fills a table, and
    // the slot of the same name then runs once for each row.
    void registeredDomain_data();
    void registeredDomain();
    void bootstrapList();
    void rdap_data();
    void rdap();
    void whois_data();
    void whois();
    void unknownTopLevelDomainIsNotAskedFor();
    void oneLookupPerDomainOnceADay();
    void failedLookupIsAskedAgainLater();
    void marksAcrossARestart();
    void servedOnMetrics();
};

void DomainExpiryTest::registeredDomain_data()
{
    QTest::addColumn<QString>("host");
    // An empty domain means that the host has no registered name to ask about.
    QTest::addColumn<QString>("domain");
    QTest::newRow("com") << u"www.example.com"_s << u"example.com"_s;
    QTest::newRow("bare") << u"example.com"_s << u"example.com"_s;
    QTest::newRow("deep") << u"a.b.c.example.org"_s << u"example.org"_s;
    QTest::newRow("upper case, root dot") << u"WWW.Example.COM."_s << u"example.com"_s;
    QTest::newRow("cn") << u"www.example.cn"_s << u"example.cn"_s;
    QTest::newRow("com.cn") << u"www.example.com.cn"_s << u"example.com.cn"_s;
    QTest::newRow("gov.cn") << u"xxx.gov.cn"_s << u"xxx.gov.cn"_s;
    QTest::newRow("gov.cn deep") << u"www.xxx.gov.cn"_s << u"xxx.gov.cn"_s;
    QTest::newRow("edu.cn") << u"jwc.pku.edu.cn"_s << u"pku.edu.cn"_s;
    QTest::newRow("province") << u"www.example.bj.cn"_s << u"example.bj.cn"_s;
    QTest::newRow("province gd") << u"news.school.gd.cn"_s << u"school.gd.cn"_s;
    // Two labels are enough here: abc.cn is an ordinary name, unlike bj.cn or gd.cn above.
    QTest::newRow("cn label not a zone") << u"www.abc.cn"_s << u"abc.cn"_s;
    // No label stands before the zone, so nothing is registered under it.
    QTest::newRow("zone itself") << u"gov.cn"_s << QString();
    QTest::newRow("zone with dot") << u"com.cn."_s << QString();
    QTest::newRow("top only") << u"com"_s << QString();
    QTest::newRow("localhost") << u"localhost"_s << QString();
    QTest::newRow("sub localhost") << u"site.localhost"_s << QString();
    // Cutting by labels alone would make "1.10" of this address.
    QTest::newRow("ipv4") << u"192.168.1.10"_s << QString();
    QTest::newRow("ipv6") << u"::1"_s << QString();
    QTest::newRow("ipv6 bracketed") << u"[2001:db8::1]"_s << QString();
    // The label before com is empty, so there is no name to return even though the host has a dot.
    QTest::newRow("empty label") << u"www..com"_s << QString();
    QTest::newRow("ace") << u"www.xn--fiqs8s.cn"_s << u"xn--fiqs8s.cn"_s;
}

void DomainExpiryTest::registeredDomain()
{
    QFETCH(QString, host);
    QFETCH(QString, domain);
    QCOMPARE(RegisteredDomain::of(host), domain);
}

void DomainExpiryTest::bootstrapList()
{
    // The shipped list: the registries of the common names, none for .cn,
    // whose registry answers WHOIS only.
    const RdapBootstrap list = RdapBootstrap::builtIn();
    for (const char* tld : {"com", "net", "org", "top", "xyz"})
        QVERIFY2(list.baseFor(QString::fromLatin1(tld)).startsWith(u"https://"_s), tld);
    QVERIFY(list.baseFor(u"cn"_s).isEmpty());
    // The source goes by the last label, cn, and not by the zone com.cn. With no RDAP base for it,
    // the WHOIS address is used.
    QCOMPARE(DomainSources(list).sourceFor(u"example.com.cn"_s).address, u"whois.cnnic.cn:43"_s);
    // A dns.json in the data folder takes the built-in list's place.
    TestFolder folder;
    QFile file(QDir(folder.path()).filePath(u"dns.json"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"version":"1.0","services":[[["cn"],["http://a.example/","https://rdap.example.cn/rdap"]]]})");
    // Closing writes out the buffered bytes; fromFile opens the file by name and would otherwise
    // find it incomplete.
    file.close();
    const Result<RdapBootstrap> read = RdapBootstrap::fromFile(file.fileName());
    QVERIFY(read.ok());
    // Three rules in one check: the https address is taken although an http one stands first, a
    // final slash is added, and the upper-case CN finds the entry for cn.
    QCOMPARE(read->baseFor(u"CN"_s), u"https://rdap.example.cn/rdap/"_s);
    // The file replaces the built-in list and is not merged with it, so com is unknown here.
    QVERIFY(read->baseFor(u"com"_s).isEmpty());
    QVERIFY(!RdapBootstrap::fromJson("{\"services\":").ok());
}

void DomainExpiryTest::rdap_data()
{
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<QDateTime>("expiry"); // invalid: the lookup fails
    // A part of the error text that must appear, not the whole of it; empty for the rows that
    // succeed.
    QTest::addColumn<QString>("error");
    HttpRoute found;
    found.body = rdapDomain(u"example.com"_s, u"2027-03-01T12:00:00Z"_s);
    found.headers = {{"Content-Type", "application/rdap+json"}};
    QTest::newRow("found") << found << utc(u"2027-03-01T12:00:00Z"_s) << QString();
    HttpRoute offset = found;
    // 20:00 at +08:00 is 12:00 UTC, the same moment as in the first row.
    offset.body = rdapDomain(u"example.com"_s, u"2027-03-01T20:00:00.000+08:00"_s);
    QTest::newRow("zone and milliseconds") << offset << utc(u"2027-03-01T12:00:00Z"_s) << QString();
    // The registration event is the sole date here and must not be taken for the expiry.
    HttpRoute noExpiry = found;
    noExpiry.body =
        R"({"objectClassName":"domain","ldhName":"example.com","events":[{"eventAction":"registration","eventDate":"2015-03-01T12:00:00Z"}]})";
    QTest::newRow("no expiration event") << noExpiry << QDateTime() << u"没有到期时间"_s;
    HttpRoute malformed = found;
    // Cut off inside a string, so this is not valid JSON and fails differently from a sound answer
    // without a date.
    malformed.body = R"({"objectClassName":"domain","events":[{"eventAction":"expir)";
    QTest::newRow("malformed") << malformed << QDateTime() << u"无法读取"_s;
    HttpRoute missing;
    missing.status = 404;
    missing.body = R"({"errorCode":404,"title":"Not Found"})";
    QTest::newRow("not found") << missing << QDateTime() << u"404"_s;
    HttpRoute silent;
    silent.hang = true;
    QTest::newRow("time-out") << silent << QDateTime() << u"超时"_s;
}

void DomainExpiryTest::rdap()
{
    QFETCH(HttpRoute, route);
    QFETCH(QDateTime, expiry);
    QFETCH(QString, error);
    HttpFixture server;
    // The source's base ends at /rdap/; the lookup has to append domain/ and the name to reach
    // this route.
    server.setRoute(u"/rdap/domain/example.com"_s, route);
    PageFetcher fetcher;
    DomainLookup lookup(&fetcher);
    const std::shared_ptr<std::optional<Result<QDateTime>>> found = answerOf(&lookup);
    lookup.start(u"example.com"_s, {DomainSources::Source::Kind::Rdap, server.url(u"/rdap/"_s)},
                 500ms);
    // The lookup's own limit is 500 ms. The 5 seconds leave it ample room, so the time-out row
    // ends by the lookup's error and not by this wait.
    QTRY_VERIFY_WITH_TIMEOUT(found->has_value(), 5000);
    const Result<QDateTime>& result = **found;
    // Holds for the failing rows too: a lookup asks once and leaves trying again to its caller.
    QCOMPARE(server.hits(u"/rdap/domain/example.com"_s), 1);
    if (expiry.isValid()) {
        QVERIFY2(result.ok(), qPrintable(errorOf(result)));
        QCOMPARE(result.value(), expiry);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(errorOf(result).contains(error), qPrintable(errorOf(result)));
    }
}

void DomainExpiryTest::whois_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("mode"); // WhoisServer::Mode; -1: no server at all
    QTest::addColumn<QDateTime>("expiry");
    QTest::addColumn<QString>("error");
    // CNNIC's times are Beijing time.
    QTest::newRow("cnnic") << u"example.cn"_s << kCnnicAnswer << int(WhoisServer::Mode::Answer)
                           << utc(u"2027-03-01T04:00:00Z"_s) << QString();
    QTest::newRow("com registry") << u"example.com"_s << kComAnswer
                                  << int(WhoisServer::Mode::Answer)
                                  << utc(u"2027-03-01T12:00:00Z"_s) << QString();
    // A complete answer without any date: the connection went well, so the error must speak of the
    // missing date.
    QTest::newRow("unknown format")
        << u"example.cn"_s << QByteArray("No matching record.\r\n")
        << int(WhoisServer::Mode::Answer) << QDateTime() << u"没有到期时间"_s;
    QTest::newRow("closed without a word")
        << u"example.cn"_s << QByteArray() << int(WhoisServer::Mode::Answer) << QDateTime()
        << u"没有回答"_s;
    QTest::newRow("refused") << u"example.cn"_s << QByteArray() << -1 << QDateTime()
                             << u"无法连接"_s;
    // The answer would be good but is never sent, so the error can come from the silence alone.
    QTest::newRow("time-out") << u"example.cn"_s << kCnnicAnswer << int(WhoisServer::Mode::Silent)
                              << QDateTime() << u"没有及时回答"_s;
}

void DomainExpiryTest::whois()
{
    QFETCH(QString, domain);
    QFETCH(QByteArray, answer);
    QFETCH(int, mode);
    QFETCH(QDateTime, expiry);
    QFETCH(QString, error);
    std::unique_ptr<WhoisServer> server;
    // Stays in use for the row without a server, where the connection must be refused.
    QString address = u"127.0.0.1:%1"_s.arg(closedPort());
    if (mode >= 0) {
        server = std::make_unique<WhoisServer>(answer, WhoisServer::Mode(mode));
        address = server->address();
    }
    PageFetcher fetcher;
    DomainLookup lookup(&fetcher);
    const std::shared_ptr<std::optional<Result<QDateTime>>> found = answerOf(&lookup);
    lookup.start(domain, {DomainSources::Source::Kind::Whois, address}, 500ms);
    QTRY_VERIFY_WITH_TIMEOUT(found->has_value(), 5000);
    const Result<QDateTime>& result = **found;
    // Checked in the silent row as well: the question must have gone out, as the bare domain and
    // CR LF, before the lookup gave up.
    if (server)
        QCOMPARE(server->question(), domain.toLatin1() + "\r\n");
    if (expiry.isValid()) {
        QVERIFY2(result.ok(), qPrintable(errorOf(result)));
        QCOMPARE(result.value(), expiry);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(errorOf(result).contains(error), qPrintable(errorOf(result)));
    }
}

void DomainExpiryTest::unknownTopLevelDomainIsNotAskedFor()
{
    SiteTable table;
    // The .zz name has a registered domain but no registry to ask. The two sites after it have no
    // registered domain at all.
    table.append(u"无名"_s, u"http://www.example.zz/"_s, u"ok"_s, 1);
    table.append(u"本机"_s, u"http://127.0.0.1/"_s, u"ok"_s, 2);
    table.append(u"测试"_s, u"http://site.localhost/"_s, u"ok"_s, 3);
    SiteEvents events;
    QSignalSpy known(&events, &SiteEvents::domainExpiryKnown);
    QSignalSpy warned(&events, &SiteEvents::domainExpiring);
    DomainWatch watch(&table, &events);
    QSignalSpy looked(&watch, &DomainWatch::lookupFinished);
    watch.setSpacing(0ms);
    watch.start();
    QVERIFY(!watch.isLookingUp());
    QVERIFY(!watch.nextLookupOf(u"example.zz"_s).isValid());
    // Runs the event loop for a while, so that a lookup or an event still on its way would be
    // counted below.
    QTest::qWait(50);
    QCOMPARE(looked.size(), 0);
    QCOMPARE(known.size(), 0);
    QCOMPARE(warned.size(), 0);
    // The site's own state is the checks' alone.
    QCOMPARE(table.at(1)->outcome.kind, CheckOutcome::Kind::None);
}

void DomainExpiryTest::oneLookupPerDomainOnceADay()
{
    HttpFixture server;
    const QString path = u"/rdap/domain/example.com"_s;
    HttpRoute route;
    route.body = rdapDomain(u"example.com"_s, u"2027-12-01T00:00:00Z"_s);
    server.setRoute(path, route);
    SiteTable table;
    table.append(u"主站"_s, u"http://www.example.com/"_s, u"ok"_s, 1);
    table.append(u"新闻"_s, u"https://news.example.com/a"_s, u"ok"_s, 2);
    // A third scheme under the same domain: the three sites must lead to one request but to three
    // announcements.
    table.append(u"邮件"_s, u"tcp://mail.example.com:25"_s, u""_s, 3);
    SiteEvents events;
    QSignalSpy known(&events, &SiteEvents::domainExpiryKnown);
    TestClock clock;
    DomainWatch watch(&table, &events);
    watch.setClock(clock.clock());
    watch.setSpacing(0ms);
    // Points .com at the loopback server in place of the built-in registry. This has to come
    // before start(), which begins the first lookup.
    watch.sources().setRdap(u"com"_s, server.url(u"/rdap/"_s));
    QSignalSpy looked(&watch, &DomainWatch::lookupFinished);
    watch.start();
    // wait() counts just the signals sent while it runs, so the lookup must end in the event loop
    // and not inside start() or pump().
    QVERIFY(looked.wait(5000));
    QTest::qWait(50);
    QCOMPARE(server.hits(path), 1);
    QCOMPARE(looked.at(0).at(1).toBool(), true);
    QCOMPARE(known.size(), 3);
    for (const QList<QVariant>& event : known) {
        const auto told = event.at(0).value<DomainExpiry>();
        QCOMPARE(told.domain, u"example.com"_s);
        QCOMPARE(told.expiry, utc(u"2027-12-01T00:00:00Z"_s));
    }
    // Not again within the day, once a day has passed.
    clock.now = clock.now.addSecs(23 * 3600);
    watch.pump();
    QTest::qWait(50);
    QCOMPARE(server.hits(path), 1);
    // 23 hours and one more make exactly 24 since the first lookup, and at that moment the next
    // one is already due.
    clock.now = clock.now.addSecs(3600);
    watch.pump();
    QVERIFY(looked.wait(5000));
    QCOMPARE(server.hits(path), 2);
    // A site added for a domain already known is told at once, without asking.
    known.clear();
    table.append(u"图书馆"_s, u"http://lib.example.com/"_s, u"ok"_s, 4);
    // The count is compared right after pump() with no event loop between, so the known date must
    // be announced within the call.
    watch.pump();
    QCOMPARE(known.size(), 1);
    QCOMPARE(known.at(0).at(0).value<DomainExpiry>().site, SiteId(4));
    QCOMPARE(server.hits(path), 2);
}

void DomainExpiryTest::failedLookupIsAskedAgainLater()
{
    HttpFixture server;
    const QString path = u"/rdap/domain/example.com"_s;
    HttpRoute broken;
    broken.status = 503;
    server.setRoute(path, broken);
    SiteTable table;
    table.append(u"主站"_s, u"http://www.example.com/"_s, u"ok"_s, 1);
    SiteEvents events;
    QSignalSpy known(&events, &SiteEvents::domainExpiryKnown);
    TestClock clock;
    DomainWatch watch(&table, &events);
    watch.setClock(clock.clock());
    watch.setSpacing(0ms);
    watch.sources().setRdap(u"com"_s, server.url(u"/rdap/"_s));
    QSignalSpy looked(&watch, &DomainWatch::lookupFinished);
    watch.start();
    QVERIFY(looked.wait(5000));
    QCOMPARE(looked.at(0).at(1).toBool(), false);
    // The clock stands still between the test's steps, so this is also the moment at which the
    // lookup failed.
    const QDateTime first = clock.now;
    // Pauses that grow: 10 minutes, then 20, ...
    QCOMPARE(watch.nextLookupOf(u"example.com"_s), first.addSecs(600));
    // One second before the pause is over nothing may be sent; at 600 seconds exactly the request
    // goes out.
    clock.now = first.addSecs(599);
    watch.pump();
    QTest::qWait(50);
    QCOMPARE(server.hits(path), 1);
    clock.now = first.addSecs(600);
    watch.pump();
    QVERIFY(looked.wait(5000));
    QCOMPARE(server.hits(path), 2);
    QCOMPARE(watch.nextLookupOf(u"example.com"_s), clock.now.addSecs(1200));
    // ... never more than a day.
    for (int i = 0; i < 12; ++i) {
        // Jumps to each planned time and fails again. If the pause goes on doubling from 1200
        // seconds, the seventh round would reach 153600 and is held at 86400, so twelve rounds are
        // enough to stay at the limit.
        clock.now = watch.nextLookupOf(u"example.com"_s);
        watch.pump();
        QVERIFY(looked.wait(5000));
    }
    QCOMPARE(watch.nextLookupOf(u"example.com"_s), clock.now.addSecs(24 * 3600));
    // Fourteen failures so far, and none of them has announced a date.
    QCOMPARE(known.size(), 0);
    // A registry that answers again is heard at the next try.
    HttpRoute fine;
    fine.body = rdapDomain(u"example.com"_s, u"2027-12-01T00:00:00Z"_s);
    server.setRoute(path, fine);
    clock.now = watch.nextLookupOf(u"example.com"_s);
    watch.pump();
    QVERIFY(looked.wait(5000));
    QCOMPARE(known.size(), 1);
    QCOMPARE(watch.nextLookupOf(u"example.com"_s), clock.now.addSecs(24 * 3600));
}

void DomainExpiryTest::marksAcrossARestart()
{
    TestFolder folder;
    const QString ini = QDir(folder.path()).filePath(u"duvidar.ini"_s);
    WhoisServer registry(kComAnswer); // expires 2027-03-01T12:00:00Z
    SiteTable table;
    table.append(u"主站"_s, u"http://www.example.com/"_s, u"ok"_s, 5);
    SiteEvents events;
    QSignalSpy known(&events, &SiteEvents::domainExpiryKnown);
    QSignalSpy warned(&events, &SiteEvents::domainExpiring);
    TestClock clock;
    clock.now = QDateTime(QDate(2027, 1, 1), QTime(9, 0), Qt::UTC); // 59 days left
    {
        // The block ends the QSettings object, whose destructor writes the file, before the watch
        // is given its path.
        QSettings settings(ini, QSettings::IniFormat);
        // The key names a WHOIS server for .com, which then comes before the built-in RDAP
        // address; the question recorded below proves it.
        settings.setValue(u"Domain/whois.com"_s, registry.address());
    }
    auto watch = std::make_unique<DomainWatch>(&table, &events);
    watch->setClock(clock.clock());
    watch->setSpacing(0ms);
    // Set before start(), since the registry's address and any remembered state come from this
    // file.
    watch->setSettingsFile(ini);
    QSignalSpy looked(watch.get(), &DomainWatch::lookupFinished);
    watch->start();
    QVERIFY(looked.wait(5000));
    QCOMPARE(registry.question(), QByteArray("example.com\r\n"));
    // 59 days are left, which is more than the mark of 30, so the date becomes known without a
    // warning.
    QCOMPARE(warned.size(), 0);
    // 30 days left on the calendar: the mark of 30, once.
    clock.now = QDateTime(QDate(2027, 1, 30), QTime(23, 0), Qt::UTC);
    watch->pump(); // a day has passed: it asks again, too
    // The second call must neither warn again nor start another lookup while the first is under
    // way.
    watch->pump();
    // Checked before the new answer is in: the warning rests on the date already known. From 30
    // January to 1 March is 30 calendar days in UTC, though less than 30 times 24 hours.
    QCOMPARE(warned.size(), 1);
    QVERIFY(looked.wait(5000));
    QCOMPARE(registry.question(), QByteArray("example.com\r\nexample.com\r\n"));
    // The fresh answer brings the same date, and that must not set the mark off again.
    QCOMPARE(warned.size(), 1);
    auto warning = warned.at(0).at(0).value<DomainExpiring>();
    QCOMPARE(warning.site, SiteId(5));
    QCOMPARE(warning.mark, 30);
    QCOMPARE(warning.daysLeft, 30);
    QCOMPARE(warning.domain, u"example.com"_s);
    QCOMPARE(warning.expiry, utc(u"2027-03-01T12:00:00Z"_s));

    // A restart tells the date it knew at once, does not ask before the day
    // is over and does not tell the mark of 30 again.
    watch.reset();
    known.clear();
    // The clock and the ini file are the same, so whatever this watch knows before it asks can
    // come from the file alone. The spy on lookupFinished belonged to the old watch, so what
    // follows looks at isLookingUp() and at the registry.
    watch = std::make_unique<DomainWatch>(&table, &events);
    watch->setClock(clock.clock());
    watch->setSpacing(0ms);
    watch->setSettingsFile(ini);
    watch->start();
    // Announced inside start() itself, as no event loop has run since.
    QCOMPARE(known.size(), 1);
    QCOMPARE(known.at(0).at(0).value<DomainExpiry>().expiry, utc(u"2027-03-01T12:00:00Z"_s));
    QVERIFY(!watch->isLookingUp());
    QCOMPARE(warned.size(), 1);
    QTest::qWait(50);
    QCOMPARE(registry.question(), QByteArray("example.com\r\nexample.com\r\n"));
    // Passing several marks at once (a program that was off) tells the nearest.
    clock.now = QDateTime(QDate(2027, 2, 24), QTime(9, 0), Qt::UTC); // 5 days left
    watch->pump();
    QCOMPARE(warned.size(), 2);
    // With 5 days left the mark of 7 is the closest one passed, and it alone is told: the count
    // rises from 1 to 2.
    QCOMPARE(warned.at(1).at(0).value<DomainExpiring>().mark, 7);
    watch->pump();
    QCOMPARE(warned.size(), 2);
}

void DomainExpiryTest::servedOnMetrics()
{
    SiteTable table;
    table.append(u"主站"_s, u"http://www.example.com/"_s, u"ok"_s, 8);
    SiteEvents events;
    // Made before the event is sent, because the page learns the date from that signal.
    SiteMetrics metrics(&table, &events);
    emit events.domainExpiryKnown(
        DomainExpiry{8, u"example.com"_s, utc(u"2027-03-01T12:00:00Z"_s), {}});
    const QByteArray page = metrics.page();
    QVERIFY2(page.contains("# TYPE duvidar_domain_expiry_timestamp_seconds gauge\n"), page);
    // The date in Unix seconds: 20878 days since 1970 times 86400, plus 43200 for 12:00, make
    // 1803902400.
    QVERIFY2(page.contains("duvidar_domain_expiry_timestamp_seconds{site_id=\"8\",name=\"主站\","
                           "address=\"http://www.example.com/\"} 1803902400\n"),
             page);
    // A site no longer in a domain with a date loses its line.
    emit events.domainExpiryKnown(DomainExpiry{8, QString(), {}, {}});
    // The brace in the searched text limits the check to lines with a value; the TYPE line may
    // stay.
    QVERIFY(!metrics.page().contains("duvidar_domain_expiry_timestamp_seconds{"));
}

// Runs the tests under a QCoreApplication, which gives the sockets, timers and waits above their
// event loop without needing a display.
QTEST_GUILESS_MAIN(DomainExpiryTest)
#include "tst_domainexpiry.moc"
