#include "fetch/PageAddress.h"
#include "fetch/PageFetcher.h"
#include "fetch/WebUrl.h"
#include "support/HttpFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Cases of the public URL data that libidn2 cannot pass: besides UTS #46 it
// holds labels to IDNA2008, which refuses symbols such as "†" and "☃" that
// UTS #46 (and so browsers) take. Such a host is refused with a reason, never
// sent elsewhere. Each is expected to fail, so that a libidn2 that takes them
// shows up here.
struct KnownGap
{
    const char* input;
    const char* why;
};
constexpr KnownGap kUrlDataGaps[] = {
    {"https://%e2%98%83", "libidn2 refuses the symbol U+2603 that UTS #46 allows"},
};
constexpr KnownGap kToAsciiGaps[] = {
    {"a\u2020--", "libidn2 refuses the symbol U+2020 that UTS #46 allows"},
    {"-\u2020", "libidn2 refuses the symbol U+2020 that UTS #46 allows"},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
     "libidn2 refuses the symbol U+2020 that UTS #46 allows"},
};

template <size_t N> QString gapFor(const KnownGap (&gaps)[N], const QString& input)
{
    for (const KnownGap& gap : gaps) {
        if (QString::fromUtf8(gap.input) == input)
            return QString::fromUtf8(gap.why);
    }
    return {};
}

