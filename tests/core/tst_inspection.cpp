/*
 * Runs table-driven tests of three computations: finding the newest publication date in page text,
 * judging a week of availability samples, and reading filing numbers from HTML and comparing them
 * with an earlier reading. Each test is a pair, a _data function that declares typed columns and
 * fills rows, and a slot of the same stem that Qt Test runs once per row. Columns are matched by
 * name and type at run time, so addColumn, QFETCH and QTEST must agree, and row values must be
 * streamed in column order. The date and availability tests pin today to 2027-01-04, so their
 * expectations do not depend on the clock.
 */
#include "inspection/AvailabilityRule.h"
#include "inspection/FilingNumbers.h"
#include "inspection/PublicationDates.h"

#include <QTest>

// Test data columns go through Qt's meta-type system, which must know the enum before it can be a
// column type.
Q_DECLARE_METATYPE(InspectionLevel)

class TestInspection : public QObject
{
    Q_OBJECT

private slots:
    void newestDate_data();
    void newestDate();
    void availability_data();
    void availability();
    void filingNumbers_data();
    void filingNumbers();
    void filingFindings_data();
    void filingFindings();
};

void TestInspection::newestDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: no date counts

    QTest::newRow("iso dates in a news list")
        << QStringLiteral("通知公告 关于春运的通知 2026-12-30 县长调研 2027-01-02 更多")
        << QDate(2027, 1, 2);
    QTest::newRow("chinese date") << QStringLiteral("发布时间：2026年12月8日 阅读 35 次")
                                  << QDate(2026, 12, 8);
    // A one-digit day is read as well, and both separators count: 5 November beats 3 November.
    QTest::newRow("slashes and dots")
        << QStringLiteral("2026/11/3 2026.11.05") << QDate(2026, 11, 5);
    // A date without a year gets the latest year that does not put it after today: 01-03 becomes
    // 2027-01-03, while 12-28 would be ahead in 2027 and so becomes 2026-12-28. The first is the
    // newer.
    QTest::newRow("bracketed without year, this year")
        << QStringLiteral("· 冬季防火 [01-03] · 会议纪要 [12-28]") << QDate(2027, 1, 3);
    QTest::newRow("bracketed without year after today is last year")
        << QStringLiteral("· 会议纪要 【12-28】") << QDate(2026, 12, 28);
    // The same year rule without brackets: 31 December 2027 is still ahead, so 2026 is taken.
    QTest::newRow("month and day in chinese")
        << QStringLiteral("12月31日 召开会议") << QDate(2026, 12, 31);
    // The clock shows the pinned today itself, so the rule against dates ahead would let it
    // through. If it counted, the result would be 2027-01-04 instead of the news item's date.
    QTest::newRow("the page's clock with its weekday is no publication")
        << QStringLiteral("2027年1月4日 星期一 欢迎访问 新闻 2026-12-01") << QDate(2026, 12, 1);
    QTest::newRow("the page's clock told as today")
        << QStringLiteral("今天是：2027-01-04 新闻 2026-10-01") << QDate(2026, 10, 1);
    QTest::newRow("a date ahead is an announcement, not a publication")
        << QStringLiteral("2027-03-01 开考 2026-12-20 发布") << QDate(2026, 12, 20);
    // 12027-01-04 contains 2027-01-04, which would pass as today's date if the digit in front of
    // it were overlooked.
    QTest::newRow("longer numbers are not dates")
        << QStringLiteral("电话 020131201234 文号 12027-01-04") << QDate();
    QTest::newRow("a range outside brackets is not a date")
        << QStringLiteral("200-399 页面") << QDate();
    // The day must be refused, not rolled over into March.
    QTest::newRow("impossible day") << QStringLiteral("2026-02-30") << QDate();
    QTest::newRow("mixed separators are not one date") << QStringLiteral("2026-12/01") << QDate();
    QTest::newRow("no date") << QStringLiteral("首页 机构概况 政务公开") << QDate();
}

void TestInspection::newestDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const auto newest = PublicationDates::newest(text, QDate(2027, 1, 4));
    // An invalid expected date stands for an empty result. The message asks newest again before
    // dereferencing it, because QVERIFY2 may evaluate its message on a pass too, when there is no
    // value.
    if (!expected.isValid()) {
        QVERIFY2(!newest, qPrintable(newest ? newest->toString(Qt::ISODate) : QString()));
    } else {
        // A failed QVERIFY returns from the slot, so the dereference below is reached only with a
        // value.
        QVERIFY(newest.has_value());
        QCOMPARE(*newest, expected);
    }
}

