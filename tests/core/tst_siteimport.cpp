/*
 * Turns delimited text from files and clipboards into site rows, adds such rows to a stored list,
 * and checks the results. Bytes pass through SiteListText::decode() to a string, and
 * SiteImport::readText() makes rows from it, each with a key, settings and a mark that depends on
 * the keys already present. The later tests hand entries to SiteList::addSites() and open the same
 * folder with a second SiteList to see what reached the disk. Each _data slot fills the columns
 * that its partner fetches by name, so the names and types must agree. Every test that writes
 * makes its own TestFolder, so the tests can run in any order.
 */
#include "sites/DelimitedText.h"
#include "sites/SiteExport.h"
#include "sites/SiteImport.h"
#include "sites/SiteList.h"
#include "sites/SiteListText.h"
#include "sites/SiteTable.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolder.h"

#include <QStringEncoder>
#include <QtTest>

namespace {

using Mark = SiteImport::Mark;

// A header and two records, each with four fields. The last field of the second record is empty,
// and the text ends in exactly one CR LF, which files_data() relies on when it cuts two characters
// off the end.
const QString kTwoSites = QStringLiteral("名称,网址,关键字,分组\r\n"
                                         "县政府,http://www.example.gov.cn/,欢迎,县政府\r\n"
                                         "一中,https://school.example.cn/index.html,校园,\r\n");

// The encoder is looked up by name because QStringConverter::Encoding has no value for GB18030.
// Whether the name is found depends on the codecs Qt was built with.
QByteArray encoded(const QString& text, const char* encoding)
{
    QStringEncoder encoder(encoding);
    // encode() returns a lazy object that refers to the encoder. Converting it to QByteArray in
    // the return does the work while the encoder is still alive.
    return encoder.encode(text);
}

// Puts the byte order mark in front by hand, as QStringEncoder writes none unless it is asked to.
QByteArray utf16le(const QString& text)
{
    return QByteArrayLiteral("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
}

// Collects the names in row order, so one comparison covers the number of rows, their order and
// their text.
QStringList names(const SiteImport::Read& read)
{
    QStringList out;
    for (const SiteImport::Row& r : read.rows)
        out << r.key.name;
    return out;
}

} // namespace

class tst_siteimport : public QObject
{
    Q_OBJECT
private slots:
    void files_data();
    void files();
    void quoting_data();
    void quoting();
    void marks_data();
    void marks();
    void headerTitlesChooseColumns();
    void excelClipboard();
    void tenThousandRows();
    void bulkAddIsOneStepAndOneUndo();
    void failedWriteAddsNothing();
    void exportThenImportGivesTheSameList();
};

void tst_siteimport::files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("header");
    const QStringList two = {QStringLiteral("县政府"), QStringLiteral("一中")};
    QString noHeader = kTwoSites;
    // Drops everything up to and including the first line feed, which is the header with its CR
    // LF.
    noHeader.remove(0, noHeader.indexOf(u'\n') + 1);
    QString tabs = kTwoSites;
    tabs.replace(u',', u'\t');
    QString lf = kTwoSites;
    lf.remove(u'\r');
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF" + kTwoSites.toUtf8()) << two << true;
    QTest::newRow("UTF-8 without BOM") << kTwoSites.toUtf8() << two << true;
    QTest::newRow("UTF-8 without header") << noHeader.toUtf8() << two << false;
    QTest::newRow("GB18030") << encoded(kTwoSites, "GB18030") << two << true;
    // remove() changes noHeader itself, so this row must come after the UTF-8 one that still needs
    // the CR LF ends.
    QTest::newRow("GBK without header, LF")
        << encoded(noHeader.remove(u'\r'), "GB18030") << two << false;
    QTest::newRow("UTF-16 LE with BOM, tabs (Unicode text)") << utf16le(tabs) << two << true;
    QTest::newRow("UTF-16 BE with BOM")
        << QByteArray("\xFE\xFF" + QStringEncoder(QStringConverter::Utf16BE).encode(kTwoSites))
        << two << true;
    QTest::newRow("LF line ends") << lf.toUtf8() << two << true;
    // Without the final CR LF the text ends in a comma, so the last, empty field is closed by the
    // end of the input alone.
    QTest::newRow("no last line end") << kTwoSites.chopped(2).toUtf8() << two << true;
    // The two blank lines must not become rows, or the list of names would be longer than two.
    QTest::newRow("empty last lines") << QByteArray(kTwoSites.toUtf8() + "\r\n\r\n") << two << true;
}

