/*
 * Checks how the encoding of a fetched page is chosen and how its bytes become text. The rows go
 * from label names, through the choice between byte order mark, Content-Type header, markup and
 * the bytes themselves, to the text that PageDecoder gives. WebTextDecoder is then called directly
 * with encoding names, over whole index tables and over the ASCII range. The last tests compare
 * its search in raw GBK bytes with a search in the decoded text, first on chosen pages and then on
 * random ones. The tests share nothing but the constants and the charset helper at the top.
 */
#include "fetch/EncodingLabels.h"
#include "fetch/EncodingSniffer.h"
#include "fetch/PageDecoder.h"
#include "fetch/WebTextDecoder.h"

#include <QCryptographicHash>
#include <QtTest>
#include <random>

namespace {

// A Content-Type without a charset, for rows where the header must have no say.
const QByteArray kHtml("text/html");
// "中文" in GBK and in UTF-8.
const QByteArray kZhongwenGbk("\xd6\xd0\xce\xc4");
const QByteArray kZhongwenUtf8("\xe4\xb8\xad\xe6\x96\x87");

// Builds a header value with the label unquoted and unchanged, so that odd labels reach the parser
// as they are.
QByteArray charset(const QByteArray& label)
{
    return "text/html; charset=" + label;
}

} // namespace

// The encoding of a page, found and read as a browser finds and reads it.
// Each row is named after the rule it exercises.
class TestEncoding : public QObject
{
    Q_OBJECT
private slots:
    // An empty encoding in the second column means that the label must be refused. The names are
    // compared by exact case, so the answer must be "GBK" but "gb18030", whatever the case of the
    // label.
    void labels_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("encoding");