// The count columns are totals over the days that belong to the week, and level is the verdict on
// the not-open share: 35 of 700 is 5 % and a veto, 21 of 700 is 3 % and a warning, 203 of 7000 is
// 2.9 % and still met.
void TestInspection::availability_data()
{
    using Day = AvailabilityRule::Day;
    QTest::addColumn<QList<Day>>("days");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("notOpen");
    QTest::addColumn<int>("shortDays");
    QTest::addColumn<InspectionLevel>("level");

    const QDate today(2027, 1, 4);
    // Lists today first and then the six days before it, so index 3 is 2027-01-01.
    auto week = [&](int perDay, int notOpenPerDay) {
        QList<Day> days;
        for (int i = 0; i < 7; ++i) {
            days.append(Day{today.addDays(-i), perDay, notOpenPerDay});
        }
        return days;
    };
    QTest::newRow("all open") << week(1318, 0) << 7 * 1318 << 0 << 0 << InspectionLevel::Met;
    // 5 % exactly is the line: "5 % or more".
    QTest::newRow("at the line") << week(100, 5) << 700 << 35 << 0 << InspectionLevel::Veto;
    QTest::newRow("near the line") << week(100, 3) << 700 << 21 << 0 << InspectionLevel::NearLine;
    QTest::newRow("just under the warning")
        << week(1000, 29) << 7000 << 203 << 0 << InspectionLevel::Met;
    // Either extra day would spoil the verdict if it counted: 100 not open of 800 samples is 12.5
    // %, well past the veto line.
    QList<Day> older = week(100, 0);
    older.append(Day{today.addDays(-7), 100, 100}); // a day outside the week
    older.append(Day{today.addDays(1), 100, 100});  // a clock that went back
    QTest::newRow("days outside the week are ignored")
        << older << 700 << 0 << 0 << InspectionLevel::Met;
    QList<Day> sparse = week(30, 0);
    // The other six days keep 30 samples each, so the total is 6 * 30 + 12 = 192. The short day is
    // counted apart and leaves the level alone.
    sparse[3].samples = 12;
    QTest::newRow("a day sampled less than the check list asks")
        << sparse << 6 * 30 + 12 << 0 << 1 << InspectionLevel::Met;
    // Today's 5 samples are fewer than the 12 that made a day short above, yet they are not
    // reported as short and still count in the total of 30.
    QList<Day> fresh{Day{today, 5, 0}, Day{today.addDays(-1), 25, 0}};
    // Days before the site's first check, and today still being sampled, are not short.
    QTest::newRow("a site added yesterday") << fresh << 30 << 0 << 0 << InspectionLevel::Met;
    // Without samples there is no share to work out, so the level is Unknown and not Met.
    QTest::newRow("no checks") << QList<Day>() << 0 << 0 << 0 << InspectionLevel::Unknown;
}

void TestInspection::availability()
{
    QFETCH(QList<AvailabilityRule::Day>, days);
    const auto summary = AvailabilityRule::summarize(days, QDate(2027, 1, 4), InspectionLines());
    QTEST(summary.samples, "samples");
    QTEST(summary.notOpen, "notOpen");
    QTEST(summary.shortDays, "shortDays");
    QTEST(summary.level, "level");
    // These three do not depend on the row and simply run with each one. The limit itself still
    // counts as open, 15000 against 15001, and a false first argument means not open even with a
    // value as low as 10.
    QVERIFY(AvailabilityRule::notOpen(true, 15001));
    QVERIFY(!AvailabilityRule::notOpen(true, 15000));
    QVERIFY(AvailabilityRule::notOpen(false, 10));
}

// icp and icpLinked are parallel lists: entry i of the second tells whether number i stands inside
// a link to the filing site. Police numbers have no such column, because the slot requires each of
// them to be linked, so a row may only hold linked ones.
void TestInspection::filingNumbers_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("icp");
    QTest::addColumn<QList<bool>>("icpLinked");
    QTest::addColumn<QStringList>("police");
    QTest::addColumn<QStringList>("codes");

    // The police number is written with a space before its digits and expected without it, so
    // texts are compared in one normal form.
    QTest::newRow("linked footer")
        << QByteArray("<footer><a href=\"https://beian.miit.gov.cn/\" "
                      "target=_blank>京ICP备12345678号-1</a>"
                      " <a "
                      "href=\"http://www.beian.gov.cn/portal/"
                      "registerSystemInfo?recordcode=11010502000001\">"
                      "京公网安备 11010502000001号</a> 网站标识码：1100000088</footer>")
        << QStringList{QStringLiteral("京ICP备12345678号-1")} << QList<bool>{true}
        << QStringList{QStringLiteral("京公网安备11010502000001号")}
        << QStringList{QStringLiteral("1100000088")};
    // The text has to be joined across the span's tags, and the span must not end the surrounding
    // link.
    QTest::newRow("number split by markup, still one link")
        << QByteArray(
               "<p><a href=\"https://beian.miit.gov.cn\">粤ICP备<span>2021012345</span>号</a></p>")
        << QStringList{QStringLiteral("粤ICP备2021012345号")} << QList<bool>{true} << QStringList()
        << QStringList();
    // A link to the right address in the same paragraph is not enough; the number itself must be
    // inside it.
    QTest::newRow("number not linked")
        << QByteArray("<p>版权所有 某县人民政府 浙ICP备05012345号 <a "
                      "href=\"https://beian.miit.gov.cn\">查询</a></p>")
        << QStringList{QStringLiteral("浙ICP备05012345号")} << QList<bool>{false} << QStringList()
        << QStringList();
    QTest::newRow("linked somewhere else")
        << QByteArray("<a href=\"https://www.example.com/beian\">苏ICP证030173号</a>")
        << QStringList{QStringLiteral("苏ICP证030173号")} << QList<bool>{false} << QStringList()
        << QStringList();
    // The href names no address, and what the script would open is not followed, so the number
    // counts as not linked.
    QTest::newRow("linked through a script")
        << QByteArray("<a href=\"javascript:void(0)\" onclick=\"go()\">京ICP备12345678号</a>")
        << QStringList{QStringLiteral("京ICP备12345678号")} << QList<bool>{false} << QStringList()
        << QStringList();
    QTest::newRow("in a script is no number shown")
        << QByteArray("<script>var n='京ICP备12345678号';</script><p>首页</p>") << QStringList()
        << QList<bool>() << QStringList() << QStringList();
    // Without a province's character in front nothing is read at all, not even the rest of the
    // number.
    QTest::newRow("not a province") << QByteArray("<p>A ICP备12345678号</p>") << QStringList()
                                    << QList<bool>() << QStringList() << QStringList();
}