void tst_siteimport::files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(bool, header);
    // No existing keys are given, so a Duplicate mark could come only from the text itself.
    const SiteImport::Read read = SiteImport::readText(SiteListText::decode(bytes).text, {});
    QCOMPARE(read.header, header);
    // A failed QCOMPARE leaves the function, so the at(0) and at(1) below are reached only when
    // there are two rows.
    QCOMPARE(names(read), expected);
    QCOMPARE(read.rows.at(0).key.url, QStringLiteral("http://www.example.gov.cn/"));
    QCOMPARE(read.rows.at(0).key.keyword, QStringLiteral("欢迎"));
    QCOMPARE(read.rows.at(1).key.url, QStringLiteral("https://school.example.cn/index.html"));
    for (const SiteImport::Row& row : read.rows)
        QCOMPARE(row.mark, Mark::Ready);
    // The group is compared only when a header names its column; the rows without a header assert
    // nothing about the fourth field.
    if (header)
        QCOMPARE(read.rows.at(0).group, QStringLiteral("县政府"));
}

void tst_siteimport::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("first");
    QTest::newRow("comma inside quotes")
        << QStringLiteral("\"甲,乙\",http://a.example.cn/,\"x,y\"\r\n")
        << QStringList{QStringLiteral("甲,乙"), QStringLiteral("http://a.example.cn/"),
                       QStringLiteral("x,y")};
    // Inside quotes two quotes stand for one. The third field is four quotes: the outer two
    // enclose it and the inner pair gives a single quote as the value.
    QTest::newRow("doubled quotes")
        << QStringLiteral("\"说\"\"你好\"\"\",http://a.example.cn/,\"\"\"\"\n")
        << QStringList{QStringLiteral("说\"你好\""), QStringLiteral("http://a.example.cn/"),
                       QStringLiteral("\"")};
    // The CR LF inside the quotes belongs to the value and must be kept as it is; the record ends
    // at the CR LF after k. The second record has no line end at all.
    QTest::newRow("line break inside quotes, CR LF")
        << QStringLiteral("\"第一行\r\n第二行\",http://a.example.cn/,k\r\nb,http://b.example.cn/,k")
        << QStringList{QStringLiteral("第一行\r\n第二行"), QStringLiteral("http://a.example.cn/"),
                       QStringLiteral("k")};
    // Three commas make four fields, so the comma before the line feed still opens an empty last
    // one.
    QTest::newRow("empty values kept in place")
        << QStringLiteral("a,,c,\n") << QStringList{"a", "", "c", ""};
    // The line holds two tabs and two commas, so a plain count of the two would not settle which
    // one separates.
    QTest::newRow("tab separated with commas in values")
        << QStringLiteral("a,b\thttp://a.example.cn/\tk,1\n")
        << QStringList{"a,b", "http://a.example.cn/", "k,1"};
}

void tst_siteimport::quoting()
{
    QFETCH(QString, text);
    QFETCH(QStringList, first);
    const QList<QStringList> records = DelimitedText::parse(text);
    // Stops the test here when nothing was parsed, since first() must not be called on an empty
    // list.
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.first(), first);
    // A value that needed quotes comes back whole through the export's writer.
    QCOMPARE(DelimitedText::parse(DelimitedText::csvLine(first) + QStringLiteral("\r\n")).first(),
             first);
}

