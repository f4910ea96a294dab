#include "fetch/PageAddress.h"

#include <QtTest>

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
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1:80/")
                              << QByteArray("http://127.0.0.1:80/");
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
    }
    void parse()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, url);
        const PageAddress::Parsed parsed = PageAddress::parse(typed);
        QCOMPARE(parsed.ok, !url.isEmpty());
        if (parsed.ok) {
            QCOMPARE(parsed.url, url);
        } else {
            QVERIFY(!parsed.problem.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestPageAddress)
#include "tst_pageaddress.moc"
