// A site's own request: how sites.json keeps it (never a secret), how a
// file edited by hand is read, and the checks that ask as the site needs,
// against a loopback server that checks what it got.
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
// QFETCH takes values out of a QVariant by type, so the types used as test columns are made known
// to the meta-type system.
Q_DECLARE_METATYPE(SiteRequest)
Q_DECLARE_METATYPE(HttpRoute)
Q_DECLARE_METATYPE(CheckOutcome::Kind)

namespace {

// The secret values are recognisable texts, so the tests can search raw bytes for them: absent
// from the settings file, present in the requests that the server got.
const QString kToken = u"Bearer tok-7f3a9c"_s;
const QString kApiKey = u"key-51e0d2"_s;
const QString kProxyPassword = u"proxy-pw-93b1"_s;

// Sets only the four parts of a POST that the tests vary; redirects and proxy use keep their
// defaults.
SiteRequest post(const QString& body, const QString& type, const QList<SiteRequest::Header>& h)
{
    SiteRequest request;
    request.method = HttpMethod::Post;
    request.body = body;
    request.contentType = type;
    request.headers = h;
    return request;
}

// QJsonObject keeps its keys sorted and Compact adds no white space, so the result can be compared
// byte for byte. The expected texts must list their keys in alphabetical order.
QByteArray jsonText(const SiteRequest& request)
{
    return QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSiteRequest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<MonitorSession> m_w;

private slots:
    // Qt Test runs this before every test function and again for every data row, so no row sees
    // the sites, routes or secrets of the one before.
    void init();
    void cleanup();
    void keptWithoutItsSecrets_data();
    void keptWithoutItsSecrets();
    void readsWhatItCan_data();
    void readsWhatItCan();
    void validate_data();
    void validate();
    void checksAsTheSiteNeeds_data();
    void checksAsTheSiteNeeds();
    void tamperAndViewsAskTheSameWay();
};

void TestSiteRequest::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_http = std::make_unique<HttpFixture>();
    m_w = std::make_unique<MonitorSession>(m_folder->path());
    // Limits a request to five seconds, so a server that gives no answer fails the row instead of
    // holding up the run.
    m_w->fetcher()->setRequestTimeoutMs(5000);
}

// Runs after a failed test too. The order is the reverse of init(): the session goes first,
// because it was built on the folder's path and its requests go to the server.
void TestSiteRequest::cleanup()
{
    m_w.reset();
    m_http.reset();
    m_folder.reset();
}

void TestSiteRequest::keptWithoutItsSecrets_data()
{
    QTest::addColumn<SiteRequest>("request");
    QTest::addColumn<QByteArray>("json");

    // Values equal to the defaults are left out, so an untouched request is an empty object.
    QTest::newRow("default: nothing written") << SiteRequest() << QByteArray("{}");
    QTest::newRow("HEAD") << [] {
        SiteRequest r;
        r.method = HttpMethod::Head;
        return r;
    }() << QByteArray(R"({"method":"HEAD"})");
    // The secret header is written with its name and a flag but no value, while the plain one is
    // written with its value and no flag.
    QTest::newRow("POST with a secret header")
        << post(u"{\"q\":\"状态\"}"_s, u"application/json"_s,
                {{u"Authorization"_s, kToken, true}, {u"Accept-Language"_s, u"zh-CN"_s, false}})
        << QByteArray(R"({"body":"{\"q\":\"状态\"}","contentType":"application/json",)"
                      R"("headers":[{"name":"Authorization","secret":true},)"
                      R"({"name":"Accept-Language","value":"zh-CN"}],"method":"POST"})");
    QTest::newRow("redirects not followed, no proxy") << [] {
        SiteRequest r;
        r.followRedirects = false;
        r.proxyUse = SiteRequest::ProxyUse::None;
        return r;
    }() << QByteArray(R"({"followRedirects":false,"proxy":{"use":"none"}})");
    // Only the password is held back; host, port and user name are written in the clear.
    QTest::newRow("own SOCKS5 proxy with its password")
        <<
        [] {
            SiteRequest r;
            r.proxyUse = SiteRequest::ProxyUse::Own;
            r.ownProxy = {ProxyChoice::Kind::Socks5, u"10.8.0.1"_s, 1080, u"xiaoxue"_s,
                          kProxyPassword};
            return r;
        }()
        << QByteArray(R"({"proxy":{"host":"10.8.0.1","kind":"socks5","port":1080,)"
                      R"("use":"own","user":"xiaoxue"}})");
}

