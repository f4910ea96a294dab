/*
 * Checks the answers a page gives about its body (text, emptiness, keyword search, equality with
 * another page, encoding) against a body decoded in full by PageDecoder and against literal
 * expectations. QtTest runs each test slot once per row of the slot named the same with _data, and
 * a slot without such a partner once. Most tests take a row's bytes and content type, build pages
 * through fresh(), and ask the same question of an unread page and of one whose text was already
 * read. Two further tests compare PageDecoder's UTF-8 validity check with Qt's own decoder over
 * large sets of generated byte sequences, gathering disagreements in a Mismatches object.
 */
#include "fetch/Page.h"
#include "fetch/PageDecoder.h"

#include <QStringDecoder>
#include <QtTest>

#include <optional>

// Makes the enum known to Qt's meta-type system, so that it can be the type of a data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(KeywordPlace)

namespace {

// Content types as a server would send them. The third names no charset, so the encoding has to
// come from the bytes themselves: a byte order mark, a meta tag, or whether they are valid UTF-8.
const QByteArray kUtf8("text/html; charset=utf-8");
const QByteArray kGbk("text/html; charset=gbk");
const QByteArray kNoCharset("text/html");
const QByteArray kBom("\xef\xbb\xbf");
// "中文" in GBK and in UTF-8.
const QByteArray kZhongwenGbk("\xd6\xd0\xce\xc4");
const QByteArray kZhongwenUtf8("\xe4\xb8\xad\xe6\x96\x87");
// A GBK character whose second byte is '@'.
const QByteArray kGbkWithAt("\x81\x40");
// "😀" in UTF-8: one character, two UTF-16 code units.
const QByteArray kEmojiUtf8("\xf0\x9f\x98\x80");

// A page of about a mebibyte of valid UTF-8, mostly Chinese, ending with `tail`.
QByteArray largePage(const QByteArray& tail)
{
    // The number in each item makes every line different, so the page does not repeat with a fixed
    // period. The size is tested before an item is added, so the loop stops at the first item that
    // reaches 1048576 bytes, and the tail comes on top of that.
    QByteArray page = "<html><body>";
    for (int i = 0; page.size() < 1024 * 1024; ++i)
        page += "<li>今日要闻第" + QByteArray::number(i) + "条：网站运行正常</li>\n";
    return page + tail + "</body></html>";
}

// The answers a page must give: those of its text, decoded the slow way.
QString textOf(const QByteArray& body, const QByteArray& contentType)
{
    // Goes straight to the decoder and builds no Page, so nothing a page remembers or shortcuts
    // can leak into the expected answer.
    return PageDecoder::decode(body, contentType);
}

} // namespace

// Every answer a page gives from its bytes must be the answer its text gives.
// Each query runs on a fresh page, so that no text decoded by an earlier
// query can stand in for the bytes.
class TestPage : public QObject
{
    Q_OBJECT

