/*
 * Fetches a page through real HTTP and SOCKS5 proxies that the test starts itself, and checks the
 * page, the error text and the hits counted at the site. initTestCase sets up a plain and a TLS
 * site and four proxies, two of them with an account. The data-driven tests pick a proxy by name,
 * build a ProxyChoice for it and pass that to fetch(), which makes a new PageFetcher each time.
 * Sites and proxies last for the whole run, so hits are compared with the count before a request.
 * The ini file and the environment variables are shared too, and are cleared around each row.
 */
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "support/EventWait.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// Needed to use these types as test data columns: QtTest keeps the values of addColumn and QFETCH
// by metatype.
Q_DECLARE_METATYPE(ProxyChoice)
Q_DECLARE_METATYPE(FetchFailure)

namespace {

// A port no one listens on right now.
int freePort()
{
    // Port 0 lets the system choose a free port. The destructor closes the listener on return, so
    // the caller gets a number that was just in use here and is bound no longer.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// One proxy of Debian's, run by the test on a loopback port of its own with
// a configuration in the test's folder, never the package's own service.
class ProxyProcess
{
public:
    // Picks the program and also how it is set up: tinyproxy reads a configuration file,
    // microsocks takes everything as arguments.
    enum class Kind
    {
        Http,  // tinyproxy
        Socks, // microsocks
    };

    // `user` empty: no authentication.
    ProxyProcess(Kind kind, const QString& folder, const QString& user = {},
                 const QString& password = {})
    {
        // Chosen first, as the configuration, its file name and the arguments all contain it. The
        // port in the file name keeps the two tinyproxy instances apart, since they share one
        // folder.
        m_port = freePort();
        QString program;
        QStringList arguments;
        if (kind == Kind::Http) {
            program = QStringLiteral("tinyproxy");
            const QString config = folder + QStringLiteral("/tinyproxy-%1.conf").arg(m_port);
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return;
            // Only loopback clients are let in. With user "xian" and password "pa55" the text ends
            // in the line "BasicAuth xian pa55"; without a user that line is left out and no
            // password is asked for.
            QByteArray text = "Port " + QByteArray::number(m_port) +
                              "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                              "LogLevel Critical\nMaxClients 20\n";
            if (!user.isEmpty())
                text += "BasicAuth " + user.toUtf8() + ' ' + password.toUtf8() + '\n';
            file.write(text);
            // Closing writes out what is still buffered; the program started below must find the
            // whole text.
            file.close();
            // -d keeps tinyproxy in the foreground. As a daemon it would leave the process that
            // m_process holds, and the destructor could not stop it.
            arguments = {QStringLiteral("-d"), QStringLiteral("-c"), config};
        } else {
            program = QStringLiteral("microsocks");
            arguments = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(m_port)};
            if (!user.isEmpty())
                arguments << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
        }
        // Installed with the test packages: a missing one is a failure, not a skip.
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            // A constructor has no result to return, so the reason is kept here and initTestCase
            // turns it into a failure.
            m_problem =
                program + QStringLiteral(" is not installed (scripts/setup.sh installs it)");
            return;
        }
        // Brings stderr into readAll() as well, so that a complaint of the program ends up in the
        // message below.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, arguments);
        // Tells only that the program was launched. Whether it accepts connections yet is found
        // out by the loop below.
        if (!m_process.waitForStarted(5000)) {
            m_problem = program + QStringLiteral(" did not start: ") + m_process.errorString();
            return;
        }
        // Ready once it takes a connection.
        QElapsedTimer waited;
        waited.start();
        // Tries for up to 10 s: each attempt may take 200 ms, with 20 ms between two of them. The
        // first connection made ends the constructor with m_problem still empty, which is what
        // callers take for success.
        while (waited.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (probe.waitForConnected(200))
                return;
            // A program that has ended will not listen later, for instance when it rejects its
            // arguments; no need to wait out the 10 s.
            if (m_process.state() != QProcess::Running)
                break;
            waitHandlingEvents(20);
        }
        // Reached in both cases, after the time has run out and after an early exit; the output of
        // the program tells which it was.
        m_problem = program + QStringLiteral(" does not listen: ") +
                    QString::fromLocal8Bit(m_process.readAll());
    }
    // Asks the program to end, and kills it if it is still there after 3 s. The last wait collects
    // the killed process, so that QProcess is not destroyed while its program runs. If the program
    // never started, there is nothing to stop and the waits return at once.
    ~ProxyProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    int port() const { return m_port; }
    // Why the proxy is not there to use; empty once it listens.
    const QString& problem() const { return m_problem; }

private:
    QProcess m_process;
    int m_port = 0;
    // Set on the ways out of the constructor that report a failure; read through problem().
    QString m_problem;
};