QJsonArray testData(const char* name)
{
    QFile file(QStringLiteral(DUVIDAR_TEST_DATA "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool isWebHref(const QString& href)
{
    return href.startsWith(u"http:") || href.startsWith(u"https:");
}

} // namespace

// Addresses as typed in the site table, and what a browser would request.
class TestPageAddress : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("url"); // empty: cannot be parsed

        QTest::newRow("plain") << QStringLiteral("http://example.com/a/b?c=d")
                               << QByteArray("http://example.com/a/b?c=d");
        QTest::newRow("no scheme is http")
            << QStringLiteral("example.com/x") << QByteArray("http://example.com/x");
        QTest::newRow("no scheme, with a port")
            << QStringLiteral("example.com:8080") << QByteArray("http://example.com:8080/");
        QTest::newRow("no scheme, with credentials") << QStringLiteral("me:secret@example.com/")
                                                     << QByteArray("http://me:secret@example.com/");
        QTest::newRow("blanks around") << QStringLiteral("  \t http://example.com/ \r\n ")
                                       << QByteArray("http://example.com/");
        QTest::newRow("C0 controls around") << QStringLiteral(u"\u0001http://example.com/\u001f")
                                            << QByteArray("http://example.com/");
        QTest::newRow("tab and line break inside dropped")
            << QStringLiteral("http://exa\tmple.com/pa\nth")
            << QByteArray("http://example.com/path");
        QTest::newRow("non-breaking space is no blank")
            << QStringLiteral(u"http://example.com/a\u00a0")
            << QByteArray("http://example.com/a%C2%A0");
        QTest::newRow("space in the path") << QStringLiteral("http://example.com/my page.html")
                                           << QByteArray("http://example.com/my%20page.html");
        QTest::newRow("Chinese in the path")
            << QStringLiteral(u"http://example.com/新闻/")
            << QByteArray("http://example.com/%E6%96%B0%E9%97%BB/");
        QTest::newRow("Chinese and a space in the query")
            << QStringLiteral(u"http://example.com/s?q=中文 x&y=1")
            << QByteArray("http://example.com/s?q=%E4%B8%AD%E6%96%87%20x&y=1");
        QTest::newRow("query keeps what the query set allows")
            << QStringLiteral("http://e.com/?a={b}|c^`d") << QByteArray("http://e.com/?a={b}|c^`d");
        QTest::newRow("query encodes quotes and angle brackets")
            << QStringLiteral("http://e.com/?a=\"<'>'")
            << QByteArray("http://e.com/?a=%22%3C%27%3E%27");
        QTest::newRow("path encodes braces and backquote")
            << QStringLiteral("http://e.com/{a}`") << QByteArray("http://e.com/%7Ba%7D%60");
        QTest::newRow("existing percent escapes kept")
            << QStringLiteral("http://e.com/a%20b?c=%E4%B8%AD%zz")
            << QByteArray("http://e.com/a%20b?c=%E4%B8%AD%zz");
        QTest::newRow("fragment not sent")
            << QStringLiteral("http://e.com/a#top") << QByteArray("http://e.com/a");
        QTest::newRow("backslashes are slashes")
            << QStringLiteral("http:\\\\e.com\\a\\b") << QByteArray("http://e.com/a/b");
        QTest::newRow("empty path is /")
            << QStringLiteral("https://e.com?x=1") << QByteArray("https://e.com/?x=1");
        QTest::newRow("scheme in capitals")
            << QStringLiteral("HTTPS://E.com/A") << QByteArray("https://e.com/A");
        QTest::newRow("IDN host to punycode")
            << QStringLiteral(u"http://例子.测试/页")
            << QByteArray("http://xn--fsqu00a.xn--0zwm56d/%E9%A1%B5");
        QTest::newRow("IDN host with a port")
            << QStringLiteral(u"http://中国.cn:81/") << QByteArray("http://xn--fiqs8s.cn:81/");
        QTest::newRow("user and password kept") << QStringLiteral("http://me:s3cret@example.com/")
                                                << QByteArray("http://me:s3cret@example.com/");
        QTest::newRow("password with @ and a space")
            << QStringLiteral("http://me:a@b c@example.com/")
            << QByteArray("http://me:a%40b%20c@example.com/");
        QTest::newRow("IPv6 literal")
            << QStringLiteral("http://[::1]:8080/x") << QByteArray("http://[::1]:8080/x");
        // The port of the scheme is left out, as browsers send it.
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1:80/") << QByteArray("http://127.0.0.1/");
        QTest::newRow("other schemes pass to the fetcher to refuse")
            << QStringLiteral(" file:///etc/passwd ") << QByteArray("file:///etc/passwd");
        QTest::newRow("bad: empty") << QStringLiteral(" \t ") << QByteArray();
        QTest::newRow("extra slashes after the scheme")
            << QStringLiteral("http:///example.com/x") << QByteArray("http://example.com/x");
        QTest::newRow("bad: no host") << QStringLiteral("http://") << QByteArray();
        QTest::newRow("bad: only a port") << QStringLiteral("http://:80/") << QByteArray();
        QTest::newRow("bad: space in the host")
            << QStringLiteral("http://exa mple.com/") << QByteArray();
        QTest::newRow("bad: port not a number")
            << QStringLiteral("http://e.com:8o/") << QByteArray();
        QTest::newRow("bad: port out of range")
            << QStringLiteral("http://e.com:70000/") << QByteArray();
        QTest::newRow("bad: unclosed IPv6") << QStringLiteral("http://[::1/") << QByteArray();
        QTest::newRow("bad: forbidden character in the host")
            << QStringLiteral("http://a<b.com/") << QByteArray();

        // Hosts as browsers read them.
        QTest::newRow("capital sharp s is no ss")
            << QStringLiteral(u"http://ẞ.com/") << QByteArray("http://xn--zca.com/");
        QTest::newRow("sharp s kept, not mapped to ss")
            << QStringLiteral(u"https://faß.de/") << QByteArray("https://xn--fa-hia.de/");
        QTest::newRow("full-width host letters and dot")
            << QStringLiteral(u"http://ｅｘａｍｐｌｅ．com/") << QByteArray("http://example.com/");
        QTest::newRow("ideographic full stop is a dot")
            << QStringLiteral(u"http://www.例子。cn/") << QByteArray("http://www.xn--fsqu00a.cn/");
        QTest::newRow("host of one dot") << QStringLiteral("http://./") << QByteArray("http://./");
        QTest::newRow("host of two dots")
            << QStringLiteral("http://../") << QByteArray("http://../");
        QTest::newRow("trailing dot of a name kept")
            << QStringLiteral("http://example.com./") << QByteArray("http://example.com./");
        QTest::newRow("IPv4 with a trailing dot")
            << QStringLiteral("http://1.2.3.4./x") << QByteArray("http://1.2.3.4/x");
        QTest::newRow("IPv4 in hex and octal")
            << QStringLiteral("http://0x7f.0.0.01/") << QByteArray("http://127.0.0.1/");
        QTest::newRow("IPv4 of one number")
            << QStringLiteral("http://2130706433/") << QByteArray("http://127.0.0.1/");
        QTest::newRow("IPv4 with a short last part")
            << QStringLiteral("http://192.168.257/") << QByteArray("http://192.168.1.1/");
        QTest::newRow("IPv4 percent-encoded")
            << QStringLiteral("http://%31%32%37.0.0.1/") << QByteArray("http://127.0.0.1/");
        QTest::newRow("number-like name stays a name")
            << QStringLiteral("http://256.com/") << QByteArray("http://256.com/");
        QTest::newRow("IPv6 compressed") << QStringLiteral("http://[2001:DB8:0:0:0:0:0:1]/")
                                         << QByteArray("http://[2001:db8::1]/");
        QTest::newRow("IPv6 with IPv4 tail") << QStringLiteral("http://[::ffff:127.0.0.1]/")
                                             << QByteArray("http://[::ffff:7f00:1]/");
        // Credentials, ports, paths.
        QTest::newRow("empty credentials are none")
            << QStringLiteral("http://@example.com/") << QByteArray("http://example.com/");
        QTest::newRow("empty user and password are none")
            << QStringLiteral("http://:@example.com/") << QByteArray("http://example.com/");
        QTest::newRow("user without password")
            << QStringLiteral("http://me:@example.com/") << QByteArray("http://me@example.com/");
        QTest::newRow("default port left out")
            << QStringLiteral("https://e.com:443/") << QByteArray("https://e.com/");
        QTest::newRow("port with leading zeros")
            << QStringLiteral("http://e.com:000081/") << QByteArray("http://e.com:81/");
        QTest::newRow("dot segments")
            << QStringLiteral("http://e.com/a/./b/../c/.") << QByteArray("http://e.com/a/c/");
        QTest::newRow("percent-encoded dot segments")
            << QStringLiteral("http://e.com/a/%2e/b/%2E%2e/c/.%2E/d")
            << QByteArray("http://e.com/a/d");
        QTest::newRow("dot segments above the root")
            << QStringLiteral("http://e.com/../../x") << QByteArray("http://e.com/x");
        QTest::newRow("dots inside a name kept")
            << QStringLiteral("http://e.com/a..b/.c") << QByteArray("http://e.com/a..b/.c");
        QTest::newRow("scheme only one slash")
            << QStringLiteral("http:/e.com/x") << QByteArray("http://e.com/x");
        QTest::newRow("scheme, backslashes and an @ in the path")
            << QStringLiteral("http:\\\\example.com\\news@2024")
            << QByteArray("http://example.com/news@2024");
        QTest::newRow("scheme without slashes, then credentials")
            << QStringLiteral("http:admin:pw@example.com/")
            << QByteArray("http://admin:pw@example.com/");
        QTest::newRow("https without slashes")
            << QStringLiteral("HTTPS:example.com/a") << QByteArray("https://example.com/a");
        QTest::newRow("no scheme, a port, then a backslash")
            << QStringLiteral("example.com:8080\\news")
            << QByteArray("http://example.com:8080/news");

        // What the standard refuses.
        QTest::newRow("bad: missing colon")
            << QStringLiteral("http//www.example.com/") << QByteArray();
        QTest::newRow("bad: full-width scheme")
            << QStringLiteral(u"ｈｔｔｐ://www.example.com/") << QByteArray();
        QTest::newRow("bad: IPv4 part over 255")
            << QStringLiteral("http://192.168.1.256/") << QByteArray();
        QTest::newRow("bad: IPv4 octal part with 8")
            << QStringLiteral("http://1.2.3.08/") << QByteArray();
        QTest::newRow("bad: IPv4 of five parts")
            << QStringLiteral("http://1.2.3.4.5/") << QByteArray();
        QTest::newRow("bad: name ending in a bad number")
            << QStringLiteral("http://foo.09/") << QByteArray();
        QTest::newRow("bad: port over 64 bits")
            << QStringLiteral("http://e.com:18446744073709551697/") << QByteArray();
        QTest::newRow("bad: port over 32 bits")
            << QStringLiteral("http://e.com:4294967377/") << QByteArray();
        QTest::newRow("bad: credentials without a host")
            << QStringLiteral("http://me:pw@/x") << QByteArray();
        QTest::newRow("bad: IPv6 of nine parts")
            << QStringLiteral("http://[0:1:2:3:4:5:6:7:8]/") << QByteArray();
        QTest::newRow("bad: percent-encoded slash in the host")
            << QStringLiteral("http://ho%2Fst/") << QByteArray();
        QTest::newRow("bad: invalid punycode")
            << QStringLiteral("http://xn--a.com/") << QByteArray();
    }
    void parse()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, url);
        const Result<QByteArray> parsed = PageAddress::parse(typed);
        QVERIFY2(parsed.ok() == !url.isEmpty(),
                 qPrintable(parsed.ok() ? QString::fromLatin1(*parsed) : parsed.error().text));
        if (parsed.ok()) {
            QCOMPARE(*parsed, url);
        } else {
            QCOMPARE(parsed.error().kind, ErrorKind::BadAddress);
            QVERIFY(!parsed.error().text.isEmpty());
        }
    }

    // An operator reads why an address is refused in the cell's tool tip.
    void problemSaysWhy_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("mentions");

        QTest::newRow("missing colon")
            << QStringLiteral("http//www.example.com/")
            << QStringList{QStringLiteral(u"网址缺少冒号（应为 http://…）")};
        QTest::newRow("missing colon, https")
            << QStringLiteral("HTTPS//www.example.com/")
            << QStringList{QStringLiteral(u"网址缺少冒号（应为 https://…）")};
        QTest::newRow("full-width scheme")
            << QStringLiteral(u"ｈｔｔｐ://www.example.com/")
            << QStringList{QStringLiteral(u"全角"), QStringLiteral(u"ｈｔｔｐ://"),
                           QStringLiteral("http://")};
        QTest::newRow("full-width colon")
            << QStringLiteral(u"https：//www.example.com/")
            << QStringList{QStringLiteral(u"全角"), QStringLiteral(u"https："),
                           QStringLiteral("https://")};
        QTest::newRow("full-width slashes")
            << QStringLiteral(u"http:／／www.example.com/")
            << QStringList{QStringLiteral(u"全角"), QStringLiteral(u"http:／／")};
        QTest::newRow("IPv4 over 255")
            << QStringLiteral("http://192.168.1.256/")
            << QStringList{QStringLiteral(u"IPv4 地址「192.168.1.256」"), QStringLiteral("255")};
        QTest::newRow("IPv4 octal")
            << QStringLiteral("http://1.2.3.08/")
            << QStringList{QStringLiteral(u"IPv4 地址「1.2.3.08」"), QStringLiteral(u"八进制")};
        QTest::newRow("port overflow")
            << QStringLiteral("http://e.com:18446744073709551697/")
            << QStringList{QStringLiteral(u"端口号「18446744073709551697」"),
                           QStringLiteral("65535")};
        QTest::newRow("port not a number")
            << QStringLiteral("http://e.com:8o/")
            << QStringList{QStringLiteral(u"端口号「8o」"), QStringLiteral(u"数字")};
        QTest::newRow("space in the host")
            << QStringLiteral("http://exa mple.com/")
            << QStringList{QStringLiteral(u"主机名「exa mple.com」"), QStringLiteral(u"空格")};
        QTest::newRow("no host") << QStringLiteral("http:///")
                                 << QStringList{QStringLiteral(u"缺少主机名")};
        QTest::newRow("credentials without a host")
            << QStringLiteral("http://me:pw@/")
            << QStringList{QStringLiteral(u"「@」之后缺少主机名")};
        QTest::newRow("unclosed IPv6")
            << QStringLiteral("http://[::1/") << QStringList{QStringLiteral(u"右方括号")};
        QTest::newRow("bad IPv6") << QStringLiteral("http://[1:2:3]/")
                                  << QStringList{QStringLiteral(u"IPv6 地址「[1:2:3]」无效")};
        QTest::newRow("bad international name") << QStringLiteral(u"http://\uFFFD.com/")
                                                << QStringList{QStringLiteral(u"不是有效的域名")};
        QTest::newRow("empty") << QStringLiteral("  ") << QStringList{QStringLiteral(u"网址为空")};
    }
    void problemSaysWhy()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, mentions);
        const Result<QByteArray> parsed = PageAddress::parse(typed);
        QVERIFY(!parsed.ok());
        for (const QString& text : std::as_const(mentions))
            QVERIFY2(parsed.error().text.contains(text), qPrintable(parsed.error().text));
    }

    // The URL Standard's public test data: every case read as http or https,
    // and every case it refuses.
    void urlTestData_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("base"); // empty: none
        QTest::addColumn<QString>("href"); // empty: refused
        const QJsonArray cases = testData("urltestdata.json");
        QVERIFY(cases.size() > 500);
        int row = 0;
        for (const QJsonValue& value : cases) {
            if (!value.isObject())
                continue; // a comment
            const QJsonObject c = value.toObject();
            const bool failure = c.value(QStringLiteral("failure")).toBool();
            const QString href = c.value(QStringLiteral("href")).toString();
            if (!failure && !isWebHref(href))
                continue;
            const QString input = c.value(QStringLiteral("input")).toString();
            QTest::addRow("%d %s", ++row, qPrintable(input))
                << input << c.value(QStringLiteral("base")).toString()
                << (failure ? QString() : href);
        }
    }
    void urlTestData()
    {
        QFETCH(QString, input);
        QFETCH(QString, base);
        QFETCH(QString, href);
        const WebUrl baseUrl = WebUrl::parse(base);
        const WebUrl url = WebUrl::parse(input, base.isEmpty() ? nullptr : &baseUrl);
        if (const QString why = gapFor(kUrlDataGaps, input); !why.isEmpty())
            QEXPECT_FAIL("", qPrintable(why), Abort);
        QCOMPARE(url.isValid() ? url.href() : QString(), href);
    }

    // The same data as typed in the site table: every case whose input is a
    // whole http or https address (one that needs no base) must reach the
    // network as the browser's request, and every such case the parser
    // refuses is refused here too. The rest need a base no typed address has.
    void urlTestDataTyped_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("url"); // empty: refused
        const QJsonArray cases = testData("urltestdata.json");
        QVERIFY(cases.size() > 500);
        int row = 0;
        for (const QJsonValue& value : cases) {
            if (!value.isObject())
                continue;
            const QJsonObject c = value.toObject();
            const QString input = c.value(QStringLiteral("input")).toString();
            if (!gapFor(kUrlDataGaps, input).isEmpty())
                continue;
            const WebUrl alone = WebUrl::parse(input);
            if (c.value(QStringLiteral("failure")).toBool()) {
                // Refused with its base, and named as http or https: a typed
                // address that must not be sent anywhere.
                const QString named = input.trimmed().toLower();
                if (alone.isValid() || !(named.startsWith(u"http:") || named.startsWith(u"https:")))
                    continue;
                QTest::addRow("%d %s", ++row, qPrintable(input)) << input << QByteArray();
                continue;
            }
            const QString href = c.value(QStringLiteral("href")).toString();
            if (!isWebHref(href) || !alone.isValid() || alone.href() != href)
                continue;
            QTest::addRow("%d %s", ++row, qPrintable(input))
                << input << alone.href(false).toLatin1();
        }
    }
    void urlTestDataTyped()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, url);
        const Result<QByteArray> parsed = PageAddress::parse(input);
        QCOMPARE(parsed.ok() ? *parsed : QByteArray(), url);
    }

    // UTS #46 as the URL Standard uses it for hosts.
    void toAscii_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output"); // empty: refused
        const QJsonArray cases = testData("toascii.json");
        QVERIFY(cases.size() > 40);
        int row = 0;
        for (const QJsonValue& value : cases) {
            if (!value.isObject())
                continue;
            const QJsonObject c = value.toObject();
            const QString input = c.value(QStringLiteral("input")).toString();
            QTest::addRow("%d %s", ++row, qPrintable(input))
                << input << c.value(QStringLiteral("output")).toString();
        }
    }
    void toAscii()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        const WebUrl url = WebUrl::parse(QStringLiteral("https://") + input + QStringLiteral("/x"));
        if (const QString why = gapFor(kToAsciiGaps, input); !why.isEmpty())
            QEXPECT_FAIL("", qPrintable(why), Abort);
        QCOMPARE(url.isValid() ? url.host() : QString(), output);
        if (!output.isEmpty()) {
            // A host that starts with "xn--" or holds no letters to map
            // comes out of the same processing unchanged.
            QCOMPARE(WebUrl::domainToAscii(output), std::optional<QString>(output));
        }
    }

    // What reaches a real server on loopback: the request as a browser
    // would send it, and nothing at all for an address refused.
    void onTheWire_data()
    {
        QTest::addColumn<QString>("typed"); // PORT: the fixture's port
        QTest::addColumn<QByteArray>("requestLine");

        QTest::newRow("empty credentials send no authorization")
            << QStringLiteral("http://@127.0.0.1:PORT/page") << QByteArray("GET /page ");
        QTest::newRow("empty user and password send no authorization")
            << QStringLiteral("http://:@127.0.0.1:PORT/page") << QByteArray("GET /page ");
        QTest::newRow("IPv4 with a trailing dot")
            << QStringLiteral("http://127.0.0.1.:PORT/page") << QByteArray("GET /page ");
        QTest::newRow("IPv4 in hex")
            << QStringLiteral("http://0x7f.1:PORT/page") << QByteArray("GET /page ");
        QTest::newRow("IPv4 of one number")
            << QStringLiteral("2130706433:PORT/page") << QByteArray("GET /page ");
        QTest::newRow("percent-encoded dot segments")
            << QStringLiteral("http://127.0.0.1:PORT/x/%2e/y/%2E%2E/%2e%2e/page")
            << QByteArray("GET /page ");
        QTest::newRow("fragment not sent")
            << QStringLiteral("http://127.0.0.1:PORT/page#part") << QByteArray("GET /page ");
    }
    void onTheWire()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, requestLine);
        HttpFixture http;
        HttpRoute route;
        route.body = "here";
        http.setRoute(QStringLiteral("/page"), route);
        const QString address =
            QString(typed).replace(QStringLiteral("PORT"), QString::number(http.port()));
        PageFetcher fetcher;
        fetcher.setRequestTimeoutMs(10000);
        const FetchResult result = fetcher.fetchPage(address);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.page.text(), QStringLiteral("here"));
        const QByteArray request = http.lastRequest(QStringLiteral("/page"));
        QVERIFY2(request.startsWith(requestLine), request.constData());
        QVERIFY2(!request.toLower().contains("authorization"), request.constData());
    }

    void refusedBeforeTheNetwork_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing colon")
            << QStringLiteral("http//127.0.0.1:PORT/page") << QStringLiteral(u"网址缺少冒号");
        QTest::newRow("full-width scheme")
            << QStringLiteral(u"ｈｔｔｐ://127.0.0.1:PORT/page") << QStringLiteral(u"全角");
        QTest::newRow("IPv4 part over 255")
            << QStringLiteral("http://127.0.0.256:PORT/page") << QStringLiteral(u"IPv4");
        QTest::newRow("port over 64 bits")
            << QStringLiteral("http://127.0.0.1:18446744073709551616PORT/page")
            << QStringLiteral(u"端口号");
    }
    void refusedBeforeTheNetwork()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        HttpFixture http;
        http.setRoute(QStringLiteral("/page"), HttpRoute{});
        const QString address =
            QString(typed).replace(QStringLiteral("PORT"), QString::number(http.port()));
        PageFetcher fetcher;
        fetcher.setRequestTimeoutMs(10000);
        const FetchResult result = fetcher.fetchPage(address);
        QVERIFY2(!result.ok, "the address was fetched");
        QCOMPARE(result.failure, FetchFailure::BadAddress);
        QVERIFY2(result.error.startsWith(QStringLiteral(u"网址无效（")), qPrintable(result.error));
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        QCOMPARE(http.hits(QStringLiteral("/page")), 0);
    }
};

QTEST_GUILESS_MAIN(TestPageAddress)
#include "tst_pageaddress.moc"