    static Page fresh(const QByteArray& body, const QByteArray& contentType)
    {
        // A copy of the bytes of its own, as a fetch delivers.
        return Page::fromBody(QByteArray(body.constData(), body.size()), contentType);
    }

private slots:
    void text_data()
    {
        // Rows are filled by position: each value streamed must have exactly its column's type, in
        // this order, or QtTest stops the test. The encoding is compared as bytes, so the letter
        // case of the names below counts.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoding");

        QTest::newRow("UTF-8 by header")
            << kZhongwenUtf8 << kUtf8 << QStringLiteral(u"中文") << QByteArray("UTF-8");
        QTest::newRow("UTF-8 by validity")
            << kZhongwenUtf8 << kNoCharset << QStringLiteral(u"中文") << QByteArray("UTF-8");
        QTest::newRow("GBK by header")
            << kZhongwenGbk << kGbk << QStringLiteral(u"中文") << QByteArray("GBK");
        // The label gb2312 is reported as GBK, the larger set that contains it.
        QTest::newRow("GBK by meta")
            << ("<meta charset=\"gb2312\">" + kZhongwenGbk) << kNoCharset
            << QStringLiteral(u"<meta charset=\"gb2312\">中文") << QByteArray("GBK");
        // 0xd6 opens a two-byte UTF-8 sequence, but 0xd0 is no continuation byte, so the body
        // cannot be UTF-8. With no label at all it is read as gb18030, not GBK as in the rows with
        // a label.
        QTest::newRow("invalid UTF-8 read as GB18030")
            << kZhongwenGbk << QByteArray() << QStringLiteral(u"中文") << QByteArray("gb18030");
        // The literal is cut in two because a hex escape takes every hex digit that follows:
        // written in one piece, the b would become part of the escape. Other rows split their
        // literals for the same reason. A declared charset also wins over validity here, and the
        // bad byte becomes U+FFFD.
        QTest::newRow("invalid UTF-8 declared UTF-8")
            << QByteArray("a\xff"
                          "b")
            << kUtf8 << QStringLiteral(u"a\ufffdb") << QByteArray("UTF-8");
        QTest::newRow("byte order mark dropped")
            << (kBom + "abc") << kUtf8 << QStringLiteral("abc") << QByteArray("UTF-8");
        // Just one mark is taken off the front; the second is ordinary text and stays as U+FEFF.
        QTest::newRow("second byte order mark kept")
            << (kBom + kBom + "x") << kUtf8 << QStringLiteral(u"\ufeffx") << QByteArray("UTF-8");
        // The label iso-8859-1 is treated as windows-1252, and that is the name reported.
        QTest::newRow("Latin-1 by header")
            << QByteArray("caf\xe9") << QByteArray("text/html; charset=iso-8859-1")
            << QStringLiteral(u"café") << QByteArray("windows-1252");
        QTest::newRow("empty") << QByteArray() << kUtf8 << QString() << QByteArray("UTF-8");
    }
    void text()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QFETCH(QByteArray, encoding);
        // One page serves all the checks here. Bytes, size and encoding are asked first, while no
        // text has been requested yet.
        const Page page = fresh(body, contentType);
        QCOMPARE(page.bytes(), body);
        QCOMPARE(page.byteSize(), body.size());
        QCOMPARE(page.encoding(), encoding);
        // Two comparisons on purpose: the first ties the page to the decoder, the next ties both
        // to a literal, so an error shared by page and decoder still shows.
        QCOMPARE(page.text(), textOf(body, contentType));
        QCOMPARE(page.text(), text);
        QVERIFY(page == text);
        // Asked again, from what the first call kept.
        QCOMPARE(page.text(), text);
    }

    void isTextEmpty_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("empty");

        // The rule under test is that a page is empty when its decoded text is, which is not the
        // same as having no bytes: a lone byte order mark decodes to nothing, while a space, a NUL
        // or a malformed byte each leaves a character.
        QTest::newRow("no bytes") << QByteArray() << kUtf8 << true;
        QTest::newRow("no bytes, no charset") << QByteArray() << QByteArray() << true;
        QTest::newRow("byte order mark only") << kBom << kUtf8 << true;
        QTest::newRow("byte order mark only, no charset") << kBom << kNoCharset << true;
        QTest::newRow("byte order mark and a letter") << (kBom + "x") << kUtf8 << false;
        QTest::newRow("two byte order marks") << (kBom + kBom) << kUtf8 << false;
        // Two of the mark's three bytes are no mark but a cut sequence, which decodes to a
        // replacement character.
        QTest::newRow("part of a byte order mark") << kBom.left(2) << kUtf8 << false;
        // Built from a count and a character, since a string literal holding just a NUL would give
        // an empty array.
        QTest::newRow("one NUL byte") << QByteArray(1, '\0') << kUtf8 << false;
        QTest::newRow("one space") << QByteArray(" ") << kUtf8 << false;
        QTest::newRow("invalid byte") << QByteArray("\xff") << kUtf8 << false;
        QTest::newRow("GBK") << kZhongwenGbk << kGbk << false;
        QTest::newRow("UTF-16 byte order mark only")
            << QByteArray("\xff\xfe") << QByteArray("text/html; charset=utf-16") << true;
    }
    void isTextEmpty()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, empty);
        // The first check measures the page against the decoder, the second against the row, so a
        // wrong row and a wrong page can be told apart.
        QCOMPARE(fresh(body, contentType).isTextEmpty(), textOf(body, contentType).isEmpty());
        QCOMPARE(fresh(body, contentType).isTextEmpty(), empty);
        // Once the text has been read, the page may answer from it instead of from the bytes; both
        // ways must agree.
        const Page decoded = fresh(body, contentType);
        decoded.text();
        QCOMPARE(decoded.isTextEmpty(), empty);
    }

    void containsText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("found");

        const QByteArray footer = "<p>" + QStringLiteral(u"版权所有 Duvidar").toUtf8() + "</p>";
        // A plain literal streamed into a row is stored as a QString, which suits the keyword
        // column. The byte columns therefore need an explicit QByteArray.
        QTest::newRow("ASCII") << QByteArray("<p>hello</p>") << kUtf8 << "hello" << true;
        QTest::newRow("ASCII missing") << QByteArray("<p>hello</p>") << kUtf8 << "world" << false;
        QTest::newRow("letter case counts")
            << QByteArray("<p>Hello</p>") << kUtf8 << "hello" << false;
        QTest::newRow("Chinese keyword") << footer << kUtf8 << QStringLiteral(u"版权所有") << true;
        QTest::newRow("Chinese and ASCII")
            << footer << kUtf8 << QStringLiteral(u"所有 Duv") << true;
        // The match starts at a three-byte character and runs on into one-byte ones, so offsets in
        // bytes and in characters differ.
        QTest::newRow("spans characters of different lengths")
            << (kZhongwenUtf8 + " ok") << kNoCharset << QStringLiteral(u"文 o") << true;
        // The keyword is U+4E2E, the page has U+4E2D: in UTF-8 e4 b8 ae against e4 b8 ad, equal
        // but for the last byte.
        QTest::newRow("character next to a found one")
            << kZhongwenUtf8 << kUtf8 << QStringLiteral(u"丮") << false;
        QTest::newRow("full-width letter is another letter")
            << QByteArray("Duvidar") << kUtf8 << QStringLiteral(u"Ｄuvidar") << false;
        QTest::newRow("whole page") << footer << kUtf8 << QString::fromUtf8(footer) << true;
        QTest::newRow("longer than the page") << QByteArray("abc") << kUtf8 << "abcd" << false;
        // An empty keyword is contained in every page, even an empty one, as QString::contains has
        // it.
        QTest::newRow("empty keyword") << QByteArray("x") << kUtf8 << "" << true;
        QTest::newRow("empty keyword, empty page") << QByteArray() << kUtf8 << "" << true;
        QTest::newRow("empty keyword, byte order mark only") << kBom << kUtf8 << "" << true;
        QTest::newRow("empty page") << QByteArray() << kUtf8 << "x" << false;
        QTest::newRow("empty page, no charset") << QByteArray() << QByteArray() << "x" << false;
        QTest::newRow("after a byte order mark") << (kBom + "abc") << kUtf8 << "abc" << true;
        QTest::newRow("first letter after a byte order mark")
            << (kBom + "abc") << kUtf8 << "a" << true;
        // The bytes ef bb bf 61 do stand at the start of the body, but the text begins with the
        // letter. A search over the raw bytes has to leave out the leading mark.
        QTest::newRow("dropped byte order mark is not text")
            << (kBom + "abc") << kUtf8 << QStringLiteral(u"\ufeffa") << false;
        QTest::newRow("byte order mark character alone")
            << (kBom + "abc") << kUtf8 << QStringLiteral(u"\ufeff") << false;
        QTest::newRow("second byte order mark is text")
            << (kBom + kBom + "x") << kUtf8 << QStringLiteral(u"\ufeffx") << true;
        QTest::newRow("byte order mark character inside the page")
            << ("a" + kBom + "b") << kUtf8 << QStringLiteral(u"a\ufeffb") << true;
        QTest::newRow("character outside the BMP")
            << ("smile " + kEmojiUtf8) << kUtf8 << QStringLiteral(u"e 😀") << true;
        // QString searches by UTF-16 code units. The emoji is the pair d83d de00, so half of it
        // counts as found, although a lone surrogate has no valid UTF-8 form to look for in the
        // bytes.
        QTest::newRow("lone high surrogate matches half a pair")
            << ("smile " + kEmojiUtf8) << kUtf8 << QString(QChar(0xd83d)) << true;
        QTest::newRow("lone low surrogate matches half a pair")
            << ("smile " + kEmojiUtf8 + "!") << kUtf8 << (QString(QChar(0xde00)) + "!") << true;
        QTest::newRow("lone surrogate, not in the page")
            << QByteArray("plain") << kUtf8 << QString(QChar(0xd800)) << false;
        QTest::newRow("invalid UTF-8 declared UTF-8, replacement character")
            << QByteArray("a\xff"
                          "b")
            << kUtf8 << QStringLiteral(u"a\ufffdb") << true;
        // The malformed byte is replaced, not removed, so a and b do not become neighbours.
        QTest::newRow("invalid UTF-8 declared UTF-8, bytes around it") << QByteArray("a\xff"
                                                                                     "b")
                                                                       << kUtf8 << "ab" << false;
        // The sequence e4 b8 lacks its third byte. The b after it is no continuation byte and must
        // not be swallowed by the broken character.
        QTest::newRow("invalid UTF-8 declared UTF-8, after it") << QByteArray("a\xe4\xb8"
                                                                              "bc")
                                                                << kUtf8 << "bc" << true;
        // The second e4 interrupts the cut sequence and opens a new, complete character, which
        // must still be found.
        QTest::newRow("invalid UTF-8 declared UTF-8, right after a cut sequence")
            << QByteArray("a\xe4\xb8\xe4\xb8\xad") << kUtf8 << QStringLiteral(u"中") << true;
        QTest::newRow("invalid UTF-8 declared UTF-8, after a stray continuation byte")
            << QByteArray("\xad\xe4\xb8\xad!") << kUtf8 << QStringLiteral(u"中!") << true;
        QTest::newRow("invalid UTF-8 declared UTF-8, a keyword across the malformed part")
            << QByteArray("\xe4\xb8\xe4\xb8\xad") << kUtf8 << QStringLiteral(u"\ufffd中") << true;
        // ed a0 80 would encode the surrogate U+D800, which UTF-8 forbids. It is malformed, so
        // replacement text separates x from y.
        QTest::newRow("invalid UTF-8, a surrogate's bytes")
            << QByteArray("x\xed\xa0\x80y") << kUtf8 << QStringLiteral(u"xy") << false;
        // A single bad byte at the very front makes the whole page invalid, while the keyword lies
        // in sound text more than a mebibyte later.
        QTest::newRow("large invalid page, keyword at the end")
            << ("\xff" + largePage(footer)) << kUtf8 << QStringLiteral(u"版权所有 Duvidar") << true;
        QTest::newRow("GBK page by header")
            << kZhongwenGbk << kGbk << QStringLiteral(u"中文") << true;
        QTest::newRow("GBK page without declaration")
            << ("<p>" + kZhongwenGbk + "</p>") << kNoCharset << QStringLiteral(u"中文") << true;
        // The keyword's bytes e4 b8 ad are in the body, but GBK reads the body in pairs: e4 b8, ad
        // e6, 96 87. A match in the bytes is therefore no match in the text.
        QTest::newRow("GB18030 page: a keyword's bytes that are not its characters")
            << kZhongwenUtf8 << kGbk << QStringLiteral(u"中") << false;
        // 0x40 is the code of the at sign, but here it is the second byte of the character 81 40.
        // Even an ASCII keyword cannot be sought byte by byte in this encoding.
        QTest::newRow("GB18030 page: ASCII byte inside a character")
            << ("x" + kGbkWithAt) << kGbk << "@" << false;
        QTest::newRow("GB18030 page: ASCII byte inside a character, no declaration")
            << ("x" + kGbkWithAt + "\xff") << kNoCharset << "@" << false;
        QTest::newRow("Latin-1 page")
            << QByteArray("caf\xe9") << QByteArray("text/html; charset=iso-8859-1")
            << QStringLiteral(u"é") << true;
        // c3 a9 is the UTF-8 form of the keyword, yet in a one-byte encoding these are two
        // separate characters.
        QTest::newRow("Latin-1 page, keyword's UTF-8 bytes")
            << QByteArray("caf\xc3\xa9") << QByteArray("text/html; charset=iso-8859-1")
            << QStringLiteral(u"é") << false;
        // The length is given because the bytes contain NULs, at which a plain C string would end.
        QTest::newRow("UTF-16 page") << QByteArray("\xff\xfe"
                                                   "a\0b\0",
                                                   6)
                                     << QByteArray("text/html; charset=utf-16") << "ab" << true;
        // The byte order mark outranks the header.
        QTest::newRow("UTF-8 page with a byte order mark served as GBK")
            << (kBom + kZhongwenUtf8) << kGbk << QStringLiteral(u"中文") << true;
        // The mark makes this UTF-8, so the GBK bytes of the keyword are merely malformed input,
        // whatever the header says.
        QTest::newRow("UTF-8 page with a byte order mark served as GBK, GBK bytes")
            << (kBom + "x" + kZhongwenGbk) << kGbk << QStringLiteral(u"中文") << false;
        // In little-endian order the hyphen and N are 2d 4e, which is U+4E2D, and 87 65 is U+6587:
        // the two characters of the keyword.
        QTest::newRow("UTF-16LE page with a byte order mark served as UTF-8")
            << QByteArray("\xff\xfe-N\x87\x65", 6) << kUtf8 << QStringLiteral(u"中文") << true;
        // After the mark the bytes pair up as e4 b8 and ad 00, giving U+B8E4 and U+00AD. The
        // keyword's UTF-8 bytes are there, its character is not.
        QTest::newRow("UTF-16LE page: the keyword's UTF-8 bytes")
            << QByteArray("\xff\xfe\xe4\xb8\xad\x00", 6) << kUtf8 << QStringLiteral(u"中") << false;
        QTest::newRow("UTF-16BE page by its mark, ASCII keyword")
            << QByteArray("\xfe\xff\0a\0b", 6) << kNoCharset << "ab" << true;
        QTest::newRow("large page, keyword at the end")
            << largePage(footer) << kUtf8 << QStringLiteral(u"版权所有 Duvidar") << true;
        // Differs from the keyword in the footer by the case of one letter, so the search meets a
        // near match at the very end and must still say no.
        QTest::newRow("large page, keyword missing")
            << largePage(footer) << kUtf8 << QStringLiteral(u"版权所有 duvidar") << false;
    }
    void containsText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, keyword);
        QFETCH(bool, found);
        // A page that was never asked for its text is compared with the plain QString search on
        // the decoded text, then with the row's own expectation.
        QCOMPARE(fresh(body, contentType).containsText(keyword),
                 textOf(body, contentType).contains(keyword));
        QCOMPARE(fresh(body, contentType).containsText(keyword), found);
        // Here the text exists before the search; the line after next but one builds the page from
        // a string, so there are no bytes to search at all.
        const Page decoded = fresh(body, contentType);
        decoded.text();
        QCOMPARE(decoded.containsText(keyword), found);
        QCOMPARE(Page(textOf(body, contentType)).containsText(keyword), found);
        // One page asked for several keywords in turn answers each by itself.
        const Page page = fresh(body, contentType);
        // U+0001 occurs in none of the rows' pages, so this longer keyword is missing from each of
        // them. As it starts with the first keyword, an answer remembered for one and given for
        // the other would show up.
        const QString other = keyword + QStringLiteral(u"\u0001");
        QCOMPARE(page.containsText(keyword), found);
        QCOMPARE(page.containsText(other), false);
        QCOMPARE(page.containsText(keyword), found);
        // A null keyword counts as an empty one and is found. The first keyword is then asked once
        // more, to show that this changed nothing.
        QCOMPARE(page.containsText(QString()), true);
        QCOMPARE(page.containsText(keyword), found);
    }

    // An operator copies the keyword from the browser: found in the source as
    // it came, or else in the text the browser shows.
    void findKeyword_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<KeywordPlace>("place");
        // Turns a literal of this source file into a body; it reads up to the first NUL, so it
        // suits the pages below, which contain none.
        const auto utf8 = [](const char* text) { return QByteArray(text); };
        // The rows fix an order of search: a keyword standing literally in the source is reported
        // as Source, even if it would be visible too. VisibleText means that it appears only after
        // entities, markup and white space are resolved.
        QTest::newRow("in the source") << utf8("<p>新闻中心</p>") << kUtf8
                                       << QStringLiteral(u"新闻中心") << KeywordPlace::Source;
        // 22791 is 0x5907, the third character after ICP's neighbour in the keyword; the source
        // has only the number, so the literal search fails and the visible text decides.
        QTest::newRow("decimal entity")
            << utf8("<p>京ICP&#22791;案 12345</p>") << kUtf8 << QStringLiteral(u"京ICP备案 12345")
            << KeywordPlace::VisibleText;
        QTest::newRow("hexadecimal entity") << utf8("<p>&#x65B0;闻</p>") << kUtf8
                                            << QStringLiteral(u"新闻") << KeywordPlace::VisibleText;
        // The entity stands for U+00A0, while the keyword has an ordinary space; in the visible
        // text the two must match.
        QTest::newRow("no-break space")
            << utf8("<p>关于&nbsp;我们</p>") << kUtf8 << QStringLiteral(u"关于 我们")
            << KeywordPlace::VisibleText;
        QTest::newRow("named entity")
            << utf8("<footer>&copy; 2024 示例</footer>") << kUtf8 << QStringLiteral(u"© 2024 示例")
            << KeywordPlace::VisibleText;
        QTest::newRow("split by markup")
            << utf8("<h1>新<b>闻</b>中心</h1>") << kUtf8 << QStringLiteral(u"新闻中心")
            << KeywordPlace::VisibleText;
        QTest::newRow("white space collapsed")
            << utf8("<p>欢迎\n    光临</p>") << kUtf8 << QStringLiteral(u"欢迎 光临")
            << KeywordPlace::VisibleText;
        // Typed with the spaces copied from the source's indentation: the
        // browser shows one space, and so must the keyword be looked for.
        QTest::newRow("keyword's own spaces collapsed")
            << utf8("<p>欢迎 光临</p>") << kUtf8 << QStringLiteral(u"欢迎   光临")
            << KeywordPlace::VisibleText;
        QTest::newRow("keyword's line break and tab collapsed")
            << utf8("<p>通知<b>公告</b> 第 3 期</p>") << kUtf8
            << QStringLiteral(u"通知公告\n\t第 3 期") << KeywordPlace::VisibleText;
        // The source is searched whole, scripts included, so a keyword no reader sees is still
        // found there.
        QTest::newRow("in a script only: found in the source")
            << utf8("<script>var k = '新闻中心';</script><p>other</p>") << kUtf8
            << QStringLiteral(u"新闻中心") << KeywordPlace::Source;
        // The literal search fails because of the entity, and the script's content is no visible
        // text, so neither step finds it.
        QTest::newRow("entity in a script is not shown")
            << utf8("<script>var k = '&#26032;闻';</script>") << kUtf8 << QStringLiteral(u"新闻")
            << KeywordPlace::Nowhere;
        QTest::newRow("split in a style is not shown")
            << utf8("<style>/* 新<b>闻 */</style>") << kUtf8 << QStringLiteral(u"新闻")
            << KeywordPlace::Nowhere;
        QTest::newRow("split in noscript is not shown")
            << utf8("<body><p>x</p><noscript>新<i>闻</i></noscript></body>") << kUtf8
            << QStringLiteral(u"新闻") << KeywordPlace::Nowhere;
        // Inline tags such as b join the text on both sides, as in the row split by markup; the
        // borders of div elements keep it apart.
        QTest::newRow("blocks do not run together")
            << utf8("<div>新</div><div>闻</div>") << kUtf8 << QStringLiteral(u"新闻")
            << KeywordPlace::Nowhere;
        QTest::newRow("GBK page, entity")
            << QByteArray("&#20013;"
                          "\xce\xc4")
            << kGbk << QStringLiteral(u"中文") << KeywordPlace::VisibleText;
        QTest::newRow("missing") << utf8("<p>nothing here</p>") << kUtf8 << QStringLiteral(u"新闻")
                                 << KeywordPlace::Nowhere;
        // Attribute values are left out of the visible text, even though a browser may show this
        // one in place of an image.
        QTest::newRow("attribute is not shown") << utf8("<img alt=\"&#26032;闻\">") << kUtf8
                                                << QStringLiteral(u"新闻") << KeywordPlace::Nowhere;
    }
    void findKeyword()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, keyword);
        QFETCH(KeywordPlace, place);
        // The keyword is sought before the text is requested. The second check builds a page from
        // that text and expects the same place, so the result may not depend on having bytes.
        const Page page = Page::fromBody(body, contentType);
        QCOMPARE(page.findKeyword(keyword), place);
        QCOMPARE(Page(page.text()).findKeyword(keyword), place);
    }

    void sameText_data()
    {
        QTest::addColumn<QByteArray>("bodyA");
        QTest::addColumn<QByteArray>("typeA");
        QTest::addColumn<QByteArray>("bodyB");
        QTest::addColumn<QByteArray>("typeB");
        QTest::addColumn<bool>("same");

        const QByteArray large = largePage("<p>end</p>");
        QByteArray largeChanged = large;
        // The letter Z does not occur in the page, so this is a real change wherever the middle
        // falls, even inside a Chinese character. The size stays equal, so comparing lengths
        // cannot reveal it.
        largeChanged[large.size() / 2] = 'Z';
        QTest::newRow("same bytes")
            << QByteArray("<p>k</p>") << kUtf8 << QByteArray("<p>k</p>") << kUtf8 << true;
        QTest::newRow("one byte differs")
            << QByteArray("<p>k</p>") << kUtf8 << QByteArray("<p>K</p>") << kUtf8 << false;
        QTest::newRow("one more space")
            << QByteArray("<p>k</p>") << kUtf8 << QByteArray("<p>k</p> ") << kUtf8 << false;
        QTest::newRow("large, same") << large << kUtf8 << large << kUtf8 << true;
        QTest::newRow("large, one byte in the middle differs")
            << large << kUtf8 << largeChanged << kUtf8 << false;
        // Equality is that of the decoded text: the bodies differ by three bytes, but the mark is
        // dropped.
        QTest::newRow("with and without a byte order mark")
            << (kBom + kZhongwenUtf8) << kUtf8 << kZhongwenUtf8 << kUtf8 << true;
        QTest::newRow("one and two byte order marks")
            << (kBom + "x") << kUtf8 << (kBom + kBom + "x") << kUtf8 << false;
        QTest::newRow("UTF-8 by header and by validity")
            << kZhongwenUtf8 << kUtf8 << kZhongwenUtf8 << kNoCharset << true;
        QTest::newRow("utf8 and utf-8 labels")
            << kZhongwenUtf8 << QByteArray("text/html; charset=utf8") << kZhongwenUtf8 << kUtf8
            << true;
        // The opposite of the next row: here different bytes decode to one text, there the same
        // bytes decode to two.
        QTest::newRow("same text in UTF-8 and in GBK")
            << kZhongwenUtf8 << kUtf8 << kZhongwenGbk << kGbk << true;
        QTest::newRow("same bytes in UTF-8 and in GBK")
            << kZhongwenUtf8 << kUtf8 << kZhongwenUtf8 << kGbk << false;
        QTest::newRow("ASCII in UTF-8 and in GBK")
            << QByteArray("plain") << kUtf8 << QByteArray("plain") << kGbk << true;
        QTest::newRow("gb2312 and gbk labels")
            << kZhongwenGbk << QByteArray("text/html; charset=gb2312") << kZhongwenGbk << kGbk
            << true;
        QTest::newRow("GBK pages that differ")
            << kZhongwenGbk << kGbk << (kZhongwenGbk + kGbkWithAt) << kGbk << false;
        // Both 0xff and 0xfe decode to U+FFFD, so pages with different bytes count as the same
        // text.
        QTest::newRow("two invalid bytes read as one replacement character") << QByteArray("a\xff"
                                                                                           "b")
                                                                             << kUtf8
                                                                             << QByteArray("a\xfe"
                                                                                           "b")
                                                                             << kUtf8 << true;
        // ef bf bd is U+FFFD properly encoded. A valid page and an invalid one can therefore be
        // equal, and a difference in validity proves nothing about the text.
        QTest::newRow("invalid byte and an encoded replacement character")
            << QByteArray("a\xff"
                          "b")
            << kUtf8
            << QByteArray("a\xef\xbf\xbd"
                          "b")
            << kUtf8 << true;
        QTest::newRow("invalid UTF-8 pages that differ") << QByteArray("a\xff"
                                                                       "b")
                                                         << kUtf8
                                                         << QByteArray("a\xff"
                                                                       "c")
                                                         << kUtf8 << false;
        QTest::newRow("both empty") << QByteArray() << kUtf8 << QByteArray() << kGbk << true;
        QTest::newRow("empty and a byte order mark")
            << QByteArray() << kUtf8 << kBom << kUtf8 << true;
        QTest::newRow("empty and a letter")
            << QByteArray() << kUtf8 << QByteArray("x") << kUtf8 << false;
    }
    void sameText()
    {
        QFETCH(QByteArray, bodyA);
        QFETCH(QByteArray, typeA);
        QFETCH(QByteArray, bodyB);
        QFETCH(QByteArray, typeB);
        QFETCH(bool, same);
        const QString textA = textOf(bodyA, typeA);
        const QString textB = textOf(bodyB, typeB);
        // Checks the row itself first: the expected value must be what comparing the two decoded
        // strings gives.
        QCOMPARE(textA == textB, same);
        // Equality has to hold in both directions, and the two sides may take different paths, so
        // each pair is compared twice, on fresh pages each time.
        QCOMPARE(fresh(bodyA, typeA).sameText(fresh(bodyB, typeB)), same);
        QCOMPARE(fresh(bodyB, typeB).sameText(fresh(bodyA, typeA)), same);
        // Against pages given as text, and with text already decoded on one side.
        QCOMPARE(fresh(bodyA, typeA).sameText(Page(textB)), same);
        QCOMPARE(Page(textA).sameText(fresh(bodyB, typeB)), same);
        // One side has its text, the other so far only its bytes; this is tried with the decoded
        // page as receiver and as argument.
        const Page decoded = fresh(bodyA, typeA);
        decoded.text();
        QCOMPARE(decoded.sameText(fresh(bodyB, typeB)), same);
        QCOMPARE(fresh(bodyB, typeB).sameText(decoded), same);
    }

    // A comparison may let two pages share what they know; each must still
    // answer as its own text afterwards, in whatever order it is asked.
    void answersAfterAComparison_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("otherKeyword");
        // Both letters of the second keyword are in the page, but in the other order, so it is
        // missing.
        QTest::newRow("UTF-8") << (kZhongwenUtf8 + " ok") << kUtf8 << QStringLiteral(u"文 o")
                               << "ko";
        QTest::newRow("UTF-8 with a byte order mark")
            << (kBom + kZhongwenUtf8) << kUtf8 << QStringLiteral(u"中") << QStringLiteral(u"国");
        // The first keyword is missing because of the replacement character, the second is
        // present, so the two answers must not be mixed up after a comparison.
        QTest::newRow("invalid UTF-8") << QByteArray("a\xff"
                                                     "b")
                                       << kUtf8 << "ab"
                                       << "b";
        QTest::newRow("GBK") << kZhongwenGbk << kGbk << QStringLiteral(u"文") << "x";
        QTest::newRow("empty") << QByteArray() << kUtf8 << "x"
                               << "";
    }
    void answersAfterAComparison()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, keyword);
        QFETCH(QString, otherKeyword);
        const QString text = textOf(body, contentType);
        // Asks for the keyword, the other one and the first again, so that an answer kept for one
        // cannot serve the other, and leaves text() for late, since decoding may change how later
        // questions are answered. A failed QCOMPARE returns from the lambda only; the test is
        // marked as failed and the loop goes on.
        const auto answersAsText = [&](const Page& page) {
            QCOMPARE(page.containsText(keyword), text.contains(keyword));
            QCOMPARE(page.containsText(otherKeyword), text.contains(otherKeyword));
            QCOMPARE(page.containsText(keyword), text.contains(keyword));
            QCOMPARE(page.isTextEmpty(), text.isEmpty());
            QCOMPARE(page.text(), text);
            QCOMPARE(page.bytes(), body);
        };
        // Each round gives the pair a different past: 0 leaves both unread, 1 and 4 search the
        // baseline for one keyword or the other, 2 reads the baseline's text, 3 the current
        // page's. A new case needs a higher bound here.
        for (int order = 0; order < 5; ++order) {
            const Page baseline = fresh(body, contentType);
            const Page current = fresh(body, contentType);
            if (order == 1)
                baseline.containsText(keyword);
            if (order == 2)
                baseline.text();
            if (order == 3)
                current.text();
            if (order == 4)
                baseline.containsText(otherKeyword);
            // Both pages are examined after the comparison, the newer first, since either may by
            // now rely on something taken from the other.
            QVERIFY(baseline.sameText(current));
            answersAsText(current);
            answersAsText(baseline);
            // The next page with the same bytes compares equal to both.
            const Page next = fresh(body, contentType);
            // The new page is the receiver in one comparison and the argument in the other, so
            // sharing is tried in both roles, with pages that have been compared before.
            QVERIFY(next.sameText(baseline));
            QVERIFY(current.sameText(next));
            answersAsText(next);
        }
    }

    // Of two equal bodies, the copy compared against (a baseline, held for
    // long) keeps its storage and the newer one lets its own go. Letting the
    // long-held copy go instead leaves a page-sized hole among the baselines
    // in the heap, and with it one more page resident after every pass.
    void keepsTheOlderCopy_data()
    {
        // Selects the comparison in the test: sameBytes when true, sameText when false. Both must
        // leave the storage in the same state.
        QTest::addColumn<bool>("byBytes");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("baselineReadFirst");
        const QByteArray large = largePage("<p>ok</p>");
        QTest::newRow("same bytes, UTF-8") << true << large << kUtf8 << false;
        QTest::newRow("same bytes, GBK, baseline decoded") << true << kZhongwenGbk << kGbk << true;
        QTest::newRow("same text, UTF-8") << false << large << kUtf8 << false;
        QTest::newRow("same text, GBK, baseline decoded") << false << kZhongwenGbk << kGbk << true;
    }
    void keepsTheOlderCopy()
    {
        QFETCH(bool, byBytes);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, baselineReadFirst);
        // Held in an optional so that the baseline can be destroyed in the middle of the test.
        std::optional<Page> baseline = fresh(body, contentType);
        if (baselineReadFirst)
            baseline->text();
        // Kept as a void pointer, because QCOMPARE on char pointers would compare the strings and
        // not the addresses. It serves only as an address and is not read through, so it may
        // outlive the baseline.
        const void* const kept = baseline->bytes().constData();
        const Page current = fresh(body, contentType);
        // The two pages must start with storage of their own, otherwise the checks below would
        // hold without any sharing having taken place.
        QVERIFY(current.bytes().constData() != kept);
        // The baseline is the receiver and the newer page the argument; the checks that follow
        // expect the receiver's storage to survive.
        QVERIFY(byBytes ? baseline->sameBytes(current) : baseline->sameText(current));
        QCOMPARE(static_cast<const void*>(baseline->bytes().constData()), kept);
        // The newer page now points at the baseline's bytes, so equal bodies are held once.
        QCOMPARE(static_cast<const void*>(current.bytes().constData()), kept);
        // Dropping the baseline leaves the newer page whole.
        baseline.reset();
        // The shared bytes must live as long as any page uses them, not as long as the page they
        // came from.
        QCOMPARE(current.bytes(), body);
        QCOMPARE(current.text(), textOf(body, contentType));
    }

    void pageGivenAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("text") << QStringLiteral(u"<p>备案号 123</p>") << QStringLiteral(u"备案号");
        QTest::newRow("letter case") << "Hello"
                                     << "hello";
        QTest::newRow("empty") << ""
                               << "x";
        QTest::newRow("empty keyword") << "x"
                                       << "";
    }
    void pageGivenAsText()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        const Page page = Page::fromText(text);
        QCOMPARE(page, text);
        QCOMPARE(page.text(), text);
        QCOMPARE(page.isTextEmpty(), text.isEmpty());
        QCOMPARE(page.containsText(keyword), text.contains(keyword));
        // A page made from text has no body, so it reports no bytes and no encoding, even when its
        // text is not empty.
        QCOMPARE(page.byteSize(), qsizetype(0));
        QVERIFY(page.encoding().isEmpty());
        QVERIFY(page.sameText(Page(text)));
        // The same text sent as UTF-8 must be equal from either side, although one page has bytes
        // and the other has none.
        QVERIFY(page.sameText(fresh(text.toUtf8(), kUtf8)));
        QVERIFY(fresh(text.toUtf8(), kUtf8).sameText(page));
        QVERIFY(!page.sameText(Page(text + "!")));
        const Page copy = page;
        QVERIFY(copy.sameText(page));
        QCOMPARE(copy, text);
    }

    void noPage()
    {
        // A default page behaves as one with empty text. It equals a page from a null string, from
        // an empty body and from a lone byte order mark, and differs from one that holds a letter.
        const Page none;
        QVERIFY(none.text().isEmpty());
        QVERIFY(none.isTextEmpty());
        // The expected value is taken from Qt's own search for a null string in a null string.
        QCOMPARE(none.containsText(QString()), QString().contains(QString()));
        QVERIFY(!none.containsText(QStringLiteral("x")));
        QVERIFY(none.sameText(Page()));
        QVERIFY(none.sameText(Page(QString())));
        QVERIFY(none.sameText(fresh(QByteArray(), kUtf8)));
        QVERIFY(none.sameText(fresh(kBom, kUtf8)));
        QVERIFY(fresh(kBom, kUtf8).sameText(none));
        QVERIFY(!none.sameText(fresh("x", kUtf8)));
        QVERIFY(!fresh("x", kUtf8).sameText(none));
        QCOMPARE(none.byteSize(), qsizetype(0));
        QCOMPARE(none, QString());
    }

    // Every valid and invalid byte sequence of one to three bytes, and the
    // four-byte ones around the limits of the code space, behind an ASCII run
    // of each length that puts them at another place of a 16-byte block or
    // across two: a page tells valid UTF-8 from invalid exactly as the decoder
    // does.
    void validityAsTheDecoderHasIt_data()
    {
        QTest::addColumn<int>("prefix");
        // The run's length is the offset of the sequence. With 14, a three-byte sequence takes
        // offsets 14, 15 and 16 and so crosses the first block border; with 16 it opens the second
        // block, and 29 and 31 do the like around offset 32.
        for (int prefix : {0, 1, 7, 8, 13, 14, 15, 16, 17, 29, 31})
            QTest::addRow("ASCII run of %d", prefix) << prefix;
    }
    void validityAsTheDecoderHasIt()
    {
        QFETCH(int, prefix);
        const QByteArray run(prefix, 'a');
        Mismatches mismatches;
        for (int a = 0; a < 256; ++a) {
            mismatches.check(run + char(a));
            // Second bytes from 0x40 up take in ASCII, the whole continuation range 0x80 to 0xbf,
            // and the lead bytes above it.
            for (int b = 0x40; b < 256; ++b) {
                mismatches.check(run + char(a) + char(b));
                // A third byte is tried only after a first byte of 0xc0 or more and a continuation
                // byte; after anything else it could not belong to the same character.
                if (a < 0xc0 || b < 0x80 || b > 0xbf)
                    continue;
                // The continuation range and one value beyond each end, 66 in all.
                for (int c = 0x7f; c <= 0xc0; ++c)
                    mismatches.check(run + char(a) + char(b) + char(c));
            }
        }
        // With f0, second bytes below 0x90 are overlong forms; with f4, those above 0x8f pass
        // U+10FFFF; from f5 on nothing is valid. The third and fourth bytes take just the values
        // on both sides of each limit, which makes 8 x 66 x 4 x 4 = 8448 sequences per run length.
        for (int a = 0xf0; a <= 0xf7; ++a) {
            for (int b = 0x7f; b <= 0xc0; ++b) {
                for (int c : {0x7f, 0x80, 0xbf, 0xc0}) {
                    for (int d : {0x7f, 0x80, 0xbf, 0xc0})
                        mismatches.check(run + char(a) + char(b) + char(c) + char(d));
                }
            }
        }
        // Checked once at the end, so that the hundreds of thousands of sequences cost no QtTest
        // call each; the message shows the first one that disagreed, in hex.
        QVERIFY2(mismatches.count == 0, mismatches.first.constData());
    }

    // Valid characters and stray bytes mixed at random, in pieces of every
    // length up to a few blocks, and one bad byte in a large page.
    void validityOfMixedBytes_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 4; ++seed)
            QTest::addRow("seed %d", seed) << seed;
    }
    void validityOfMixedBytes()
    {
        QFETCH(int, seed);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated by running
        // its row.
        QRandomGenerator random{quint32(seed)};
        // Complete characters of one to four bytes, among them limits: ed 9f bf is U+D7FF, the
        // last before the surrogates, and f4 8f bf bf is U+10FFFF, the last of all. None contains
        // a NUL, so appending them as C strings loses nothing.
        static const char* const kValid[] = {"a",
                                             "\xe4\xb8\xad",
                                             "\xf0\x9f\x98\x80",
                                             "\xc3\xa9",
                                             "\xef\xbb\xbf",
                                             "\xef\xbf\xbf",
                                             "\xf4\x8f\xbf\xbf",
                                             "\xed\x9f\xbf"};
        // Values at the borders of the byte classes. They are not all wrong: 0x00 and 0x7f are
        // ASCII, and neighbours may happen to form a character, so the decoder decides what is
        // valid. Elements must stay one byte wide, as sizeof is used as their count.
        static const quint8 kStray[] = {0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                        0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xf8, 0xff};
        Mismatches mismatches;
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            // From 0 to 79 pieces, so at most 79 x 4 = 316 bytes, and sometimes none.
            const int length = random.bounded(80);
            // From 0 to 7 percent. At 0 the comparison below is false for every piece, so about
            // one round in eight is wholly valid and the check is also tested for refusing good
            // input.
            const int strayPercent = random.bounded(8);
            for (int i = 0; i < length; ++i) {
                if (random.bounded(100) < strayPercent)
                    bytes += char(kStray[random.bounded(int(sizeof kStray))]);
                else
                    bytes += kValid[random.bounded(int(std::size(kValid)))];
            }
            mismatches.check(bytes);
        }
        QByteArray large = largePage("<p>end</p>");
        // The undamaged page comes first, as a long valid input.
        mismatches.check(large);
        for (int i = 0; i < 20; ++i) {
            // Damage goes into a copy, so each round has a single changed byte and the rounds do
            // not add up.
            QByteArray damaged = large;
            // The new byte may equal the old one or leave the page valid. That does no harm, since
            // check() asks for agreement with the decoder and not for an error.
            damaged[random.bounded(int(damaged.size()))] =
                char(kStray[random.bounded(int(sizeof kStray))]);
            mismatches.check(damaged);
        }
        QVERIFY2(mismatches.count == 0, mismatches.first.constData());
    }

private:
    // Where PageDecoder's validity check and the decoder disagree.
    struct Mismatches
    {
        int count = 0;
        QByteArray first;

        // Compares the two verdicts on one input and records a disagreement without stopping, so
        // one run counts them all.
        void check(const QByteArray& bytes)
        {
            // A new decoder each time, as the error flag would otherwise carry over. Stateless
            // makes a sequence cut off at the end an error, where a decoder with state would wait
            // for the rest.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            // decode() converts when its result is turned into a string, so this variable must be
            // built before hasError() is read, even though the text itself is not used.
            const QString text = decoder.decode(bytes);
            // The counter is raised only when the verdicts differ, and the bytes are stored only
            // at the first time. At most 200 bytes are kept, 599 characters in hex, so a
            // page-sized input does not flood the message.
            if (PageDecoder::isValidUtf8(bytes) != !decoder.hasError() && count++ == 0)
                first = bytes.left(200).toHex(' ');
        }
    };
};

// Runs the tests with a core application and no GUI. The moc output is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPage)
#include "tst_page.moc"