// Describes a proxy on the loopback address, where ProxyProcess listens. The kind is given apart
// from the port: nothing here checks that the program on that port speaks that protocol.
ProxyChoice proxy(ProxyChoice::Kind kind, int port, const QString& user = {},
                  const QString& password = {})
{
    ProxyChoice choice;
    choice.kind = kind;
    choice.host = QStringLiteral("127.0.0.1");
    choice.port = port;
    choice.user = user;
    choice.password = password;
    return choice;
}

} // namespace

// The fixtures are made once in initTestCase and used by each test after it; no test may stop or
// reconfigure them, as later rows rely on them.
class Test_proxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> m_http;
    // Has a self-signed certificate, which fetch() makes known to the fetcher through
    // issuerPath().
    std::unique_ptr<HttpFixture> m_https;
    TestFolder m_folder;
    std::unique_ptr<ProxyProcess> m_tinyproxy;
    std::unique_ptr<ProxyProcess> m_tinyproxyAuth;
    std::unique_ptr<ProxyProcess> m_microsocks;
    std::unique_ptr<ProxyProcess> m_microsocksAuth;

    // Sets the proxy at two levels: `choice` goes into the request, `fetcherOwn` into the fetcher.
    // With std::nullopt the request names no proxy, which is not the same as naming
    // ProxyChoice::Kind::None. The fetcher is new for each call, so settings of one row do not
    // carry over to the next.
    FetchResult fetch(const QString& url, const std::optional<ProxyChoice>& choice,
                      const ProxyChoice& fetcherOwn = {})
    {
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        inet.setProxy(fetcherOwn);
        // Lets the self-signed site pass the certificate check, so that an https row fails for its
        // proxy or not at all. It is set for plain fetches too, where it has no part.
        inet.setCaFile(m_https->issuerPath());
        FetchRequest request;
        request.url = url;
        request.proxy = choice;
        return inet.fetchPage(request);
    }

    // Turns the name in a data row into a port. Rows are built from names because a port is known
    // only once its proxy has been made.
    int port(const QString& which) const
    {
        if (which == QLatin1StringView("tinyproxy"))
            return m_tinyproxy->port();
        if (which == QLatin1StringView("tinyproxy+auth"))
            return m_tinyproxyAuth->port();
        if (which == QLatin1StringView("microsocks"))
            return m_microsocks->port();
        if (which == QLatin1StringView("microsocks+auth"))
            return m_microsocksAuth->port();
        // Any other name ends here too, not only "nothing": a misspelt one shows up as a refused
        // connection, not as an error of this method.
        return freePort(); // nothing listening
    }