void tst_siteimport::marks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mark");
    // True where the row must carry a problem text. Among these cases that is BadAddress alone;
    // Empty and Duplicate rows are told by their mark.
    QTest::addColumn<bool>("problemTold");
    QTest::newRow("ready") << QStringLiteral("新站,http://new.example.cn/,k") << int(Mark::Ready)
                           << false;
    // The name differs from the existing site's, yet the row is a duplicate: address and keyword
    // decide, not the name.
    QTest::newRow("already in the list")
        << QStringLiteral("别名,http://old.example.cn/,旧") << int(Mark::Duplicate) << false;
    QTest::newRow("same address, other keyword")
        << QStringLiteral("旧站,http://old.example.cn/,新") << int(Mark::Ready) << false;
    QTest::newRow("empty name") << QStringLiteral(",http://new.example.cn/,k") << int(Mark::Empty)
                                << false;
    QTest::newRow("empty keyword")
        << QStringLiteral("新站,http://new.example.cn/,") << int(Mark::Empty) << false;
    // A tcp address needs no keyword, while the http address in the case before is marked Empty
    // without one.
    QTest::newRow("port check without keyword")
        << QStringLiteral("端口,tcp://db.example.cn:5432,") << int(Mark::Ready) << false;
    QTest::newRow("scheme without colon")
        << QStringLiteral("坏,http//bad.example.cn/,k") << int(Mark::BadAddress) << true;
    // 99999 is above 65535, the highest TCP port.
    QTest::newRow("bad port") << QStringLiteral("坏,tcp://db.example.cn:99999,k")
                              << int(Mark::BadAddress) << true;
}

void tst_siteimport::marks()
{
    QFETCH(QString, line);
    QFETCH(int, mark);
    QFETCH(bool, problemTold);
    // The one site that the duplicate case is measured against; its name, address and keyword are
    // given in that order.
    const QList<SiteKey> existing = {
        {QStringLiteral("旧站"), QStringLiteral("http://old.example.cn/"), QStringLiteral("旧")}};
    // A first row with an address: never taken for a header.
    const SiteImport::Read read = SiteImport::readText(
        QStringLiteral("首,http://first.example.cn/,k\n") + line + u'\n', existing);
    QVERIFY(!read.header);
    // One row for the fixed first line and one for the line under test, which is therefore at
    // index 1.
    QCOMPARE(read.rows.size(), 2);
    QCOMPARE(int(read.rows.at(1).mark), mark);
    QCOMPARE(!read.rows.at(1).problem.isEmpty(), problemTold);
}

// The titles stand in the order address, keyword, name. The first key can come out right only if
// the fields are placed by title and not by position.
void tst_siteimport::headerTitlesChooseColumns()
{
    const SiteImport::Read read =
        SiteImport::readText(QStringLiteral("网址\t关键字\t名称\nhttp://a.example.cn/\tk\t甲\n"
                                            "http://a.example.cn/\tk\t乙\n"),
                             {});
    QVERIFY(read.header);
    QCOMPARE(read.rows.size(), 2);
    QCOMPARE(read.rows.at(0).key,
             (SiteKey{QStringLiteral("甲"), QStringLiteral("http://a.example.cn/"), "k"}));
    // The second is a duplicate of the first within the same file.
    QCOMPARE(read.rows.at(1).mark, Mark::Duplicate);
}