void TestSiteRequest::keptWithoutItsSecrets()
{
    QFETCH(SiteRequest, request);
    QFETCH(QByteArray, json);
    QCOMPARE(jsonText(request), json);
    // Reading back what was written gives the request minus its secrets, so no other part may be
    // lost on the way.
    QCOMPARE(SiteRequest::fromJson(request.toJson()), request.withoutSecrets());
    // What the file lacks comes back from the secrets, key by key.
    const SiteId site = 7;
    // The secrets are stored under keys made for a site, so the id given to withSecrets() has to
    // be the one they were taken with.
    QCOMPARE(request.withoutSecrets().withSecrets(site, request.secrets(site)), request);
    // The keys a request says it needs and the secrets it hands over must agree in number, or one
    // would be left behind unnoticed.
    QCOMPARE(request.secrets(site).keys().size(), request.secretKeys(site).size());
}

// A file edited by hand: what cannot be taken falls back to its default,
// and a value written beside a secret header is not taken as its secret.
void TestSiteRequest::readsWhatItCan_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<SiteRequest>("expected");

    // The request is an array where an object is expected, so the whole of it falls back to the
    // defaults.
    QTest::newRow("not an object") << QByteArray(R"({"request":[1,2]})") << SiteRequest();
    QTest::newRow("unknown method")
        << QByteArray(R"({"request":{"method":"PUT"}})") << SiteRequest();
    // The method is matched without regard to case. The body is dropped, since the expected HEAD
    // request has none.
    QTest::newRow("method in lower case, body of a GET dropped")
        << QByteArray(R"({"request":{"method":"head","body":"x"}})") << [] {
               SiteRequest r;
               r.method = HttpMethod::Head;
               return r;
           }();
    // The header stays, still marked secret, but with an empty value. The second entry has no name
    // and is left out altogether.
    QTest::newRow("a value beside a secret header")
        << QByteArray(R"({"request":{"headers":[{"name":"X-Api-Key","secret":true,)"
                      R"("value":"typed-in"},{"value":"no name"}]}})")
        << [] {
               SiteRequest r;
               r.headers = {{u"X-Api-Key"_s, QString(), true}};
               return r;
           }();
    QTest::newRow("unknown proxy use")
        << QByteArray(R"({"request":{"proxy":{"use":"x"}}})") << SiteRequest();
}

void TestSiteRequest::readsWhatItCan()
{
    QFETCH(QByteArray, json);
    QFETCH(SiteRequest, expected);
    // Goes through SiteSettings, as the request is one member of a site's settings; the test
    // thereby covers the lookup of the "request" key as well.
    const SiteSettings settings = SiteSettings::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(settings.request, expected);
}

void TestSiteRequest::validate_data()
{
    QTest::addColumn<SiteRequest>("request");
    QTest::addColumn<int>("error"); // ErrorKind, None when valid
    // The text the error must carry: the header name or value at fault, or nothing when no single
    // header is to blame.
    QTest::addColumn<QString>("part");

    const auto headers = [](const QList<SiteRequest::Header>& h) {
        SiteRequest r;
        r.headers = h;
        return r;
    };
    QTest::newRow("valid") << headers({{u"X-Api-Key"_s, u"v"_s, true}}) << int(ErrorKind::None)
                           << QString();
    QTest::newRow("name with a space")
        << headers({{u"X Api"_s, u"v"_s, false}}) << int(ErrorKind::BadForm) << u"X Api"_s;
    QTest::newRow("name with a colon")
        << headers({{u"Host:"_s, u"v"_s, false}}) << int(ErrorKind::BadForm) << u"Host:"_s;
    // A CR LF inside a value would end the header line in HTTP and make the rest, here X-B, a
    // header of its own.
    QTest::newRow("value with a line end")
        << headers({{u"X-A"_s, u"v\r\nX-B: 1"_s, false}}) << int(ErrorKind::BadForm) << u"X-A"_s;
    // A name of white space alone counts as empty. With no name to show, the error gives the value
    // instead.
    QTest::newRow("no name") << headers({{u" "_s, u"v"_s, false}}) << int(ErrorKind::Empty)
                             << u"v"_s;
    // Header names are compared without regard to case, so these two are the same secret. The
    // error names the second one, in its own spelling.
    QTest::newRow("one secret twice")
        << headers({{u"Cookie"_s, u"a"_s, true}, {u"cookie"_s, u"b"_s, true}})
        << int(ErrorKind::Other) << u"cookie"_s;
    // The port is filled in and the host left empty, so the missing host is what the error is
    // about.
    SiteRequest ownWithoutHost;
    ownWithoutHost.proxyUse = SiteRequest::ProxyUse::Own;
    ownWithoutHost.ownProxy.port = 8080;
    QTest::newRow("own proxy without a host")
        << ownWithoutHost << int(ErrorKind::BadAddress) << QString();
}