private slots:
    void initTestCase()
    {
        m_http = std::make_unique<HttpFixture>();
        m_https = std::make_unique<HttpFixture>(HttpFixture::Tls::SelfSigned);
        HttpRoute page;
        // Both sites serve the same text, so one expected value does for plain and secure rows.
        // The non-ASCII text also shows that the bytes come through the proxy undamaged.
        page.body = "经代理取得的网页";
        m_http->setRoute(QStringLiteral("/page"), page);
        m_https->setRoute(QStringLiteral("/page"), page);
        const QString folder = m_folder.path();
        using Kind = ProxyProcess::Kind;
        m_tinyproxy = std::make_unique<ProxyProcess>(Kind::Http, folder);
        // The account is the same for both password proxies; the rows in throughTheProxy_data
        // repeat it as "xian" and "pa55", and must be changed along with it.
        m_tinyproxyAuth = std::make_unique<ProxyProcess>(Kind::Http, folder, QStringLiteral("xian"),
                                                         QStringLiteral("pa55"));
        m_microsocks = std::make_unique<ProxyProcess>(Kind::Socks, folder);
        m_microsocksAuth = std::make_unique<ProxyProcess>(
            Kind::Socks, folder, QStringLiteral("xian"), QStringLiteral("pa55"));
        // Checked after all four were tried. A failure here makes QtTest leave out the test
        // functions, so they never run against a proxy that is not there.
        for (const ProxyProcess* p :
             {m_tinyproxy.get(), m_tinyproxyAuth.get(), m_microsocks.get(), m_microsocksAuth.get()})
            QVERIFY2(p->problem().isEmpty(), qPrintable(p->problem()));
    }
    void cleanupTestCase()
    {
        // Each reset runs ~ProxyProcess and may wait twice for 3 s if the program does not end
        // when asked.
        m_tinyproxy.reset();
        m_tinyproxyAuth.reset();
        m_microsocks.reset();
        m_microsocksAuth.reset();
    }

    // Every way through a proxy, and every way it fails with the reason the
    // operator reads in the status tip.
    void throughTheProxy_data()
    {
        // `which` names the process to connect to, `kind` the protocol to speak with it. The kind
        // travels as an int and is cast back in the test.
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("reason"); // empty: the page comes
        QTest::addColumn<FetchFailure>("failure");

        const int http = int(ProxyChoice::Kind::Http);
        const int socks = int(ProxyChoice::Kind::Socks5);
        const QString none;
        const auto ok = FetchFailure::None;
        // Gives 19 rows: nine for the plain site and ten for the secure one, which has the wrong
        // password at the HTTP proxy in addition.
        for (const bool secure : {false, true}) {
            const char* s = secure ? "https, " : "http, ";
            // Puts "http, " or "https, " before the name, as both passes use the same names and a
            // failing row must be told from its twin. newRow copies the name, so the temporary
            // string may go.
            const auto row = [s](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QLatin1StringView(s) + QLatin1StringView(name)));
            };
            row("HTTP proxy") << "tinyproxy" << http << none << none << secure << none << ok;
            row("HTTP proxy with its password") << "tinyproxy+auth" << http << "xian"
                                                << "pa55" << secure << none << ok;
            // A proxy that asks for an account is a failure of kind Other; Refused is kept for a
            // connection that was not accepted, as in the "not listening" rows.
            row("HTTP proxy wants a password") << "tinyproxy+auth" << http << none << none << secure
                                               << u"代理需要认证"_qs << FetchFailure::Other;
            // tinyproxy answers a plain request with a wrong password 401, as
            // a site would, where other proxies answer 407 again; a tunnel's
            // answer is the proxy's whatever it is.
            if (secure)
                row("HTTP proxy, wrong password")
                    << "tinyproxy+auth" << http << "xian"
                    << "wrong" << secure << u"代理拒绝了用户名或密码"_qs << FetchFailure::Other;
            row("HTTP proxy not listening") << "nothing" << http << none << none << secure
                                            << u"代理服务器拒绝连接"_qs << FetchFailure::Refused;
            row("SOCKS5 proxy") << "microsocks" << socks << none << none << secure << none << ok;
            row("SOCKS5 proxy with its password") << "microsocks+auth" << socks << "xian"
                                                  << "pa55" << secure << none << ok;
            row("SOCKS5 proxy wants a password")
                << "microsocks+auth" << socks << none << none << secure << u"代理需要认证"_qs
                << FetchFailure::Other;
            row("SOCKS5 proxy, wrong password")
                << "microsocks+auth" << socks << "xian"
                << "wrong" << secure << u"代理拒绝了用户名或密码"_qs << FetchFailure::Other;
            row("SOCKS5 proxy not listening") << "nothing" << socks << none << none << secure
                                              << u"代理服务器拒绝连接"_qs << FetchFailure::Refused;
        }
    }
    void throughTheProxy()
    {
        QFETCH(QString, which);
        QFETCH(int, kind);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, secure);
        QFETCH(QString, reason);
        QFETCH(FetchFailure, failure);
        HttpFixture& server = secure ? *m_https : *m_http;
        // The site is shared by all rows, so its counter does not start at zero here.
        const int before = server.hits(QStringLiteral("/page"));
        const FetchResult result =
            fetch(server.url(QStringLiteral("/page")),
                  proxy(ProxyChoice::Kind(kind), port(which), user, password));
        // The empty reason marks the rows that must succeed; `failure` is then not looked at.
        if (reason.isEmpty()) {
            QVERIFY2(result.ok, qPrintable(result.error));
            QCOMPARE(result.page.text(), u"经代理取得的网页"_qs);
            // tinyproxy says so on a plain request; a tunnel carries the bytes as they are.
            if (kind == int(ProxyChoice::Kind::Http) && !secure)
                QVERIFY(server.lastRequest(QStringLiteral("/page")).contains("tinyproxy"));
            // One fetch means one request at the site, with no silent second try.
            QCOMPARE(server.hits(QStringLiteral("/page")), before + 1);
        } else {
            QVERIFY(!result.ok);
            // Only the beginning is compared; the message may go on with details after the reason.
            QVERIFY2(result.error.startsWith(reason), qPrintable(result.error));
            QCOMPARE(result.failure, failure);
            // The proxy's status is not the site's.
            QCOMPARE(result.httpStatus, 0L);
            // An unchanged count shows that a failing proxy is not passed over by going straight
            // to the site, which would succeed here since the site is up.
            QCOMPARE(server.hits(QStringLiteral("/page")), before);
        }
    }

    // What the proxy could not reach is told as the proxy's account.
    void proxyCannotReachTheSite_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("SOCKS5") << int(ProxyChoice::Kind::Socks5);
        QTest::newRow("HTTP, tunnel") << int(ProxyChoice::Kind::Http);
    }
    void proxyCannotReachTheSite()
    {
        QFETCH(int, kind);
        const ProxyChoice::Kind k = ProxyChoice::Kind(kind);
        // Uses the proxies without an account, so that the one thing that can fail is their way to
        // the site.
        const int proxyPort =
            k == ProxyChoice::Kind::Http ? m_tinyproxy->port() : m_microsocks->port();
        // The proxy is there but nothing listens at the site's port. The https address makes the
        // HTTP proxy open a tunnel, and its refusal of the tunnel is what the fetcher has to
        // explain.
        const FetchResult result =
            fetch(QStringLiteral("https://127.0.0.1:%1/").arg(freePort()), proxy(k, proxyPort));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(u"代理无法连接到网站"_qs), qPrintable(result.error));
        // The same kind of failure as for a proxy that does not listen; only the text says which
        // of the two connections was refused.
        QCOMPARE(result.failure, FetchFailure::Refused);
    }

    // The program's proxy in duvidar.ini's [Proxy], without its password;
    // what cannot be read is the environment's, as no file is.
    void programProxyKept_data()
    {
        // A row is either a ProxyChoice saved by writeProxy or, with `written` filled, raw file
        // content; `proxy` is then ignored. `read` is what must come back in both cases.
        QTest::addColumn<ProxyChoice>("proxy");
        QTest::addColumn<QByteArray>("written"); // by hand, instead of writeProxy
        QTest::addColumn<ProxyChoice>("read");

        const ProxyChoice county = {ProxyChoice::Kind::Http, u"10.1.2.3"_qs, 3128, u"xuexiao"_qs,
                                    u"s3cret-pw"_qs};
        // Kind, host, port and user must come back as saved; the password is the one field
        // expected to be lost.
        ProxyChoice countyRead = county;
        countyRead.password.clear();
        ProxyChoice none;
        none.kind = ProxyChoice::Kind::None;
        const ProxyChoice socks = {ProxyChoice::Kind::Socks5, u"proxy.county.gov.cn"_qs, 1080,
                                   QString(), QString()};
        QTest::newRow("HTTP with a user") << county << QByteArray() << countyRead;
        QTest::newRow("none") << none << QByteArray() << none;
        QTest::newRow("SOCKS5") << socks << QByteArray() << socks;
        QTest::newRow("the environment's")
            << FetchSettings::systemProxy() << QByteArray() << FetchSettings::systemProxy();
        // The file exists and can be read but has no [Proxy] section, which must count the same as
        // no choice made.
        QTest::newRow("no file's section")
            << ProxyChoice() << QByteArray("[Fetch]\ncaFile=\n") << FetchSettings::systemProxy();
        // One unknown value drops the whole section: host=h must not survive next to a fallback
        // kind.
        QTest::newRow("unknown kind") << ProxyChoice() << QByteArray("[Proxy]\nkind=ftp\nhost=h\n")
                                      << FetchSettings::systemProxy();
    }
    void programProxyKept()
    {
        QFETCH(ProxyChoice, proxy);
        QFETCH(QByteArray, written);
        QFETCH(ProxyChoice, read);
        const QString ini = m_folder.path() + QStringLiteral("/duvidar.ini");
        // All rows use the same path; what an earlier row left could otherwise be read as the
        // result of this one.
        QFile::remove(ini);
        if (written.isEmpty()) {
            QVERIFY(FetchSettings::writeProxy(ini, proxy).ok());
        } else {
            // The inner scope matters: the destructor closes the file and so writes it out before
            // read() opens it.
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(written);
        }
        QCOMPARE(FetchSettings::read(ini).proxy, read);
        // Looks at the raw bytes, because read() returning no password would not prove that none
        // is on the disk. Only the "HTTP with a user" row has this password to leak.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret-pw"));
    }

    // "系统代理" is the environment's http_proxy and no_proxy; "不使用代理"
    // goes straight to the site whatever the environment says; a request
    // that names none takes the fetcher's.
    void environmentAndTheFetchersOwn_data()
    {
        QTest::addColumn<QString>("httpProxy"); // "tinyproxy", "nothing" or empty
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<int>("requestKind"); // -1: the request names none
        QTest::addColumn<int>("fetcherKind");
        QTest::addColumn<bool>("viaProxy");
        QTest::addColumn<bool>("comes");

        const int system = int(ProxyChoice::Kind::System);
        const int none = int(ProxyChoice::Kind::None);
        const int http = int(ProxyChoice::Kind::Http);
        QTest::newRow("system: the environment's proxy") << "tinyproxy"
                                                         << "" << system << none << true << true;
        // The proxy named by http_proxy does not listen, so the page can come only if no_proxy was
        // obeyed.
        QTest::newRow("system: the environment's exceptions")
            << "nothing"
            << "127.0.0.1" << system << none << false << true;
        // Here too a dead proxy is the proof. The fetcher's own choice is the environment, so the
        // request's None has to win over that as well.
        QTest::newRow("none: whatever the environment says")
            << "nothing"
            << "" << none << system << false << true;
        QTest::newRow("the fetcher's own when the request names none")
            << ""
            << "" << -1 << http << true << true;
        // Both other sources would show: the environment points at a dead port, and the fetcher's
        // None would leave no trace of tinyproxy in the request.
        QTest::newRow("the request's own before the fetcher's")
            << "nothing"
            << "" << http << none << true << true;
        // no_proxy covers the site's address, yet the request must still arrive by way of
        // tinyproxy.
        QTest::newRow("own proxy: the environment's exceptions are not the operator's")
            << ""
            << "127.0.0.1" << http << none << true << true;
        QTest::newRow("system, its proxy not there") << "nothing"
                                                     << "" << system << none << false << false;
    }
    void environmentAndTheFetchersOwn()
    {
        QFETCH(QString, httpProxy);
        QFETCH(QString, noProxy);
        QFETCH(int, requestKind);
        QFETCH(int, fetcherKind);
        QFETCH(bool, viaProxy);
        QFETCH(bool, comes);
        // Runs on each way out, also when a QCOMPARE fails and returns early. Without it the
        // variables of one row would steer the rows after it.
        const auto restore = qScopeGuard([] {
            qunsetenv("http_proxy");
            qunsetenv("no_proxy");
        });
        // An empty column leaves the variable unset, not set to an empty value. For "nothing"
        // port() supplies a number on which no one listens.
        if (!httpProxy.isEmpty())
            qputenv("http_proxy",
                    QStringLiteral("http://127.0.0.1:%1").arg(port(httpProxy)).toUtf8());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy.toUtf8());
        const ProxyChoice tiny = proxy(ProxyChoice::Kind::Http, m_tinyproxy->port());
        // Only the HTTP kind gets an address and a port; the other kinds need none and are a
        // default ProxyChoice with its kind replaced.
        const auto choice = [&tiny](int kind) {
            ProxyChoice c = kind == int(ProxyChoice::Kind::Http) ? tiny : ProxyChoice();
            c.kind = ProxyChoice::Kind(kind);
            return c;
        };
        // The sign is tested before choice() is called, since -1 stands for "no choice" and is no
        // value of ProxyChoice::Kind.
        const FetchResult result =
            fetch(m_http->url(QStringLiteral("/page")),
                  requestKind < 0 ? std::nullopt : std::optional(choice(requestKind)),
                  choice(fetcherKind));
        QCOMPARE(result.ok, comes);
        // The plain site is used throughout this test because tinyproxy leaves its name only in
        // requests it can read. Without a page there is no new request to look at, and the last
        // one could be an earlier row's.
        if (comes)
            QCOMPARE(m_http->lastRequest(QStringLiteral("/page")).contains("tinyproxy"), viaProxy);
    }
};

QTEST_GUILESS_MAIN(Test_proxy)
#include "tst_proxy.moc"