void tst_siteimport::excelClipboard()
{
    // Cells as a spreadsheet copies them: tabs, CR LF, a cell with a line
    // break in quotes, and a line end after the last row.
    const QString clip = QStringLiteral("县政府\thttp://www.example.gov.cn/\t欢迎\t县政府\r\n"
                                        "\"教育局\n（新）\"\twww.edu.example.cn\t教育\t\r\n");
    const SiteImport::Read read = SiteImport::readText(clip, {});
    // The first line holds an address where a title would be, so it counts as data and both
    // records become rows.
    QVERIFY(!read.header);
    QCOMPARE(names(read),
             (QStringList{QStringLiteral("县政府"), QStringLiteral("教育局\n（新）")}));
    // An address without a scheme is kept as typed and still marked Ready, unlike one whose scheme
    // lacks its colon.
    QCOMPARE(read.rows.at(1).key.url, QStringLiteral("www.edu.example.cn"));
    QCOMPARE(read.rows.at(1).mark, Mark::Ready);
}

void tst_siteimport::tenThousandRows()
{
    QString text = QStringLiteral("名称,网址,关键字\r\n");
    // arg() replaces every %1 in the string, so row 9999 gets the same number in its name, host,
    // query and keyword, and no two rows are alike.
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("站%1,http://s%1.example.cn/p?q=%1,词%1\r\n").arg(i);
    const SiteImport::Read read =
        SiteImport::readText(SiteListText::decode(encoded(text, "GB18030")).text, {});
    QVERIFY(read.header);
    QCOMPARE(read.rows.size(), 10000);
    QCOMPARE(read.rows.last().key.url, QStringLiteral("http://s9999.example.cn/p?q=9999"));
    // Records are counted from 1 and the header is one of them, so the 10000th row is record
    // 10001.
    QCOMPARE(read.rows.last().record, 10001);
    for (const SiteImport::Row& row : read.rows)
        QCOMPARE(row.mark, Mark::Ready);
}

void tst_siteimport::bulkAddIsOneStepAndOneUndo()
{
    TestFolder folder;
    folder.writeWebIni(QByteArray());
    SiteList list(folder.path());
    QVERIFY(list.load().ok());
    QVERIFY(list.addSite(QStringLiteral("旧"), QStringLiteral("http://old.example.cn/"), "k").ok());
    // The spy is made after the single add, so it counts the insertions of the bulk add alone.
    QSignalSpy inserted(list.table(), &SiteTable::rowsAboutToBeInserted);
    SiteSettings own;
    own.timing = CheckTiming::fromJson(QJsonObject{{QStringLiteral("timeout"), 7}});
    QList<SiteEntry> sites;
    // The new entries carry kNoSite instead of an id; the ids used further down are read back from
    // the table.
    sites.append(
        {kNoSite, {QStringLiteral("甲"), QStringLiteral("http://a.example.cn/"), "a"}, own});
    sites.append(
        {kNoSite, {QStringLiteral("乙"), QStringLiteral("http://b.example.cn/"), "b"}, {}});
    QVERIFY(list.addSites(sites).ok());
    // One signal for two sites: the rows go in as one block.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(list.siteCount(), 3);
    // Table positions start at 1, so the site added first is at 1 and the two new ones are at 2
    // and 3.
    QCOMPARE(list.table()->at(3)->name, QStringLiteral("乙"));
    // Two of the three sites can be undone, those of the bulk add; the site added singly before
    // them is not counted.
    QCOMPARE(list.undoableCount(), 2);
    QVERIFY(list.undoTakesAdded());
    QCOMPARE(list.settings()->settings(list.table()->at(2)->id), own);
    {
        // What the next start reads: the same sites, ids and options.
        SiteList again(folder.path());
        QVERIFY(again.load().ok());
        QCOMPARE(again.values(), list.values());
        QCOMPARE(again.table()->at(2)->id, list.table()->at(2)->id);
        QCOMPARE(again.settings()->settings(again.table()->at(2)->id), own);
    }
    // One call takes back both added sites, which leaves the first one and nothing more to undo.
    QVERIFY(list.undoRemove().ok());
    QCOMPARE(list.siteCount(), 1);
    QCOMPARE(list.undoableCount(), 0);
    // A fresh list read from the folder shows that the undo was written to disk as well as applied
    // in memory.
    SiteList after(folder.path());
    QVERIFY(after.load().ok());
    QCOMPARE(after.values(), (QStringList{QStringLiteral("旧"), "http://old.example.cn/", "k"}));
}