void TestSiteRequest::validate()
{
    QFETCH(SiteRequest, request);
    QFETCH(int, error);
    QFETCH(QString, part);
    const Result<void> valid = request.validate();
    // The kind None stands for a valid request, so ok() must be true in exactly those rows.
    QCOMPARE(valid.ok(), error == int(ErrorKind::None));
    // error() is looked at only after a failure, as a successful result has no error to give.
    if (!valid.ok()) {
        QCOMPARE(int(valid.error().kind), error);
        QCOMPARE(valid.error().text, part);
    }
}

// The check asks as the site's settings say, with the secrets the store
// holds in memory; the server answers 400 to anything else.
void TestSiteRequest::checksAsTheSiteNeeds_data()
{
    QTest::addColumn<SiteRequest>("request");
    // When false, the store is never given the secrets, as if they had not been read yet.
    QTest::addColumn<bool>("secretsKnown");
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<CheckOutcome::Kind>("expected");
    QTest::addColumn<QString>("statuses"); // the accepted ones; empty: the default

    HttpRoute api;
    api.body = R"({"status":"ok"})";
    api.wantMethod = "POST";
    api.wantBody = QByteArray(R"({"probe":1})");
    // The route wants both secret headers and the content type, so leaving out any one of them is
    // enough for a refusal.
    api.wantHeaders = {{"Content-Type", "application/json"},
                       {"Authorization", kToken.toUtf8()},
                       {"X-Api-Key", kApiKey.toUtf8()}};
    const SiteRequest apiRequest =
        post(uR"({"probe":1})"_s, u"application/json"_s,
             {{u"Authorization"_s, kToken, true}, {u"X-Api-Key"_s, kApiKey, true}});
    // The keyword includes its quotes and matches the "ok" in the body {"status":"ok"}.
    QTest::newRow("POST to an API behind a token")
        << apiRequest << true << api << u"\"ok\""_s << CheckOutcome::Kind::Success << QString();
    // The same request without its secret values gets the 400, which makes the check a fault.
    QTest::newRow("the token not read yet: the API refuses")
        << apiRequest << false << api << u"\"ok\""_s << CheckOutcome::Kind::Fault << QString();

    HttpRoute head;
    // The keyword is in this body, but an answer to HEAD carries no body. Success therefore has to
    // come from the status.
    head.body = "<html>首页</html>";
    head.wantMethod = "HEAD";
    SiteRequest headRequest;
    headRequest.method = HttpMethod::Head;
    QTest::newRow("HEAD: the status is the check, no page to look in")
        << headRequest << true << head << u"首页"_s << CheckOutcome::Kind::Success << QString();
    // Copies the HEAD route and changes the status alone, so 404 is the only thing that can turn
    // the result into a fault.
    HttpRoute gone = head;
    gone.status = 404;
    QTest::newRow("HEAD: an error status is still a fault")
        << headRequest << true << gone << u"首页"_s << CheckOutcome::Kind::Fault << QString();

    // The body does not contain the keyword the rows look for, so a success here cannot come from
    // the page.
    HttpRoute moved;
    moved.status = 302;
    moved.location = "/elsewhere";
    moved.body = "moved";
    SiteRequest noRedirects;
    noRedirects.followRedirects = false;
    QTest::newRow("redirect not followed: judged by its status")
        << noRedirects << true << moved << u"首页"_s << CheckOutcome::Kind::Success << QString();
    // Only 200 is accepted in this row, so the same 302 that passed in the row before is now a
    // fault.
    QTest::newRow("redirect not followed, its status not accepted")
        << noRedirects << true << moved << u"首页"_s << CheckOutcome::Kind::Fault << u"200"_s;
    // The default request follows the redirect to /elsewhere, for which no route is set, so the
    // keyword is not found there.
    QTest::newRow("redirect followed: the page it leads to")
        << SiteRequest() << true << moved << u"首页"_s << CheckOutcome::Kind::Fault << QString();
}

