/*
 * Feeds raw bytes and header values to PageDecoder and checks which encoding is picked and what
 * text comes out. Qt Test runs a slot ending in _data first, then calls the slot of the same name
 * once per row, and QFETCH picks up the columns by name. The first two tables look at the header
 * and the meta tag alone. The decode table puts them together and fixes their order: header, meta
 * tag, valid UTF-8, then GB18030 as the last resort.
 */
#include "fetch/PageDecoder.h"

#include <QStringDecoder>
#include <QtTest>

namespace {

// "中文" and "國" in GBK; "國" is outside GB2312, so it only survives when a
// page labelled gb2312 is read with the wider code page.
const QByteArray kZhongwenGbk("\xd6\xd0\xce\xc4");
// The lead byte 0x87 lies below 0xA1, where GB2312 characters begin, so a strict GB2312 table has
// no entry for this pair.
const QByteArray kGuoGbk("\x87\xf8");

} // namespace

class Test_pagedecoder : public QObject
{
    Q_OBJECT
private slots:
    // Expected names are lower case and stripped of quotes. An empty one stands for no charset
    // found; QByteArray compares null and empty as equal, so the table does not tell the two
    // apart.
    void charsetFromContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("plain") << QByteArray("text/html; charset=gbk") << QByteArray("gbk");
        QTest::newRow("quoted, upper case")
            << QByteArray("text/html;charset=\"UTF-8\"") << QByteArray("utf-8");
        QTest::newRow("blanks and later parameter")
            << QByteArray("text/html; Charset = 'GB2312' ; q=1") << QByteArray("gb2312");
        QTest::newRow("no charset") << QByteArray("text/html") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Here the word ends a longer name instead of starting a parameter, so a plain search for
        // it would wrongly yield big5.
        QTest::newRow("word inside the media type")
            << QByteArray("application/x-charset=big5") << QByteArray();
        QTest::newRow("empty value") << QByteArray("text/html; charset=") << QByteArray();
    }
    void charsetFromContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, charset);
        QCOMPARE(PageDecoder::charsetFromContentType(contentType), charset);
    }

    void charsetFromMeta_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("meta charset")
            << QByteArray("<html><head><meta charset=\"gbk\"></head>") << QByteArray("gbk");
        QTest::newRow("http-equiv, upper case")
            << QByteArray("<HEAD><META HTTP-EQUIV=\"Content-Type\" "
                          "CONTENT=\"text/html; charset=GB2312\"></HEAD>")
            << QByteArray("gb2312");
        // Unquoted, the value runs to a blank or '>', so the slash is part of
        // it and the label names no encoding, as in browsers.
        QTest::newRow("unquoted, self-closing")
            << QByteArray("<meta charset=utf-8/>") << QByteArray();
        QTest::newRow("unquoted, self-closing after a blank")
            << QByteArray("<meta charset=utf-8 />") << QByteArray("utf-8");
        QTest::newRow("word charset without a value")
            << QByteArray("<meta name=\"description\" content=\"charset is fun\">") << QByteArray();
        QTest::newRow("charset outside any meta tag")
            << QByteArray("<p>charset=gbk</p>") << QByteArray();
        QTest::newRow("second meta tag")
            << QByteArray("<meta name=\"x\" content=\"y\"><meta charset='big5'>")
            << QByteArray("big5");
        // The blanks fill offsets 0 to 1023, so the tag starts at offset 1024, just past the part
        // that is searched.
        QTest::newRow("beyond the first kilobyte")
            << (QByteArray(1024, ' ') + "<meta charset=\"gbk\">") << QByteArray();
        // The tag starts at offset 1000 and 24 of its bytes fit, so the searched part ends inside
        // the word Content-Type and the charset lies beyond it.
        QTest::newRow("cut by the first kilobyte")
            << (QByteArray(1000, ' ') + "<meta http-equiv=\"Content-Type\" "
                                        "content=\"text/html; charset=gbk\">")
            << QByteArray();
        QTest::newRow("no declaration") << QByteArray("<html>hello</html>") << QByteArray();
    }
    void charsetFromMeta()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QCOMPARE(PageDecoder::charsetFromMeta(body), charset);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");

        const QByteArray metaUtf8("<meta charset=\"utf-8\">");
        const QByteArray metaGbk("<meta charset=\"gbk\">");
        // The expected text still holds the tag, since decoding leaves markup alone. The four GBK
        // bytes are not valid UTF-8, so obeying the tag could not give this text.
        QTest::newRow("header charset wins over meta")
            << (metaUtf8 + kZhongwenGbk) << QByteArray("text/html; charset=gbk")
            << (QString::fromLatin1(metaUtf8) + QStringLiteral(u"中文"));
        QTest::newRow("gb2312 label read as the wider code page")
            << kGuoGbk << QByteArray("text/html; charset=gb2312") << QStringLiteral(u"國");
        QTest::newRow("cp936 label")
            << kZhongwenGbk << QByteArray("text/html; charset=cp936") << QStringLiteral(u"中文");
        QTest::newRow("meta only") << (metaGbk + kZhongwenGbk) << QByteArray("text/html")
                                   << (QString::fromLatin1(metaGbk) + QStringLiteral(u"中文"));
        QTest::newRow("unknown header charset falls through to meta")
            << (metaGbk + kZhongwenGbk) << QByteArray("text/html; charset=bogus")
            << (QString::fromLatin1(metaGbk) + QStringLiteral(u"中文"));
        QTest::newRow("unknown charsets fall through to UTF-8")
            << QByteArray("<meta charset=\"nonsense\">\xe4\xb8\xad")
            << QByteArray("text/html; charset=bogus")
            << QStringLiteral(u"<meta charset=\"nonsense\">中");
        QTest::newRow("valid UTF-8 without declaration")
            << QByteArray("\xe4\xb8\xad\xe6\x96\x87 ok") << QByteArray()
            << QStringLiteral(u"中文 ok");
        // In UTF-8 the byte 0xd6 needs a follower from 0x80 to 0xbf, but 0xd0 comes next, so the
        // body fails as UTF-8 and is read as GB18030.
        QTest::newRow("invalid UTF-8 without declaration is GB18030")
            << kZhongwenGbk << QByteArray() << QStringLiteral(u"中文");
        // The last byte starts a character the page does not finish.
        QTest::newRow("stray high byte without declaration")
            << QByteArray("a\xe9t\xe9") << QByteArray() << QStringLiteral(u"a\u95a0\ufffd");
        QTest::newRow("Latin-1 declared in the header")
            << QByteArray("caf\xe9") << QByteArray("text/html; charset=iso-8859-1")
            << QStringLiteral(u"café");
        // Obeying the tag would turn the last byte into é. Ignored, it leaves a lone 0xe9 that
        // neither UTF-8 nor GB18030 can complete, hence U+FFFD.
        QTest::newRow("meta beyond the first kilobyte is ignored")
            << (QByteArray(1030, ' ') + "<meta charset=\"iso-8859-1\">caf\xe9") << QByteArray()
            << (QString(1030, u' ') + QStringLiteral(u"<meta charset=\"iso-8859-1\">caf\ufffd"));
        // A tag that can be read byte by byte shows that the page is not UTF-16; taking the label
        // literally would pair its bytes into unrelated characters.
        QTest::newRow("UTF-16 declared in an ASCII page means UTF-8")
            << QByteArray("<meta charset=\"utf-16\">\xe4\xb8\xad") << QByteArray()
            << QStringLiteral(u"<meta charset=\"utf-16\">中");
        QTest::newRow("empty") << QByteArray() << QByteArray("text/html; charset=gbk") << QString();
    }
    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        // A decoder that carried a half-read character over from this call would spoil the second
        // one.
        QCOMPARE(PageDecoder::decode(body, contentType), text);
        // Pages are compared whole from one fetch to the next.
        QCOMPARE(PageDecoder::decode(body, contentType), text);
    }
};

QTEST_GUILESS_MAIN(Test_pagedecoder)
#include "tst_pagedecoder.moc"