void TestInspection::filingNumbers()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, icp);
    QFETCH(QList<bool>, icpLinked);
    const auto found = FilingNumbers::read(html);
    // The entries are split into plain lists so that QCOMPARE can compare them and name the
    // differing index; the order of the numbers on the page therefore matters.
    QStringList icpTexts;
    QList<bool> linked;
    for (const auto& n : found.icp) {
        icpTexts.append(n.text);
        linked.append(n.linked);
    }
    QCOMPARE(icpTexts, icp);
    QCOMPARE(linked, icpLinked);
    QStringList policeTexts;
    for (const auto& n : found.police) {
        policeTexts.append(n.text);
        QVERIFY(n.linked);
    }
    QTEST(policeTexts, "police");
    QTEST(found.siteCodes, "codes");
}

// An empty before means there was no earlier reading, and an empty siteCode means no code is on
// record. The expected list holds the exact texts of the findings, so a reworded message has to be
// changed here too.
void TestInspection::filingFindings_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<QString>("siteCode");
    QTest::addColumn<QStringList>("expected");

    const QByteArray good(
        "<a href=\"https://beian.miit.gov.cn/\">京ICP备12345678号-1</a>"
        "<a href=\"https://beian.mps.gov.cn/#/query/webSearch?code=11010502000001\">"
        "京公网安备11010502000001号</a><p>网站标识码 1100000088</p>");
    QTest::newRow("unchanged") << good << good << QStringLiteral("1100000088") << QStringList();
    QTest::newRow("first reading, all well") << QByteArray() << good << QString() << QStringList();
    // The copy is changed and good stays as it was for the later rows. One number replaced by
    // another is one finding that names both, not a loss and a new number.
    QByteArray changed = good;
    changed.replace("12345678号-1", "87654321号");
    QTest::newRow("changed") << good << changed << QString()
                             << QStringList{QStringLiteral(
                                    "备案号已变化：京ICP备12345678号-1→京ICP备87654321号")};
    // Only the link's text is removed. With an earlier reading the finding names the number that
    // was lost; the next row, without one, can only say that there is none.
    QByteArray gone = good;
    gone.replace("京ICP备12345678号-1", "");
    QTest::newRow("gone") << good << gone << QString()
                          << QStringList{
                                 QStringLiteral("备案号已从页面上消失：京ICP备12345678号-1")};
    // The missing police number and site code give no finding here, as there is neither an earlier
    // reading nor a code on record to miss them by.
    QTest::newRow("never there") << QByteArray() << QByteArray("<p>首页</p>") << QString()
                                 << QStringList{QStringLiteral("页面上没有ICP备案号")};
    QByteArray noPolice = good;
    noPolice.replace("京公网安备11010502000001号", "");
    QTest::newRow("police number gone")
        << good << noPolice << QString()
        << QStringList{QStringLiteral("公安备案号已从页面上消失：京公网安备11010502000001号")};
    // Replacing in a temporary copy keeps good intact. The label stays on the page, but without
    // digits it is no code.
    QTest::newRow("site code missing")
        << good << QByteArray(good).replace("1100000088", "") << QStringLiteral("1100000088")
        << QStringList{QStringLiteral("页面上没有网站标识码 1100000088")};
    // Both readings are the same page, so the change reported is the one between the code on
    // record and the page.
    QTest::newRow("site code other")
        << good << good << QStringLiteral("1100000099")
        << QStringList{QStringLiteral("网站标识码已变化：1100000099→1100000088")};
}

void TestInspection::filingFindings()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, now);
    QFETCH(QString, siteCode);
    const FilingNumbers::Found earlier = FilingNumbers::read(before);
    // Reading an empty page gives a Found with nothing in it, which would look like an earlier
    // page without numbers. The null pointer is what says that there was no earlier reading.
    const FilingNumbers::Found* previous = before.isEmpty() ? nullptr : &earlier;
    QTEST(FilingNumbers::findings(FilingNumbers::read(now), previous, siteCode), "expected");
}

// The tests need no display, so a core application is enough. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestInspection)
#include "tst_inspection.moc"