void TestSiteRequest::checksAsTheSiteNeeds()
{
    QFETCH(SiteRequest, request);
    QFETCH(bool, secretsKnown);
    QFETCH(HttpRoute, route);
    QFETCH(QString, keyword);
    QFETCH(CheckOutcome::Kind, expected);
    QFETCH(QString, statuses);
    m_http->setRoute(u"/api"_s, route);
    QVERIFY(m_w->sites()->load().ok());
    QVERIFY(m_w->sites()->addSite(u"接口"_s, m_http->url(u"/api"_s), keyword).ok());
    // Positions start at 1, so the one at count() is the last row, the site just added.
    const SiteRowRef row = m_w->table()->at(m_w->table()->count());
    SiteSettingsStore* store = m_w->sites()->settings();
    SiteSettings settings;
    // The settings go to the store without secrets; the secrets are handed over separately below,
    // under keys made from the row's id.
    settings.request = request.withoutSecrets();
    // An empty column leaves the default conditions alone; only a given list such as "200"
    // replaces them.
    if (!statuses.isEmpty())
        settings.conditions.statusCodes = StatusCodes::parse(statuses).value();
    // The settings have to be in place before the check starts, since the check takes its method,
    // headers and proxy from them.
    QVERIFY(store->setSettings(row->id, settings).ok());
    if (secretsKnown)
        store->setSecrets(request.secrets(row->id));
    MonitorWaits::check(m_w->check(), row);
    // On failure the message shows the reason the check recorded and the last body the server
    // received, which tells a wrong request from a wrong verdict.
    QVERIFY2(row->outcome.kind == expected,
             qPrintable(row->outcome.errorReason + QString::fromUtf8(m_http->lastBody(u"/api"_s))));
    // The && binds tighter than the ?:, so one hit is expected only for a 302 that is followed.
    // With redirects off, or with another status, the target must not be asked at all.
    QCOMPARE(m_http->hits(u"/elsewhere"_s), request.followRedirects && route.status == 302 ? 1 : 0);
    // Never in the file, whatever the check did.
    QVERIFY(store->save().ok());
    // Reads the raw file instead of asking the store, because the store holds the secrets in
    // memory and could not show what was written.
    QFile file(store->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(kToken.toUtf8()));
    QVERIFY(!bytes.contains(kApiKey.toUtf8()));
}

// The tamper check's snapshot and the search engines' views ask the same
// way as the check itself.
void TestSiteRequest::tamperAndViewsAskTheSameWay()
{
    HttpRoute page;
    // The page contains the keyword k, so the check can succeed, and the route demands the method,
    // the body and the secret header at once.
    page.body = "<p>k</p>";
    page.wantMethod = "POST";
    page.wantBody = QByteArray("a=1");
    page.wantHeaders = {{"X-Api-Key", kApiKey.toUtf8()}};
    m_http->setRoute(u"/live"_s, page);
    QVERIFY(m_w->sites()->load().ok());
    QVERIFY(m_w->sites()->addSite(u"站"_s, m_http->url(u"/live"_s), u"k"_s).ok());
    const SiteRowRef row = m_w->table()->at(m_w->table()->count());
    SiteSettingsStore* store = m_w->sites()->settings();
    SiteSettings settings;
    const SiteRequest request =
        post(u"a=1"_s, u"application/x-www-form-urlencoded"_s, {{u"X-Api-Key"_s, kApiKey, true}});
    settings.request = request.withoutSecrets();
    // Adds the two search views to the check, the spider and the visitor from a search.
    settings.tamper.searchEngineViews = true;
    QVERIFY(store->setSettings(row->id, settings).ok());
    store->setSecrets(request.secrets(row->id));

    // The order matters: the snapshot gives the tamper check something to compare with, arming
    // switches it on, and only then does the check run.
    MonitorWaits::snapshot(m_w->check(), row);
    m_w->table()->armTamper(row);
    MonitorWaits::check(m_w->check(), row);
    QCOMPARE(row->outcome.kind, CheckOutcome::Kind::Success);
    // The page did not change, so a request that went out wrongly, and got the refusal instead of
    // the page, would show up as a difference.
    QCOMPARE(row->tamper, TamperState::Clean);
    // The snapshot, the check, the spider and the visitor from a search.
    const QList<QByteArray> requests = m_http->requests(u"/live"_s);
    // One request for the snapshot and three for the check: the page itself and the two views. The
    // exact number also guards the loop, which would pass on an empty list.
    QCOMPARE(requests.size(), 4);
    // Each entry is the request as text, so the method is at its start and the header can be
    // searched for; the whole request is printed on failure.
    for (const QByteArray& r : requests) {
        QVERIFY2(r.startsWith("POST "), r.constData());
        QVERIFY2(r.contains("X-Api-Key: " + kApiKey.toUtf8()), r.constData());
    }
}

// A QCoreApplication is enough, as the session, the fetcher and the loopback server are used here
// without any window.
QTEST_GUILESS_MAIN(TestSiteRequest)
#include "tst_siterequest.moc"