void tst_siteimport::failedWriteAddsNothing()
{
    TestFolder folder;
    folder.writeWebIni(QByteArray());
    SiteList list(folder.path());
    QVERIFY(list.load().ok());
    QVERIFY(list.addSite(QStringLiteral("旧"), QStringLiteral("http://old.example.cn/"), "k").ok());
    const QByteArray before = folder.readWebIni();
    QList<SiteEntry> sites;
    // Each address has at least 21 characters, so 200 of them come to 4200 or more, far beyond the
    // 100 bytes that the limit leaves.
    for (int i = 0; i < 200; ++i)
        sites.append(
            {kNoSite,
             {QStringLiteral("站%1").arg(i), QStringLiteral("http://s%1.example.cn/").arg(i), "k"},
             {}});
    // Declared outside the block because it is checked after the limit object is gone.
    Result<void> added;
    {
        const FileSizeLimit limit(before.size() + 100);
        // If the limit did not take hold, the write could succeed and the test would say nothing
        // about failure.
        QVERIFY(limit.set());
        added = list.addSites(sites);
    }
    QVERIFY(!added.ok());
    QCOMPARE(list.siteCount(), 1);
    // Byte for byte the old file: a write that stops halfway must not leave a shortened or partly
    // new list behind.
    QCOMPARE(folder.readWebIni(), before);
    QVERIFY(!list.undoTakesAdded());
}

void tst_siteimport::exportThenImportGivesTheSameList()
{
    TestFolder folder;
    folder.writeWebIni(QByteArray());
    SiteList list(folder.path());
    QVERIFY(list.load().ok());
    SiteSettings own;
    own.timing = CheckTiming::fromJson(QJsonObject{{QStringLiteral("timeout"), 9}});
    QList<SiteEntry> sites;
    // These values hold a comma, quotes and a line break, so each comes back whole only if the
    // writer quotes it and the reader undoes that.
    sites.append({kNoSite,
                  {QStringLiteral("甲,\"引号\""), QStringLiteral("http://a.example.cn/?x=1,2"),
                   QStringLiteral("多行\n关键字")},
                  own});
    // The spaces around the name must survive the trip, and the empty keyword is accepted because
    // this is a tcp address.
    sites.append(
        {kNoSite, {QStringLiteral(" 空格 "), QStringLiteral("tcp://db.example.cn:5432"), ""}, {}});
    sites.append(
        {kNoSite, {QStringLiteral("乙"), QStringLiteral("https://b.example.cn/"), "b"}, {}});
    QVERIFY(list.addSites(sites).ok());
    const QByteArray csv = SiteExport::csv(list.entries());
    // The export starts with the UTF-8 byte order mark, by which spreadsheets recognise the
    // encoding.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));

    TestFolder other;
    other.writeWebIni(QByteArray());
    SiteList copy(other.path());
    QVERIFY(copy.load().ok());
    const SiteImport::Read read = SiteImport::readText(SiteListText::decode(csv).text, {});
    QVERIFY(read.header);
    QList<SiteEntry> back;
    for (const SiteImport::Row& row : read.rows) {
        QCOMPARE(row.mark, Mark::Ready);
        // The ids of the first list are not carried over; only the key and the settings read from
        // the text go into the copy.
        back.append({kNoSite, row.key, row.settings});
    }
    QVERIFY(copy.addSites(back).ok());
    QCOMPARE(copy.values(), list.values());
    // The timeout of 9 can have reached the copy only through the exported text, so the export
    // carries a site's own settings too.
    QCOMPARE(copy.settings()->settings(copy.table()->at(1)->id), own);
}

// Runs on a QCoreApplication, so nothing here may need a window system. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_siteimport)
#include "tst_siteimport.moc"