        // The old names for the GB 2312 character set all give GBK, a larger set that contains it,
        // since pages labelled this way often use characters beyond it.
        QTest::newRow("label: gb_2312 -> gbk") << QByteArray("gb_2312") << QByteArray("GBK");
        QTest::newRow("label: gb_2312-80 -> gbk") << QByteArray("gb_2312-80") << QByteArray("GBK");
        QTest::newRow("label: chinese -> gbk") << QByteArray("chinese") << QByteArray("GBK");
        QTest::newRow("label: iso-ir-58 -> gbk") << QByteArray("iso-ir-58") << QByteArray("GBK");
        QTest::newRow("label: csiso58gb231280 -> gbk")
            << QByteArray("csiso58gb231280") << QByteArray("GBK");
        QTest::newRow("label: gb2312 -> gbk") << QByteArray("gb2312") << QByteArray("GBK");
        QTest::newRow("label: gb18030") << QByteArray("GB18030") << QByteArray("gb18030");
        QTest::newRow("label: cn-big5 -> big5") << QByteArray("cn-big5") << QByteArray("Big5");
        QTest::newRow("label: big5-hkscs -> big5")
            << QByteArray("big5-hkscs") << QByteArray("Big5");
        QTest::newRow("label: iso-8859-16")
            << QByteArray("iso-8859-16") << QByteArray("ISO-8859-16");
        QTest::newRow("label: koi8-ru -> koi8-u") << QByteArray("koi8-ru") << QByteArray("KOI8-U");
        // Latin-1 and ASCII labels give windows-1252, which puts printable characters such as
        // curly quotes and the euro sign in 0x80..0x9F, where ISO-8859-1 has control codes.
        QTest::newRow("label: iso-8859-1 -> windows-1252")
            << QByteArray("iso-8859-1") << QByteArray("windows-1252");
        QTest::newRow("label: us-ascii -> windows-1252")
            << QByteArray("us-ascii") << QByteArray("windows-1252");
        // Tab, line feed, form feed, carriage return and blank are stripped from both ends before
        // the lookup, and case is ignored.
        QTest::newRow("label: latin1 with blanks and capitals -> windows-1252")
            << QByteArray(" \t LaTiN1\r\n\f") << QByteArray("windows-1252");
        QTest::newRow("label: iso-8859-9 -> windows-1254")
            << QByteArray("iso-8859-9") << QByteArray("windows-1254");
        QTest::newRow("label: tis-620 -> windows-874")
            << QByteArray("tis-620") << QByteArray("windows-874");
        QTest::newRow("label: ks_c_5601-1987 -> euc-kr")
            << QByteArray("ks_c_5601-1987") << QByteArray("EUC-KR");
        QTest::newRow("label: windows-31j -> shift_jis")
            << QByteArray("windows-31j") << QByteArray("Shift_JIS");
        // "replacement" is an encoding of its own here, not a refusal: it ends the search for an
        // encoding, while an empty answer lets the search go on.
        QTest::newRow("label: iso-2022-kr -> replacement")
            << QByteArray("iso-2022-kr") << QByteArray("replacement");
        QTest::newRow("label: hz-gb-2312 -> replacement")
            << QByteArray("hz-gb-2312") << QByteArray("replacement");
        QTest::newRow("label: unicode -> utf-16le")
            << QByteArray("unicode") << QByteArray("UTF-16LE");
        QTest::newRow("label: unicodefffe -> utf-16be")
            << QByteArray("unicodefffe") << QByteArray("UTF-16BE");
        QTest::newRow("label: x-user-defined")
            << QByteArray("x-user-defined") << QByteArray("x-user-defined");
        QTest::newRow("label: utf8") << QByteArray("UTF8") << QByteArray("UTF-8");
        QTest::newRow("label: utf-7 refused") << QByteArray("utf-7") << QByteArray();
        QTest::newRow("label: utf-32 refused") << QByteArray("utf-32") << QByteArray();
        // A code page name known to conversion libraries is not enough; a label has to be in the
        // web's own list.
        QTest::newRow("label: cp936 is no web label") << QByteArray("cp936") << QByteArray();
        QTest::newRow("label: ebcdic refused") << QByteArray("ibm037") << QByteArray();
        // Blanks are stripped at the ends only, so a label with one inside matches nothing.
        QTest::newRow("label: inner blank") << QByteArray("utf -8") << QByteArray();
        // The vertical tab is not among the blanks that are stripped, though C's isspace() counts
        // it as one.
        QTest::newRow("label: vertical tab is no blank") << QByteArray("\vutf-8") << QByteArray();
        QTest::newRow("label: empty") << QByteArray() << QByteArray();
        QTest::newRow("label: overlong") << QByteArray(300, 'a') << QByteArray();
    }
    void labels()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, encoding);
        QCOMPARE(EncodingLabels::encodingFor(label), encoding);
    }

    // The rows follow the order of precedence: byte order mark, header, prescan of the markup,
    // then a guess from the bytes. A body of plain ASCII is valid UTF-8, so an answer of UTF-8 for
    // such a body often means that no declaration was accepted.
    void sniff_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("encoding");

        // The usual rival declaration. It names Big5 where the source under test mostly names
        // another encoding, so the answer shows which of the two was used.
        const QByteArray big5("<meta charset=big5>");
        // Byte order mark.
        QTest::newRow("bom utf-8 outranks header")
            << ("\xef\xbb\xbf" + kZhongwenUtf8) << charset("gbk") << QByteArray("UTF-8");
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        QTest::newRow("bom utf-16le outranks header")
            << QByteArray("\xff\xfe<\0p\0>\0", 8) << charset("utf-8") << QByteArray("UTF-16LE");
        QTest::newRow("bom utf-16be outranks meta")
            << QByteArray("\xfe\xff\0<", 4) + big5 << kHtml << QByteArray("UTF-16BE");
        // EF BB without BF is no mark, and the bytes are not valid UTF-8 either, so the choice
        // falls through to gb18030.
        QTest::newRow("bom: half a mark is none")
            << QByteArray("\xef\xbbx") << kHtml << QByteArray("gb18030");
        // Content-Type header.
        QTest::newRow("header outranks meta") << big5 << charset("gbk") << QByteArray("GBK");
        QTest::newRow("header: quoted")
            << big5 << QByteArray("text/html; charset=\"gbk\"") << QByteArray("GBK");
        // The parameter name is matched in any case, blanks around "=" are allowed, single quotes
        // count as quotes, and what follows the closing quote is ignored.
        QTest::newRow("header: single quotes, blanks, capitals")
            << big5 << QByteArray("text/html;CharSet = 'GB_2312' ;q=1") << QByteArray("GBK");
        // An opening quote without its partner makes the header say nothing, so the meta in the
        // body decides.
        QTest::newRow("header: unmatched quote is no charset")
            << big5 << QByteArray("text/html; charset=\"gbk") << QByteArray("Big5");
        QTest::newRow("header: unknown label goes on to the prescan")
            << big5 << charset("bogus") << QByteArray("Big5");
        // The refused label leaves the header without a say and the body has no markup, so the
        // valid UTF-8 bytes decide.
        QTest::newRow("header: utf-7 refused")
            << kZhongwenUtf8 << charset("utf-7") << QByteArray("UTF-8");
        // The word must be a parameter after a semicolon; inside the media type it does not count.
        QTest::newRow("header: charset in the media type is none")
            << big5 << QByteArray("application/x-charset=gbk") << QByteArray("Big5");
        // A header may name UTF-16 and is believed. A meta that names it is not, as a row further
        // down shows.
        QTest::newRow("header: utf-16 taken as it is")
            << QByteArray("<\0p\0", 4) << charset("utf-16") << QByteArray("UTF-16LE");
        QTest::newRow("header: x-user-defined taken as it is")
            << QByteArray("x") << charset("x-user-defined") << QByteArray("x-user-defined");
        QTest::newRow("header: iso-2022-kr -> replacement")
            << QByteArray("x") << charset("iso-2022-kr") << QByteArray("replacement");
        QTest::newRow("label: gb_2312 -> gbk in the header")
            << kZhongwenGbk << charset("gb_2312") << QByteArray("GBK");
        QTest::newRow("label: csiso58gb231280 -> gbk in a meta")
            << ("<meta charset=csiso58gb231280>" + kZhongwenGbk) << kHtml << QByteArray("GBK");
        // The prescan.
        QTest::newRow("prescan: meta charset") << big5 << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: capitals")
            << QByteArray("<META CHARSET=\"BIG5\">") << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: meta then slash")
            << QByteArray("<meta/charset=big5>") << kHtml << QByteArray("Big5");
        // The tag's name is "metacharset", which is not "meta", so no declaration is found and the
        // ASCII body passes as UTF-8.
        QTest::newRow("prescan: no blank after meta is another tag")
            << QByteArray("<metacharset=big5>") << kHtml << QByteArray("UTF-8");
        // The GBK bytes at the end are not valid UTF-8, so the answer must come from the second
        // meta. Reading the comment would give GBK, and finding no meta at all would give gb18030.
        QTest::newRow("prescan: comment skipped")
            << QByteArray("<!-- <meta charset=gb2312> --><meta charset=\"utf-8\">") + kZhongwenGbk
            << kHtml << QByteArray("UTF-8");
        // The two dashes that open the comment may also close it, so "<!-->" is complete and the
        // meta after it is real.
        QTest::newRow("prescan: comment <!--> ends at once")
            << QByteArray("<!--><meta charset=big5>-->") << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: <!---> is a whole comment")
            << QByteArray("<!---><meta charset=gbk>--><meta charset=big5>") << kHtml
            << QByteArray("GBK");
        // A comment that is not closed takes the rest of the body with it, the meta included.
        QTest::newRow("prescan: unterminated comment")
            << QByteArray("<!-- <meta charset=gbk>") << kHtml << QByteArray("UTF-8");
        // The ">" inside the quotes must not end the div, and the meta inside them must not count.
        // Skipping to the first ">" would be wrong for tags with attributes.
        QTest::newRow("prescan: charset in another tag's quoted attribute")
            << QByteArray("<div title=\"<meta charset=gbk>\"><meta charset=big5>") << kHtml
            << QByteArray("Big5");
        QTest::newRow("prescan: charset in an end tag's attribute")
            << QByteArray("</div title='<meta charset=gbk>'><meta charset=big5>") << kHtml
            << QByteArray("Big5");
        // These constructs have no attributes to parse and end at the first ">", here the one that
        // closes the inner meta. The GBK label is skipped with them and the next meta is read.
        QTest::newRow("prescan: <! skipped to >")
            << QByteArray("<!DOCTYPE html><!x <meta charset=gbk>") + big5 << kHtml
            << QByteArray("Big5");
        QTest::newRow("prescan: <? skipped to the first >")
            << QByteArray("<?php <meta charset=gbk> ?>") + big5 << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: </ without a letter skipped to the first >")
            << QByteArray("</ <meta charset=gbk>") + big5 << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: text is not a tag")
            << QByteArray("<p>charset=gbk <meta charset=big5>") << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: charset word in text only")
            << QByteArray("<p>charset=gbk</p>") << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: unknown label continues")
            << QByteArray("<meta charset=nonsense>") + big5 << kHtml << QByteArray("Big5");
        // Without quotes the value runs up to a blank or ">", so the label is "gbk/", which is
        // unknown, and the search goes on to the next meta.
        QTest::newRow("prescan: unquoted value takes the slash")
            << QByteArray("<meta charset=gbk/>") + big5 << kHtml << QByteArray("Big5");
        // A meta counts once its closing ">" has been seen. In this row and the four after it the
        // bytes end earlier, so the values already read are dropped.
        QTest::newRow("prescan: unterminated tag")
            << QByteArray("<meta charset=gbk") << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: meta cut after a blank")
            << QByteArray("<meta charset=gbk ") << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: meta cut in an attribute's name")
            << QByteArray("<meta http-equiv=content-type content='charset=gbk' cha") << kHtml
            << QByteArray("UTF-8");
        QTest::newRow("prescan: meta cut after =")
            << QByteArray("<meta http-equiv=content-type content='charset=gbk' x= ") << kHtml
            << QByteArray("UTF-8");
        QTest::newRow("prescan: meta cut in a quoted value")
            << QByteArray("<meta charset=big5 content='x") << kHtml << QByteArray("UTF-8");
        // The unfinished tag at the end does not undo the complete meta before it.
        QTest::newRow("prescan: tag cut in its name")
            << QByteArray("<meta charset=big5><di") << kHtml << QByteArray("Big5");
        // Running out of bytes inside a tag ends the search for a meta, but the XML declaration at
        // the start is still tried afterwards.
        QTest::newRow("prescan: cut in a tag still reads the xml declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"big5\"?><p class=\"x") << kHtml
            << QByteArray("Big5");
        // The value has no closing quote, so it swallows the second meta as well and the bytes run
        // out inside the first.
        QTest::newRow("prescan: unterminated quote")
            << QByteArray("<meta charset=\"gbk>") + big5 << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: content with http-equiv content-type")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">")
            << kHtml << QByteArray("GBK");
        // The attributes are gathered first and judged at the end of the tag, so their order does
        // not matter.
        QTest::newRow("prescan: http-equiv after content")
            << QByteArray("<meta content='text/html;charset=gbk' http-equiv=content-type>") << kHtml
            << QByteArray("GBK");
        // The content attribute counts only together with http-equiv=content-type. Without it the
        // meta is passed over and the next one is read.
        QTest::newRow("prescan: content without http-equiv ignored")
            << QByteArray("<meta content=\"text/html; charset=gbk\">") + big5 << kHtml
            << QByteArray("Big5");
        QTest::newRow("prescan: http-equiv without content-type ignored")
            << QByteArray("<meta http-equiv=refresh content=\"5; charset=gbk\">") << kHtml
            << QByteArray("UTF-8");
        // The charset attribute wins over a charset inside content, whether it comes after it, as
        // here, or before it, as in the next row.
        QTest::newRow("prescan: charset attribute beats content")
            << QByteArray("<meta http-equiv=content-type content='charset=big5' charset=gbk>")
            << kHtml << QByteArray("GBK");
        QTest::newRow("prescan: content after charset changes nothing")
            << QByteArray("<meta charset=gbk http-equiv=content-type content='charset=big5'>")
            << kHtml << QByteArray("GBK");
        // The first of two attributes with the same name is kept, and names are compared without
        // regard to case.
        QTest::newRow("prescan: repeated attribute ignored")
            << QByteArray("<meta charset=big5 CHARSET=gbk>") << kHtml << QByteArray("Big5");
        // The first http-equiv says "refresh", so the content attribute counts for nothing.
        QTest::newRow("prescan: repeated http-equiv ignored")
            << QByteArray("<meta http-equiv=refresh http-equiv=content-type "
                          "content='charset=gbk'>")
            << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: content with blanks around =")
            << QByteArray("<meta http-equiv=content-type content='text/html; charset = gbk'>")
            << kHtml << QByteArray("GBK");
        // "charset" with no "=" after it is not the end of the search: it resumes behind that word
        // and finds the second one.
        QTest::newRow("prescan: content looks past charset without =")
            << QByteArray("<meta http-equiv=content-type content='charsetx; charset=gbk'>") << kHtml
            << QByteArray("GBK");
        // Here the first "charset" does have a value. It is an unknown label, but the search
        // inside content stops there and does not reach the gbk.
        QTest::newRow("prescan: content stops at the first value")
            << QByteArray("<meta http-equiv=content-type content='charset=bogus; charset=gbk'>")
            << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: content with an unmatched quote")
            << QByteArray("<meta http-equiv=content-type content='text/html; charset=\"gbk'>")
            << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: content value up to ;")
            << QByteArray("<meta http-equiv=content-type content=\"charset=gbk;x\">") << kHtml
            << QByteArray("GBK");
        // A meta that could be read as ASCII cannot stand in a UTF-16 page, so UTF-8 is taken
        // instead. The GBK bytes behind it rule out that the answer came from the guess.
        QTest::newRow("prescan: utf-16 in a meta means utf-8")
            << QByteArray("<meta charset=utf-16>") + kZhongwenGbk << kHtml << QByteArray("UTF-8");
        // The meta's x-user-defined becomes windows-1252, while the header's is kept as it is. The
        // ASCII body would give UTF-8 if the meta were ignored.
        QTest::newRow("prescan: x-user-defined in a meta means windows-1252")
            << QByteArray("<meta charset=x-user-defined>") << kHtml << QByteArray("windows-1252");
        QTest::newRow("prescan: attribute without value")
            << QByteArray("<meta charset><meta charset=big5>") << kHtml << QByteArray("Big5");
        // The meta starts right behind the first 1024 bytes and is not seen.
        QTest::newRow("prescan: only the first 1024 bytes")
            << QByteArray(1024, ' ') + big5 << kHtml << QByteArray("UTF-8");
        // The meta is 19 bytes long: 1005 blanks before it put its ">" at the last byte that is
        // looked at. In the next row 1006 blanks push the ">" one byte too far, and the meta
        // counts as cut off.
        QTest::newRow("prescan: meta closed at byte 1024")
            << QByteArray(1024 - big5.size(), ' ') + big5 << kHtml << QByteArray("Big5");
        QTest::newRow("prescan: meta cut at byte 1024")
            << QByteArray(1025 - big5.size(), ' ') + big5 << kHtml << QByteArray("UTF-8");
        // "<?xml" with a zero byte in each character is enough to tell UTF-16 and its byte order;
        // no encoding has to be declared.
        QTest::newRow("prescan: utf-16le xml declaration")
            << QByteArray("<\0?\0x\0m\0l\0", 10) << kHtml << QByteArray("UTF-16LE");
        QTest::newRow("prescan: utf-16be xml declaration")
            << QByteArray("\0<\0?\0x\0m\0l", 10) << kHtml << QByteArray("UTF-16BE");
        QTest::newRow("prescan: xml declaration when no meta")
            << QByteArray("<?xml version=\"1.0\" encoding=\"big5\"?><p>") << kHtml
            << QByteArray("Big5");
        // The declaration comes first in the bytes, yet it is used only when no meta gives an
        // answer.
        QTest::newRow("prescan: meta beats xml declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"big5\"?><meta charset=gbk>") << kHtml
            << QByteArray("GBK");
        QTest::newRow("prescan: xml declaration utf-16 means utf-8")
            << QByteArray("<?xml encoding='utf-16'?>") << kHtml << QByteArray("UTF-8");
        // One blank before "<?xml" is enough for the declaration to be ignored.
        QTest::newRow("prescan: xml declaration not at the start")
            << QByteArray(" <?xml encoding='big5'?>") << kHtml << QByteArray("UTF-8");
        QTest::newRow("prescan: the site's old meta left in a comment")
            << QByteArray("<!-- <meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=gb2312\"> -->\n<meta charset=\"utf-8\">") +
                   kZhongwenUtf8
            << kHtml << QByteArray("UTF-8");
        // Nothing declared.
        QTest::newRow("fallback: valid utf-8") << kZhongwenUtf8 << kHtml << QByteArray("UTF-8");
        // With no header, no markup and bytes that are not UTF-8, gb18030 is the last resort. D6
        // opens a two-byte UTF-8 sequence, but D0 cannot continue it.
        QTest::newRow("fallback: otherwise gb18030")
            << kZhongwenGbk << QByteArray() << QByteArray("gb18030");
    }
    void sniff()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, encoding);
        // Both entry points must give the same answer, so a rule changed in one of them alone
        // fails here.
        QCOMPARE(EncodingSniffer::sniff(body, contentType).encoding, encoding);
        QCOMPARE(PageDecoder::choose(body, contentType).encoding, encoding);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        // One U+FFFD stands for one decoding error, so the number of them in a row's text checks
        // how many errors were counted and which bytes were read again.
        const QString r(QChar(0xFFFD));
        QTest::newRow("gbk: 中文") << QByteArray("gbk") << kZhongwenGbk << QStringLiteral(u"中文");
        QTest::newRow("gbk: 0x80 is the euro sign")
            << QByteArray("gb2312") << QByteArray("1\x80") << QStringLiteral(u"1€");
        // The gbk label is decoded with the gb18030 rules, four-byte sequences included.
        QTest::newRow("gbk: four-byte sequences too")
            << QByteArray("gbk") << QByteArray("\x81\x30\x81\x30") << QStringLiteral(u"\u0080");
        // The character lies outside the BMP and takes two UTF-16 units in a QString, hence
        // fromUcs4 instead of a single QChar.
        QTest::newRow("gb18030: a character outside the BMP")
            << QByteArray("gb18030") << QByteArray("\x95\x32\x82\x36")
            << QString::fromUcs4(U"\U00020000", 1);
        QTest::newRow("gb18030: A3A0 is the ideographic space")
            << QByteArray("gb18030") << QByteArray("\xa3\xa0") << QStringLiteral(u"\u3000");
        QTest::newRow("gb18030: A6D9 is a vertical comma")
            << QByteArray("gb18030") << QByteArray("\xa6\xd9") << QStringLiteral(u"\ufe10");
        QTest::newRow("gb18030: FE59 is a CJK ideograph")
            << QByteArray("gb18030") << QByteArray("\xfe\x59") << QStringLiteral(u"\u9fb4");
        QTest::newRow("gb18030: 0xFF is an error")
            << QByteArray("gb18030") << QByteArray("a\xff") << (u'a' + r);
        QTest::newRow("gb18030: lead byte at the end is an error")
            << QByteArray("gb18030") << QByteArray("a\x81") << (u'a' + r);
        // "<" cannot be a second byte, so the lead alone is the error and "<" is read again.
        // Swallowing it would let one stray byte destroy a tag.
        QTest::newRow("gb18030: ASCII after a lead byte is read again")
            << QByteArray("gb18030") << QByteArray("\x81<p>") << (r + QStringLiteral(u"<p>"));
        // The form is right but the number has no character: (0x85 - 0x81) * 12600 = 50400, in the
        // gap between the BMP ranges and the planes above. All four bytes are used up by the one
        // error.
        QTest::newRow("gb18030: four bytes out of range are one error")
            << QByteArray("gb18030") << QByteArray("\x85\x30\x81\x30z") << (r + u'z');
        // The blank cannot be a third byte, so the lead is the error, and both 0x30 and the blank
        // are read again as "0 ".
        QTest::newRow("gb18030: bad third byte reads the second again")
            << QByteArray("gb18030") << QByteArray("\x81\x30 ") << (r + QStringLiteral(u"0 "));
        QTest::newRow("gb18030: sequence cut at the end is one error")
            << QByteArray("gb18030") << QByteArray("\x81\x30\x81") << r;
        QTest::newRow("windows-1252: 0x93 0x94 are curly quotes")
            << QByteArray("windows-1252") << QByteArray("\x93hi\x94") << QStringLiteral(u"“hi”");
        QTest::newRow("windows-1252: iso-8859-1 label, 0x80 is the euro sign")
            << QByteArray("iso-8859-1") << QByteArray("\x80 caf\xe9") << QStringLiteral(u"€ café");
        QTest::newRow("windows-1252: us-ascii label reads high bytes")
            << QByteArray("us-ascii") << QByteArray("\x85") << QStringLiteral(u"…");
        // Bytes that windows-1252 leaves without a printable character become the control code of
        // the same number. The next row shows that windows-1253 treats such a gap as an error
        // instead.
        QTest::newRow("windows-1252: 0x81 is a C1 control")
            << QByteArray("latin1") << QByteArray("\x81") << QStringLiteral(u"\u0081");
        QTest::newRow("windows-1253: 0xAA is unassigned")
            << QByteArray("windows-1253") << QByteArray("\xaa") << r;
        QTest::newRow("windows-1255: 0xCA is holam haser")
            << QByteArray("windows-1255") << QByteArray("\xca") << QStringLiteral(u"\u05ba");
        QTest::newRow("windows-874: 0xDB is unassigned")
            << QByteArray("tis-620") << QByteArray("\xdb\xa1") << (r + QStringLiteral(u"\u0e01"));
        QTest::newRow("koi8-u: 0xAE is short u")
            << QByteArray("koi8-ru") << QByteArray("\xae\xbe") << QStringLiteral(u"ўЎ");
        QTest::newRow("iso-8859-16: 0xA4 is the euro sign")
            << QByteArray("iso-8859-16") << QByteArray("\xa4\xaa") << QStringLiteral(u"€Ș");
        QTest::newRow("ibm866: Cyrillic")
            << QByteArray("cp866") << QByteArray("\x80\xa0") << QStringLiteral(u"Аа");
        QTest::newRow("big5: 中文")
            << QByteArray("big5") << QByteArray("\xa4\xa4\xa4\xe5") << QStringLiteral(u"中文");
        // One byte pair can give two characters, a letter and a combining mark, so the text may
        // have more characters than the bytes have pairs.
        QTest::newRow("big5: 0x8862 is two characters")
            << QByteArray("big5") << QByteArray("\x88\x62") << QStringLiteral(u"\u00ca\u0304");
        QTest::newRow("big5: Hong Kong supplement")
            << QByteArray("big5-hkscs") << QByteArray("\x87\xa4") << QStringLiteral(u"\u9f97");
        // The pair has no character and its second byte is ASCII, so only the lead is lost and "@"
        // is kept. The EUC-KR row with "[" follows the same rule.
        QTest::newRow("big5: unmapped pair with an ASCII trail")
            << QByteArray("big5") << QByteArray("\x81\x40") << (r + u'@');
        QTest::newRow("big5: 0x80 is an error") << QByteArray("big5") << QByteArray("\x80") << r;
        // ICU's converters drop a character cut off at the end of the bytes.
        QTest::newRow("big5: lead byte at the end is an error")
            << QByteArray("big5") << QByteArray("a\xa4") << (u'a' + r);
        QTest::newRow("euc-kr: lead byte at the end is an error")
            << QByteArray("euc-kr") << QByteArray("a\xb0") << (u'a' + r);
        QTest::newRow("shift_jis: lead byte at the end is an error")
            << QByteArray("shift_jis") << QByteArray("a\x93") << (u'a' + r);
        // Two of three bytes are there, and they must give one error together, not one each.
        QTest::newRow("euc-jp: JIS X 0212 cut off at the end is an error")
            << QByteArray("euc-jp") << QByteArray("a\x8f\xb0") << (u'a' + r);
        QTest::newRow("euc-kr: Hangul")
            << QByteArray("euc-kr") << QByteArray("\xc7\xd1\xb1\xdb") << QStringLiteral(u"한글");
        QTest::newRow("euc-kr: extended Hangul")
            << QByteArray("ks_c_5601-1987") << QByteArray("\x81\x41") << QStringLiteral(u"갂");
        QTest::newRow("euc-kr: unmapped pair with an ASCII trail")
            << QByteArray("euc-kr") << QByteArray("\x81\x5b") << (r + u'[');
        QTest::newRow("shift_jis: 日本")
            << QByteArray("shift_jis") << QByteArray("\x93\xfa\x96\x7b") << QStringLiteral(u"日本");
        QTest::newRow("shift_jis: half-width katakana")
            << QByteArray("sjis") << QByteArray("\xb1") << QStringLiteral(u"ｱ");
        // The byte stays a backslash and does not become a yen sign. The roman set of ISO-2022-JP,
        // near the end of these rows, does give the yen sign and the overline.
        QTest::newRow("shift_jis: 0x5C is the backslash")
            << QByteArray("sjis") << QByteArray("\x5c") << QStringLiteral(u"\\");
        QTest::newRow("shift_jis: 0x80 and DEL as they are")
            << QByteArray("sjis") << QByteArray("\x80\x7f\x1a")
            << QStringLiteral(u"\u0080\u007f\u001a");
        // The user-defined rows are mapped to the private use area, and their first pair gives its
        // first character, U+E000.
        QTest::newRow("shift_jis: user-defined area")
            << QByteArray("ms932") << QByteArray("\xf0\x40") << QStringLiteral(u"\ue000");
        QTest::newRow("shift_jis: 0xA0 is an error")
            << QByteArray("sjis") << QByteArray("\xa0") << r;
        QTest::newRow("euc-jp: 日本")
            << QByteArray("euc-jp") << QByteArray("\xc6\xfc\xcb\xdc") << QStringLiteral(u"日本");
        QTest::newRow("euc-jp: half-width katakana")
            << QByteArray("euc-jp") << QByteArray("\x8e\xb1") << QStringLiteral(u"ｱ");
        QTest::newRow("euc-jp: JIS X 0212")
            << QByteArray("euc-jp") << QByteArray("\x8f\xb0\xa1") << QStringLiteral(u"丂");
        // None of the three bytes is ASCII, so nothing is read again and the whole sequence is one
        // error.
        QTest::newRow("euc-jp: IBM extension rows of JIS X 0212 are unmapped")
            << QByteArray("euc-jp") << QByteArray("\x8f\xf3\xa1") << r;
        // The escape sequences switch the character set and give no text: ESC $ B starts two-byte
        // characters, ESC ( B goes back to ASCII for the "x".
        QTest::newRow("iso-2022-jp: JIS X 0208")
            << QByteArray("iso-2022-jp") << QByteArray("\x1b$BF|K\\\x1b(Bx")
            << QStringLiteral(u"日本x");
        QTest::newRow("iso-2022-jp: pair cut off at the end is an error")
            << QByteArray("iso-2022-jp") << QByteArray("a\x1b$B\x30") << (u'a' + r);
        // The line break is one error and does not switch back to ASCII: the pair after it is
        // still read as JIS X 0208.
        QTest::newRow("iso-2022-jp: line break inside JIS X 0208 is an error")
            << QByteArray("iso-2022-jp") << QByteArray("\x1b$B\x30\x21\n\x30\x21")
            << (QStringLiteral(u"亜") + r + QStringLiteral(u"亜"));
        // An escape that is followed at once by another, with no character between them, is an
        // error even though both are known.
        QTest::newRow("iso-2022-jp: two escapes in a row are an error")
            << QByteArray("iso-2022-jp") << QByteArray("\x1b$B\x1b(Ba") << (r + u'a');
        // Only the escape byte is lost; the bytes after it are read again as text. The same holds
        // in the next row, where the "$" survives the cut.
        QTest::newRow("iso-2022-jp: unknown escape, its bytes read again")
            << QByteArray("iso-2022-jp") << QByteArray("\x1bXa") << (r + QStringLiteral(u"Xa"));
        QTest::newRow("iso-2022-jp: escape cut off at the end")
            << QByteArray("iso-2022-jp") << QByteArray("a\x1b$") << (u'a' + r + u'$');
        // 0x31 is in the half-width katakana set, while 0x60 lies just past its last byte, 0x5F,
        // and is an error.
        QTest::newRow("iso-2022-jp: half-width katakana")
            << QByteArray("iso-2022-jp") << QByteArray("\x1b(I\x31\x60")
            << (QStringLiteral(u"ｱ") + r);
        QTest::newRow("iso-2022-jp: shift out is an error")
            << QByteArray("iso-2022-jp") << QByteArray("\x0e!") << (r + u'!');
        QTest::newRow("iso-2022-jp: JIS X 0201 roman")
            << QByteArray("iso-2022-jp") << QByteArray("\x1b(J\\~") << QStringLiteral(u"¥‾");
        // The three bytes are a valid start of a four-byte character, so they give one error
        // together, and the "z" that breaks it off is kept.
        QTest::newRow("utf-8: cut-off sequence is one error")
            << QByteArray("utf-8") << QByteArray("a\xf0\x9f\x98z") << (u'a' + r + u'z');
        // After ED the byte A0 is not allowed, as it would make a surrogate. The sequence breaks
        // at once and each byte is an error of its own, unlike the cut-off sequences around it.
        QTest::newRow("utf-8: surrogate bytes are three errors")
            << QByteArray("utf-8") << QByteArray("\xed\xa0\x80") << (r + r + r);
        QTest::newRow("utf-8: cut off at the end")
            << QByteArray("utf-8") << QByteArray("\xe4\xb8") << r;
        QTest::newRow("utf-16le: surrogate pair")
            << QByteArray("utf-16le") << QByteArray("\x3d\xd8\x00\xde", 4)
            << QString::fromUcs4(U"\U0001F600", 1);
        // The lone surrogate is replaced, but the unit after it is still read as "A".
        QTest::newRow("utf-16le: lone surrogate is an error")
            << QByteArray("utf-16") << QByteArray("\x00\xd8\x41\x00", 4) << (r + u'A');
        QTest::newRow("utf-16le: odd last byte is an error")
            << QByteArray("utf-16le") << QByteArray("A\0B", 3) << (u'A' + r);
        QTest::newRow("utf-16be") << QByteArray("utf-16be") << QByteArray("\x4e\x2d\x65\x87")
                                  << QStringLiteral(u"中文");
        // A high byte b gives U+F780 + (b - 0x80), so 0x80 gives U+F780 and 0xFF gives U+F7FF.
        // ASCII is unchanged.
        QTest::newRow("x-user-defined: high bytes to the private use area")
            << QByteArray("x-user-defined") << QByteArray("a\x80\xff")
            << QStringLiteral(u"a\uf780\uf7ff");
        // The whole page becomes a single U+FFFD whatever its length, so none of its bytes can
        // pass as markup. Only an empty page gives no character.
        QTest::newRow("replacement: one U+FFFD for the page")
            << QByteArray("iso-2022-kr") << QByteArray("\x1b$)C\x0e!!\x0f abc") << r;
        QTest::newRow("replacement: empty page stays empty")
            << QByteArray("hz-gb-2312") << QByteArray() << QString();
    }
    void decode()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The label goes in through the header, so each row also runs the label lookup and the
        // choice of encoding. A row whose bytes began with a byte order mark would be read by that
        // mark instead.
        QCOMPARE(PageDecoder::decode(bytes, charset(label)), text);
    }

    // Every character of every index of the Encoding Standard, each byte
    // sequence read on its own: the SHA-1 of the texts (joined by U+0001)
    // that the standard's indexes give, computed from its index files. A
    // change in ICU's tables, or a wrong correction, changes the digest.
    void wholeIndex_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("part"); // for EUC-JP: JIS X 0208 or 0212
        QTest::addColumn<QByteArray>("sha1");
        QTest::newRow("index: IBM866")
            << QByteArray("IBM866") << 0 << QByteArray("bd5e259b9c597f8f7ae07b5b3a93b167ea1a3038");
        QTest::newRow("index: ISO-8859-2")
            << QByteArray("ISO-8859-2") << 0
            << QByteArray("a77e80ad63fdabcd0a1f38d07a37fdabfe2499c2");
        QTest::newRow("index: ISO-8859-3")
            << QByteArray("ISO-8859-3") << 0
            << QByteArray("f147165b74a41d6b056c9ff0b7ab7424c76c7840");
        QTest::newRow("index: ISO-8859-4")
            << QByteArray("ISO-8859-4") << 0
            << QByteArray("540e00e7170fc4fadae89fb025dde3d70116d55b");
        QTest::newRow("index: ISO-8859-5")
            << QByteArray("ISO-8859-5") << 0
            << QByteArray("5f64838011cc70a988085e92acc30672e568bc1b");
        QTest::newRow("index: ISO-8859-6")
            << QByteArray("ISO-8859-6") << 0
            << QByteArray("6052df2c6399733276200f6572e23cb47b2249a0");
        QTest::newRow("index: ISO-8859-7")
            << QByteArray("ISO-8859-7") << 0
            << QByteArray("b9fb7ca27d2a075844363acee5f43fcb71df5063");
        QTest::newRow("index: ISO-8859-8")
            << QByteArray("ISO-8859-8") << 0
            << QByteArray("871a4bd82895b92357a7416b0826d1f2076a841b");
        // The same digest as ISO-8859-8: the two names differ in the order of the text, not in
        // their table.
        QTest::newRow("index: ISO-8859-8-I")
            << QByteArray("ISO-8859-8-I") << 0
            << QByteArray("871a4bd82895b92357a7416b0826d1f2076a841b");
        QTest::newRow("index: ISO-8859-10")
            << QByteArray("ISO-8859-10") << 0
            << QByteArray("a593948deae218a8618c1abecb57b4efc0bcea34");
        QTest::newRow("index: ISO-8859-13")
            << QByteArray("ISO-8859-13") << 0
            << QByteArray("a804fa0da542732f38654f061f9a90960972bd4c");
        QTest::newRow("index: ISO-8859-14")
            << QByteArray("ISO-8859-14") << 0
            << QByteArray("d750bdd94cfdf0bd70e32b37dfdd398a6fe55bcc");
        QTest::newRow("index: ISO-8859-15")
            << QByteArray("ISO-8859-15") << 0
            << QByteArray("5ae8f0071c0c6b371649216f78da4e89a8b496d6");
        QTest::newRow("index: ISO-8859-16")
            << QByteArray("ISO-8859-16") << 0
            << QByteArray("bfe0715bde4930efaa806453185eb50565cb5f06");
        QTest::newRow("index: KOI8-R")
            << QByteArray("KOI8-R") << 0 << QByteArray("5192529f7768be30c7d534b86eed599c1ecb55e2");
        QTest::newRow("index: KOI8-U")
            << QByteArray("KOI8-U") << 0 << QByteArray("3d813ecdf157aa1189e39a27c053adf781b2f91d");
        QTest::newRow("index: macintosh") << QByteArray("macintosh") << 0
                                          << QByteArray("18994c5422e2dee5196addff43e3dfdc65ff2e0a");
        QTest::newRow("index: windows-874")
            << QByteArray("windows-874") << 0
            << QByteArray("1361a284601312911c9aba16b3391b78f02fc251");
        QTest::newRow("index: windows-1250")
            << QByteArray("windows-1250") << 0
            << QByteArray("44e2305e391c4017bf7405109c1214992ba25c5d");
        QTest::newRow("index: windows-1251")
            << QByteArray("windows-1251") << 0
            << QByteArray("f0250b6bd33a4fa49a3d9321addb0afd343848db");
        QTest::newRow("index: windows-1252")
            << QByteArray("windows-1252") << 0
            << QByteArray("30208222e8b02f70e7659931e2878096bb5df471");
        QTest::newRow("index: windows-1253")
            << QByteArray("windows-1253") << 0
            << QByteArray("4af803cb50b50d10015965b16bfcb3cbbb65090c");
        QTest::newRow("index: windows-1254")
            << QByteArray("windows-1254") << 0
            << QByteArray("f7b3737e260a5d340a6011f1bac5aa2a561eb4df");
        QTest::newRow("index: windows-1255")
            << QByteArray("windows-1255") << 0
            << QByteArray("4386fd9a8d8d8f24a98b91135846873d64d5e08b");
        QTest::newRow("index: windows-1256")
            << QByteArray("windows-1256") << 0
            << QByteArray("c0172b390a346e39a814a0ddae13e326a2a92a1f");
        QTest::newRow("index: windows-1257")
            << QByteArray("windows-1257") << 0
            << QByteArray("a8d81690e0b8db9332490d4c7f80314018921577");
        QTest::newRow("index: windows-1258")
            << QByteArray("windows-1258") << 0
            << QByteArray("0804582635b32cd5548c1763908b58e7c015c772");
        QTest::newRow("index: x-mac-cyrillic")
            << QByteArray("x-mac-cyrillic") << 0
            << QByteArray("f1dd41062f7cc0b33d3ae8401755f3aa939dc2c5");
        // Covers the two-byte characters; the test builds no four-byte sequences. GBK has no row
        // of its own.
        QTest::newRow("index: gb18030")
            << QByteArray("gb18030") << 0 << QByteArray("6648ee7e93255850c89e82276df7c50c4d147185");
        QTest::newRow("index: Big5")
            << QByteArray("Big5") << 0 << QByteArray("ea66fa2c992f7e44e2c588ef41d218479de87f35");
        QTest::newRow("index: EUC-KR")
            << QByteArray("EUC-KR") << 0 << QByteArray("09963a087739ed3cc387a05c5082fa4289071f4f");
        QTest::newRow("index: Shift_JIS") << QByteArray("Shift_JIS") << 0
                                          << QByteArray("3fe528a2892e19857f7510b847f1c78e737fe077");
        QTest::newRow("index: EUC-JP, JIS X 0208")
            << QByteArray("EUC-JP") << 208
            << QByteArray("04e07da2ca49fb96fc1e5fabdeeeca32df98af01");
        QTest::newRow("index: EUC-JP, JIS X 0212")
            << QByteArray("EUC-JP") << 212
            << QByteArray("dd7650ccefc2595c2f7ef199c8b0a2730df93ea2");
    }
    // Goes through the index positions p in order and works out the bytes that lead to each. The
    // order must not change, because the digest is taken over the joined texts.
    void wholeIndex()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(int, part);
        QFETCH(QByteArray, sha1);
        QList<QByteArray> sequences;
        const auto pair = [](int lead, int trail) {
            return QByteArray(1, char(lead)) + char(trail);
        };
        if (encoding == "gb18030") {
            // 126 leads of 190 trails each. The trails run 0x40..0x7E and 0x80..0xFE, so from
            // position 63 on the offset grows by one to step over 0x7F: 63 + 0x41 = 0x80. The last
            // position, 23939, gives FE FE.
            for (int p = 0; p < 23940; ++p)
                sequences << pair(0x81 + p / 190, p % 190 + (p % 190 < 0x3F ? 0x40 : 0x41));
        } else if (encoding == "Big5") {
            // 126 leads of 157 trails. The trails jump from 0x7E to 0xA1: position 62 gives 62 +
            // 0x40 = 0x7E, position 63 gives 63 + 0x62 = 0xA1.
            for (int p = 0; p < 19782; ++p)
                sequences << pair(0x81 + p / 157, p % 157 + (p % 157 < 0x3F ? 0x40 : 0x62));
        } else if (encoding == "EUC-KR") {
            // The trails run from 0x41 to 0xFE without a gap, so one offset is enough. Trails
            // without a character are included and count as errors in the digest.
            for (int p = 0; p < 23940; ++p)
                sequences << pair(0x81 + p / 190, 0x41 + p % 190);
        } else if (encoding == "Shift_JIS") {
            for (int p = 0; p < 11280; ++p) {
                // The leads come in two blocks, 0x81..0x9F and 0xE0..0xFC, with the single-byte
                // katakana between them. Lead number 30 gives 0x9F and number 31 gives 0xC1 + 31 =
                // 0xE0.
                const int lead = p / 188 < 0x1F ? 0x81 + p / 188 : 0xC1 + p / 188;
                sequences << pair(lead, p % 188 + (p % 188 < 0x3F ? 0x40 : 0x41));
            }
        } else if (encoding == "EUC-JP") {
            // A square of 94 by 94, both bytes from 0xA1 to 0xFE. JIS X 0212 uses the same square
            // behind the prefix byte 0x8F, which is what part 212 adds.
            for (int p = 0; p < 94 * 94; ++p)
                sequences << (part == 212 ? QByteArray("\x8f") : QByteArray()) +
                                 pair(0xA1 + p / 94, 0xA1 + p % 94);
        } else {
            // Single-byte encodings are tested on their upper half only; the lower half is the
            // same for all of them and is checked in asciiReadsAsAscii.
            for (int b = 0x80; b <= 0xFF; ++b)
                sequences << QByteArray(1, char(b));
        }
        QStringList texts;
        // Each sequence is decoded by itself, so an error in one cannot take bytes from the next.
        for (const QByteArray& bytes : sequences)
            texts << WebTextDecoder::decode(bytes, encoding);
        // The separator keeps the borders between the texts: a character that moved from one
        // sequence to its neighbour would change the digest, too. toHex gives small letters, as
        // the rows have them.
        const QByteArray digest =
            QCryptographicHash::hash(texts.join(QChar(1)).toUtf8(), QCryptographicHash::Sha1)
                .toHex();
        QCOMPARE(digest, sha1);
    }

    // Markup is ASCII: every encoding but UTF-16 and replacement must read
    // the bytes 0x00..0x7F as themselves (ICU swaps some control codes in
    // IBM code pages).
    void asciiReadsAsAscii_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        // The list is kept by hand, so a new encoding has to be added here. ISO-2022-JP is not in
        // it, because it reads the escape and shift bytes below 0x20 as errors, as its rows in
        // decode_data show.
        for (const char* encoding :
             {"UTF-8",         "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
              "ISO-8859-5",    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
              "ISO-8859-10",   "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
              "KOI8-R",        "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
              "windows-1251",  "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
              "windows-1256",  "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
              "gb18030",       "Big5",         "EUC-JP",       "Shift_JIS",      "EUC-KR",
              "x-user-defined"})
            QTest::newRow(encoding) << QByteArray(encoding);
    }
    void asciiReadsAsAscii()
    {
        QFETCH(QByteArray, encoding);
        QByteArray bytes;
        QString text;
        // All 128 values go into one page, so the control codes are checked as well as the
        // letters.
        for (int b = 0; b < 0x80; ++b) {
            bytes.append(char(b));
            text.append(QChar(b));
        }
        QCOMPARE(WebTextDecoder::decode(bytes, encoding), text);
    }

    // A keyword is looked for in a GBK page's bytes, where it is found only
    // at the start of a character, exactly when the decoded text has it;
    // a keyword that other bytes could also give is left to the text.
    void gbkKeywordInBytes_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("found");           // 1, 0, or -1 for "only the text can tell"
        const QByteArray zhongwen = kZhongwenGbk; // 中文: D6D0 CEC4
        QTest::newRow("in the page") << "<p>" + zhongwen + "</p>" << QStringLiteral(u"中文") << 1;
        // The same two characters in the other order: the bytes CE C4 D6 D0 do not occur in D6 D0
        // CE C4.
        QTest::newRow("not in the page")
            << "<p>" + zhongwen + "</p>" << QStringLiteral(u"文中") << 0;
        // D0CE is 形: the keyword's bytes across two characters are no match.
        QTest::newRow("bytes across two characters") << zhongwen << QStringLiteral(u"形") << 0;
        // The page is D6 D0 CE C4 D0 CE. The bytes D0 CE first occur at offset 1, across two
        // characters, so the search must go on to offset 4, where a character starts.
        QTest::newRow("found after a false start")
            << zhongwen + QByteArray("\xd0\xce") << QStringLiteral(u"形") << 1;
        // 0x81 0x40 is one character: its trail byte is no "@".
        QTest::newRow("ASCII that is a trail byte")
            << QByteArray("\x81\x40") << QStringLiteral(u"@") << 0;
        // 0x7F cannot follow a lead, so the lead is an error by itself and the "@" after it is a
        // character of its own.
        QTest::newRow("ASCII after a lead that takes no trail")
            << QByteArray("\x81\x7f@") << QStringLiteral(u"@") << 1;
        QTest::newRow("after a four-byte character")
            << QByteArray("\x81\x30\x81\x30") + zhongwen << QStringLiteral(u"中文") << 1;
        // 81 30 D6 looks like the start of four bytes, but D0 cannot be the fourth. Only 0x81 is
        // lost; 0x30 is read again as "0", and D6 D0 is then a whole character.
        QTest::newRow("after a four-byte start that breaks off")
            << QByteArray("\x81\x30\xd6\xd0") << QStringLiteral(u"中") << 1;
        // The bytes 0x30 belong to the four-byte character, so the text has no "0" although the
        // bytes do.
        QTest::newRow("ASCII inside a four-byte character")
            << QByteArray("\x81\x30\x81\x30") << QStringLiteral(u"0") << 0;
        QTest::newRow("after a byte that starts nothing")
            << QByteArray("\xff") + zhongwen << QStringLiteral(u"中") << 1;
        // Among high bytes alone, whether a byte is a lead or a trail depends on everything before
        // it. With 6000 of them in front of the match, the answer is left to the text.
        QTest::newRow("far from any ASCII")
            << QByteArray(6000, '\xb0') + zhongwen << QStringLiteral(u"中文") << -1;
        // "<" cannot be a later byte of any character, so a character surely starts right after it
        // and the long run before it no longer matters.
        QTest::newRow("long, then found")
            << QByteArray(3000, '\xb0') + "<" + zhongwen << QStringLiteral(u"中文") << 1;
        // Both 0x80 and the pair A2 E3 read as the euro sign, so looking for one sequence could
        // overlook the other.
        QTest::newRow("the euro sign has two sequences")
            << QByteArray("\x80") << QStringLiteral(u"\u20ac") << -1;
        // U+FFFD comes from many different faulty bytes, so there is no single sequence to look
        // for.
        QTest::newRow("a replacement character")
            << QByteArray("\xff") << QStringLiteral(u"\ufffd") << -1;
        QTest::newRow("a four-byte character")
            << QByteArray("\x81\x30\x81\x30") << QStringLiteral(u"\u0080") << -1;
    }
    void gbkKeywordInBytes()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, keyword);
        QFETCH(int, found);
        // Both names must behave alike, as both are read by the same rules.
        for (const char* encoding : {"GBK", "gb18030"}) {
            const std::optional<bool> inBytes = WebTextDecoder::contains(page, encoding, keyword);
            // An empty optional means that the bytes cannot tell. It must come for the rows marked
            // -1 and for no others.
            QCOMPARE(inBytes.has_value(), found >= 0);
            const bool inText = WebTextDecoder::decode(page, encoding).contains(keyword);
            // An answer from the bytes is held against the row and also against the decoded text,
            // which catches a row with a wrong expectation.
            if (inBytes) {
                QCOMPARE(*inBytes, found == 1);
                QCOMPARE(*inBytes, inText);
            }
        }
    }

    // Pages of bytes that GBK's corner cases are made of, and keywords taken
    // from their texts and from other such bytes: the bytes tell what the
    // decoded text does, or leave it to the text.
    void gbkKeywordInBytesAgreesWithTheText()
    {
        // A fixed seed makes a failing run repeatable.
        std::mt19937 random(36);
        const char corner[] = {'\x81', '\x30', '\x39', '\x84', '\x31', '\x95',
                               '\x33', '\xfe', '\x80', '\xff', '\x40', '\x7f',
                               'a',    '\xa1', '\xe3', '\x90', '<'};
        // Gives 1 to most bytes and never none. Each byte is, with even chance, a corner-case byte
        // or one of all 256 values.
        const auto bytes = [&](int most) {
            QByteArray b;
            for (int k = 1 + int(random() % unsigned(most)); k > 0; --k)
                b.append(random() % 2 ? corner[random() % sizeof corner] : char(random() % 256));
            return b;
        };
        // Counts the answers given from the bytes. Without the minimum checked at the end, a
        // search that left everything to the text would pass.
        int told = 0;
        for (int t = 0; t < 20000; ++t) {
            const QByteArray page = bytes(12);
            const QString text = WebTextDecoder::decode(page, "GBK");
            // The first keyword is made apart from the page and will often be absent; the second
            // is cut from the page's own text and so is present. The page has at least one byte
            // and faulty bytes read as U+FFFD, so the text is not empty and the remainder has a
            // divisor. The cut counts UTF-16 units and may split a surrogate pair.
            const QString keywords[] = {
                WebTextDecoder::decode(bytes(4), "GBK"),
                text.mid(qsizetype(random() % unsigned(text.size())), 1 + qsizetype(random() % 3))};
            for (const QString& keyword : keywords) {
                if (keyword.isEmpty())
                    continue;
                const std::optional<bool> inBytes = WebTextDecoder::contains(page, "GBK", keyword);
                if (!inBytes)
                    continue;
                ++told;
                // The message shows the page in hex and the keyword, enough to turn a failure into
                // a row of the table above.
                QVERIFY2(*inBytes == text.contains(keyword),
                         (page.toHex(' ') + " / " + keyword.toUtf8()).constData());
            }
        }
        // Most are told from the bytes.
        QVERIFY(told > 10000);
    }
};

// Runs without a GUI application; the moc output for the class above is included right after it.
QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
