/*
 * Tests the table of monitored sites through the model that shows it: texts, colours, tool tips,
 * ticks, renumbering and the change notices a view relies on. Small helpers fill rows with marks
 * derived from a site number and compare them again after rows were removed. Most tests write to a
 * SiteTable directly and read the result through SiteTableModel; others go through SiteList or
 * MonitorSession with a temporary folder, and the last one runs real checks against a local HTTP
 * or HTTPS server. Helpers count rows from 1, as the table does, while model indexes count from 0.
 */
#include "MessageBox.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestAuthority.h"
#include "support/TestFolder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Col = SiteTableModel::Column;
using namespace Qt::StringLiterals;
using Kind = CheckOutcome::Kind;
// The data-driven tests below use these types as columns, and addColumn() and QFETCH carry their
// values through the meta-type system.
Q_DECLARE_METATYPE(CellInk)
Q_DECLARE_METATYPE(TamperState)
Q_DECLARE_METATYPE(TamperOffSource)
Q_DECLARE_METATYPE(CheckOutcome)
Q_DECLARE_METATYPE(SiteCounters)

namespace {
// A row's mark: what checks, snapshots and the connection display may have left in it.
struct Mark
{
    CheckOutcome::Kind outcome;
    QString status;
    // Expected of both the status cell and the server cell, so outcome and connection have to
    // agree: both good or both bad.
    CellInk ink;
    ConnectionState connection;
    // The words the server cell shows for the connection state above.
    QString server;
    qint64 normal;
    QString baseline;
};

// Derives a mark from the site number alone, so a row can be checked wherever it has moved to.
// Neighbours differ in outcome, and the counter and baseline are unique to a site: site 3 gives an
// error, "超时", red, a failed connection, 43000 and "<html>3</html>", while site 4 gives a success,
// green and 44000.
Mark markOf(int site)
{
    const bool odd = site % 2;
    return {odd ? CheckOutcome::Kind::Error : CheckOutcome::Kind::Success,
            odd ? QStringLiteral("超时") : QStringLiteral("正常"),
            odd ? CellInk::Red : CellInk::Green,
            odd ? ConnectionState::Failed : ConnectionState::Completed,
            odd ? QStringLiteral("通讯出现错误...") : QStringLiteral("所有数据接收到..."),
            qint64(site) * 1000 + 40000,
            QStringLiteral("<html>%1</html>").arg(site)};
}

// A site table with the model that shows it, as the main window has them.
struct Table
{
    // Must stay declared before the model, which is given its address: members are built in this
    // order and destroyed in reverse, so the table outlives the model.
    SiteTable table;
    SiteTableModel model{&table};
};

// Brings a row's tamper state about the way the checks and the switch do.
void setTamper(SiteTable& table, const SiteRowRef& row, TamperState tamper, TamperOffSource off)
{
    // The source of the off state is set first, because the switch below may then change the state
    // itself. TamperOffSource::New needs no call, being what a fresh row is expected to have.
    if (off == TamperOffSource::SwitchedOff)
        table.switchTamperOff(row);
    else if (off == TamperOffSource::Checked)
        table.confirmTamperOff(row);
    // Clean and Tampered are both reached through a comparison of a page; only the flag that says
    // whether it differed tells them apart.
    switch (tamper) {
    case TamperState::Off:
        break;
    case TamperState::Armed:
        table.armTamper(row);
        break;
    case TamperState::Clean:
    case TamperState::Tampered:
        table.recordComparison(row, QStringLiteral("page"), tamper == TamperState::Tampered, {});
        break;
    }
    // Confirms that the calls really led to the wanted state, so a wrong cell later is not blamed
    // on the model. A failing QCOMPARE leaves only this helper; the caller goes on, though the
    // test counts as failed.
    QCOMPARE(row->tamper, tamper);
    QCOMPARE(row->tamperOff, off);
}

// Writes the mark of the given site into the row that now has the given number. It uses the
// table's own calls, as a check would, so the cells that verifyRows() reads are worked out by the
// model and not set by the test.
void markRow(Table& t, int row, int site)
{
    const Mark m = markOf(site);
    const SiteRowRef ref = t.table.at(row);
    CheckOutcome outcome;
    outcome.kind = m.outcome;
    // The word in the status cell depends on the kind of failure: markOf() expects "超时", which is
    // shown for a time-out only.
    if (m.outcome == CheckOutcome::Kind::Error)
        outcome.failure = FetchFailure::Timeout;
    SiteCounters counters;
    counters.normal = m.normal;
    // The streak carries the plain site number, one more value by which verifyRows() can tell rows
    // apart.
    counters.failureStreak = site;
    t.table.applyOutcome(ref, outcome, counters);
    t.table.setConnection(ref, m.connection);
    t.table.takeBaseline(ref, m.baseline, {});
}

// Numbering starts at 1, so in a table that was empty the site number equals the row number until
// something is removed.
void addSites(Table& t, int count)
{
    for (int i = 1; i <= count; ++i) {
        t.table.append(QStringLiteral("网站%1").arg(i),
                       QStringLiteral("http://s%1.example/").arg(i),
                       QStringLiteral("关键词%1").arg(i));
    }
}

// Rows 1 to n of the model in the order of the given sites (numbered as when added).
void verifyRows(const Table& t, const QList<int>& sites)
{
    const SiteTableModel& model = t.model;
    // Compared first, since the loop below asks the table for as many rows as there are sites
    // listed.
    QCOMPARE(model.rowCount(), sites.size());
    for (int row = 1; row <= sites.size(); ++row) {
        // Row and site part ways after a removal. With row 2 of 4 gone the list is {1, 3, 4}, so
        // row 2 must show the number 2 but the name "网站3", the count 43000 and the baseline
        // "<html>3</html>".
        const int site = sites.at(row - 1);
        const Mark m = markOf(site);
        const SiteRowRef ref = t.table.at(row);
        QCOMPARE(cellText(model, row, Col::ColNumber), QString::number(row));
        // Read once through the helper and once straight from the model, where row 1 has index 0.
        QCOMPARE(model.data(model.index(row - 1, Col::ColNumber)).toString(), QString::number(row));
        QCOMPARE(cellText(model, row, Col::ColName), QStringLiteral("网站%1").arg(site));
        QCOMPARE(cellText(model, row, Col::ColUrl),
                 QStringLiteral("http://s%1.example/").arg(site));
        QCOMPARE(cellText(model, row, Col::ColKeyword), QStringLiteral("关键词%1").arg(site));
        QCOMPARE(cellText(model, row, Col::ColStatus), m.status);
        QCOMPARE(cellInk(model, row, Col::ColStatus), m.ink);
        QCOMPARE(cellText(model, row, Col::ColServer), m.server);
        QCOMPARE(cellInk(model, row, Col::ColServer), m.ink);
        QCOMPARE(ref->counters.normal, m.normal);
        QCOMPARE(ref->counters.failureStreak, qint64(site));
        QCOMPARE(ref->evidence.baseline(), m.baseline);
    }
}

// Whether one of the dataChanged notices `changed` caught covers `cell`.
bool told(const QSignalSpy& changed, const QModelIndex& cell)
{
    // Each caught notice is a list of arguments: the top left index, the bottom right index and
    // the roles. A cell counts as covered when it lies inside that rectangle, borders included, so
    // one wide notice serves as well as many small ones. With no notices the answer is false.
    return std::any_of(changed.cbegin(), changed.cend(), [&](const auto& args) {
        // The type of args depends on the generic lambda's parameter, so the word template is
        // needed for the compiler to read value<...> as a template call.
        const auto from = args.at(0).template value<QModelIndex>();
        const auto to = args.at(1).template value<QModelIndex>();
        return from.row() <= cell.row() && cell.row() <= to.row() &&
               from.column() <= cell.column() && cell.column() <= to.column();
    });
}

// Looks at the success, failure, streak and alarm counts together, so a fresh row with a leftover
// in one of them is noticed.
bool isZero(const SiteCounters& c)
{
    return c.normal == 0 && c.failed == 0 && c.failureStreak == 0 && c.alarms == 0;
}
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table of rows
// for the test of the same name, which then runs once for each row.
class TestSiteTable : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each of its data rows, so
    // messages from an earlier run can't leak into a later one. The handler collects the texts,
    // which lets a test demand that none came.
    void init()
    {
        m_messages.clear();
        MessageBox::setHandler([this](const QString& text) { m_messages << text; });
    }

    // The handler captures this object, so it must not stay installed once the test is over. Qt
    // Test calls cleanup() after a failed test as well.
    void cleanup() { MessageBox::setHandler({}); }

    // The registry's date of the site's domain is in the status cell's tip,
    // announced to the view; a site that left its domain loses it.
    void domainExpiryInTheStatusTip()
    {
        Table t;
        SiteTableModel& model = t.model;
        // Watches the model during the whole test and reports a failure when its signals, row
        // counts or indexes contradict each other.
        QAbstractItemModelTester tester(&model);
        // The last arguments, 3 and 4, are what setDomainExpiry() finds a row by. They differ from
        // the row numbers on purpose: 3 has to reach row 1 here.
        t.table.append(QStringLiteral("首页"), "http://www.example.com.cn/", "k", 3);
        t.table.append(QStringLiteral("新闻"), "http://news.example.org/", "k", 4);
        // Created after the sites were added, so it counts only the notice that the expiry date
        // causes.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Counted from the present moment, because the tip states the days left from now; a fixed
        // date would give another number each day.
        const QDateTime expiry = QDateTime::currentDateTime().addDays(40);
        model.setDomainExpiry(3, expiry);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, SiteTableModel::ColStatus));
        const QString line = QStringLiteral("域名到期：%1（还有 40 天）")
                                 .arg(expiry.toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY2(cellToolTip(model, 1, SiteTableModel::ColStatus).contains(line),
                 qPrintable(cellToolTip(model, 1, SiteTableModel::ColStatus)));
        QVERIFY(!cellToolTip(model, 2, SiteTableModel::ColStatus).contains(QStringLiteral("域名")));
        // An empty date takes the line out of the tip again.
        model.setDomainExpiry(3, {});
        QVERIFY(!cellToolTip(model, 1, SiteTableModel::ColStatus).contains(QStringLiteral("域名")));
        // The present moment is passed in here, so the result doesn't depend on the clock. The
        // date lies 20 hours back, less than a full day, and must already read as expired.
        QCOMPARE(
            SiteTableModel::domainExpiryText(QDateTime(QDate(2027, 3, 1), QTime(4, 0), Qt::UTC),
                                             QDateTime(QDate(2027, 3, 2), QTime(0, 0), Qt::UTC)),
            QStringLiteral("域名到期：2027-03-01（已过期）"));
    }

    void newRowStartsInItsInitialState()
    {
        Table t;
        SiteTableModel& model = t.model;
        QAbstractItemModelTester tester(&model);
        addSites(t, 2);
        markRow(t, 2, 2);
        // Row 2 now differs from a fresh row in its outcome, counters, connection, baseline and
        // tick, so anything carried over to its successor would show.
        setTicked(model, 2, true);
        t.table.remove(2);
        const SiteRowRef row = t.table.append(QStringLiteral("名"), "u", "k");

        // The new row takes the place of a used one and must not inherit anything from it.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.table()->at(2), row);
        QVERIFY(!isTicked(model, 2));
        QCOMPARE(model.data(model.index(1, Col::ColCheck), Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        // One text per column, in column order. The loop below runs to ColumnCount and indexes
        // this list, so a new column needs its initial text added here in the right place.
        const QStringList texts = {"",
                                   "2",
                                   QStringLiteral("名"),
                                   "u",
                                   "k",
                                   QStringLiteral("未激活"),
                                   QStringLiteral("未知"),
                                   "0",
                                   "0",
                                   "0",
                                   QStringLiteral("未知")};
        for (int cell = 0; cell < SiteTableModel::ColumnCount; ++cell) {
            QCOMPARE(cellText(model, 2, cell), texts.at(cell));
            QCOMPARE(model.data(model.index(1, cell)).toString(), texts.at(cell));
            QCOMPARE(cellInk(model, 2, cell), CellInk::Default);
            // Default ink means that the model gives no colour at all and leaves the choice to the
            // view.
            QVERIFY(!model.data(model.index(1, cell), Qt::ForegroundRole).isValid());
        }
        QVERIFY(isZero(row->counters));
        QVERIFY(row->evidence.baseline().isTextEmpty());
    }

    // Texts that would suffer if a step on the way to the cell split at commas, trimmed blanks,
    // handled quotes specially or squeezed them into a narrow character set.
    void addSiteKeepsTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("commas") << "a,b"
                                << "http://x.example/?a=1,2"
                                << ",";
        QTest::newRow("blanks at both ends") << " 甲 "
                                             << " http://x.example/ "
                                             << "  关键词\t";
        QTest::newRow("Chinese") << "百度"
                                 << "http://百度.example/路径"
                                 << "百度一下";
        QTest::newRow("double quotes") << "\""
                                       << "http://x.example/\""
                                       << "id=\"beian\"";
        QTest::newRow("outside code page 936") << "😀"
                                               << "http://x.example/𠀀"
                                               << "한국어";
    }

    void addSiteKeepsTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, keyword);

        TestFolder folder;
        SiteList list(folder.path());
        // The list is loaded before the site is added, and the model is then built on the table
        // the list owns.
        list.load();
        QVERIFY(list.addSite(name, url, keyword).ok());
        const SiteTableModel model(list.table());
        QCOMPARE(cellText(model, 1, Col::ColName), name);
        QCOMPARE(cellText(model, 1, Col::ColUrl), url);
        QCOMPARE(cellText(model, 1, Col::ColKeyword), keyword);
        // Unusual texts must be taken without a message to the user as well.
        QVERIFY(m_messages.isEmpty());
    }

    // The words and colours of what the checks leave in a row, as the
    // operator reads them: the status, the tamper check and the counters.
    void cellWords_data()
    {
        QTest::addColumn<CheckOutcome>("outcome");
        QTest::addColumn<SiteCounters>("counters");
        QTest::addColumn<TamperState>("tamper");
        QTest::addColumn<TamperOffSource>("tamperOff");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<CellInk>("ink");
        // A part of the status cell's tool tip; "*" for any.
        QTest::addColumn<QString>("tip");

        // Builds the plain cases. A status of 0 stands for an outcome without an HTTP answer, as
        // the errors further down use it.
        const auto outcome = [](Kind kind, long status = 0) {
            CheckOutcome o;
            o.kind = kind;
            o.httpStatus = status;
            return o;
        };
        // The source of the off state, not the state itself. Rows that are armed or compared use
        // it too, since setTamper() then expects the source to be still New.
        const auto off = TamperOffSource::New;
        // An outcome left as constructed stands for a site that hasn't been checked: "未知", without
        // colour or tip.
        const CheckOutcome none;
        const SiteCounters zero;

        QTest::newRow("not checked yet")
            << none << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("未知") << CellInk::Default << QString();
        QTest::newRow("success") << outcome(Kind::Success, 200) << zero << TamperState::Off << off
                                 << int(Col::ColStatus) << QStringLiteral("正常") << CellInk::Green
                                 << QStringLiteral("200");
        CheckOutcome keyword = outcome(Kind::Fault, 200);
        keyword.keywordMissing = true;
        QTest::newRow("keyword missing")
            << keyword << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("故障") << CellInk::Red << QStringLiteral("*");
        // Also used further down for the tamper column, where the same outcome has to go with
        // "有木马".
        CheckOutcome changed = outcome(Kind::Fault, 200);
        changed.pageChanged = true;
        QTest::newRow("page changed")
            << changed << zero << TamperState::Tampered << off << int(Col::ColStatus)
            << QStringLiteral("故障") << CellInk::Red << QStringLiteral("*");
        // A site's own conditions: slow yet up stays green; a failed
        // condition, a refused status and an accepted error say so in the tip.
        CheckOutcome slow = outcome(Kind::Success, 200);
        slow.slow = true;
        QTest::newRow("slow, up") << slow << zero << TamperState::Off << off << int(Col::ColStatus)
                                  << QStringLiteral("响应慢") << CellInk::Green
                                  << QStringLiteral("HTTP 200");
        CheckOutcome condition = outcome(Kind::Fault, 200);
        condition.conditionFault = QStringLiteral("页面中出现了“网站维护中”");
        QTest::newRow("condition failed")
            << condition << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("故障") << CellInk::Red << QStringLiteral("页面中出现了“网站维护中”");
        CheckOutcome refused = outcome(Kind::Fault, 302);
        refused.statusRefused = true;
        refused.errorReason = QStringLiteral("服务器返回的状态不在接受范围内（HTTP 302）");
        QTest::newRow("status refused")
            << refused << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("故障") << CellInk::Red << QStringLiteral("HTTP 302");
        // An error status that the site accepts counts as a success, so the cell is green, but the
        // tip still names the status and why it passed.
        CheckOutcome accepted = outcome(Kind::Success, 401);
        accepted.statusAccepted = true;
        QTest::newRow("error status accepted")
            << accepted << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("正常") << CellInk::Green
            << QStringLiteral("HTTP 401，是本网站接受的状态");
        for (const int status : {404, 500, 503})
            QTest::addRow("HTTP %d", status)
                << outcome(Kind::Fault, status) << zero << TamperState::Off << off
                << int(Col::ColStatus) << QStringLiteral("故障") << CellInk::Red
                << QString::number(status);
        // An error is told by its kind; "超时" only for a time-out. Each is
        // red and counted as errors are, whatever its word.
        const auto error = [&](FetchFailure failure, const char* reason) {
            CheckOutcome o = outcome(Kind::Error);
            o.failure = failure;
            o.errorReason = QString::fromUtf8(reason);
            return o;
        };
        // Several kinds of failure share a word: refused and unknown host give "连接失败", a bad
        // address and a refused scheme "地址无效", and damaged, too large, redirect loop and other
        // "通信错误". The reason in the tip is then what tells them apart.
        const struct
        {
            const char* name;
            FetchFailure failure;
            const char* reason;
            const char* word;
        } errors[] = {
            {"time-out", FetchFailure::Timeout, "连接超时（Operation timed out）", "超时"},
            {"refused", FetchFailure::Refused, "无法连接到服务器（Connection refused）",
             "连接失败"},
            {"unknown host", FetchFailure::HostNotFound, "找不到服务器（Could not resolve host）",
             "连接失败"},
            {"certificate", FetchFailure::Certificate, "证书无效：颁发者不受信任（self-signed）",
             "证书无效"},
            {"bad address", FetchFailure::BadAddress, "网址无效（URL rejected）", "地址无效"},
            {"refused scheme", FetchFailure::RefusedScheme, "不支持的协议（ftp）", "地址无效"},
            {"broken off", FetchFailure::Broken, "连接中断（Connection reset by peer）",
             "连接中断"},
            {"damaged", FetchFailure::Damaged, "网页内容损坏（invalid deflate）", "通信错误"},
            {"too large", FetchFailure::TooLarge, "网页过大（16 MiB）", "通信错误"},
            {"redirect loop", FetchFailure::TooManyRedirects, "重定向次数过多（50）", "通信错误"},
            {"other", FetchFailure::Other, "安全连接失败（handshake）", "通信错误"},
        };
        for (const auto& e : errors)
            QTest::addRow("error: %s", e.name)
                << error(e.failure, e.reason) << zero << TamperState::Off << off
                << int(Col::ColStatus) << QString::fromUtf8(e.word) << CellInk::Red
                << QString::fromUtf8(e.reason);
        CheckOutcome streak =
            error(FetchFailure::Refused, "无法连接到服务器（Connection refused）");
        // The alarm for several sites failing in a row adds a line to the tip, hence the leading
        // line break in the expected part. The word in the cell stays that of the site's own
        // failure.
        streak.programStreakAlarm = true;
        QTest::newRow("alarm of the shared error streak")
            << streak << zero << TamperState::Off << off << int(Col::ColStatus)
            << QStringLiteral("连接失败") << CellInk::Red
            << QStringLiteral("\n多个网站连续出错（可能是本机网络故障）");

        // The off state has one word, "未激活", for its three sources, and only the ink separates
        // them: Default when never switched, WindowText when switched off, Green when a check
        // confirmed it.
        QTest::newRow("tamper never switched")
            << none << zero << TamperState::Off << TamperOffSource::New << int(Col::ColTamper)
            << QStringLiteral("未激活") << CellInk::Default << QString();
        QTest::newRow("tamper switched off")
            << none << zero << TamperState::Off << TamperOffSource::SwitchedOff
            << int(Col::ColTamper) << QStringLiteral("未激活") << CellInk::WindowText << QString();
        QTest::newRow("tamper off, checked")
            << outcome(Kind::Success, 200) << zero << TamperState::Off << TamperOffSource::Checked
            << int(Col::ColTamper) << QStringLiteral("未激活") << CellInk::Green << QString();
        QTest::newRow("tamper armed")
            << none << zero << TamperState::Armed << off << int(Col::ColTamper)
            << QStringLiteral("已激活") << CellInk::Green << QString();
        QTest::newRow("page as the baseline")
            << outcome(Kind::Success, 200) << zero << TamperState::Clean << off
            << int(Col::ColTamper) << QStringLiteral("正常") << CellInk::Green << QString();
        QTest::newRow("page differs")
            << changed << zero << TamperState::Tampered << off << int(Col::ColTamper)
            << QStringLiteral("有木马") << CellInk::Red << QString();

        // Three different values, so a column showing the wrong counter is caught. A counter of
        // zero has no colour; above zero the normal count is green, and errors and alarms are red.
        SiteCounters counted;
        counted.normal = 3;
        counted.failed = 2;
        counted.alarms = 1;
        QTest::newRow("normal, none")
            << none << zero << TamperState::Off << off << int(Col::ColNormal) << QStringLiteral("0")
            << CellInk::Default << QString();
        QTest::newRow("normal") << none << counted << TamperState::Off << off << int(Col::ColNormal)
                                << QStringLiteral("3") << CellInk::Green << QString();
        QTest::newRow("errors, none")
            << none << zero << TamperState::Off << off << int(Col::ColErrors) << QStringLiteral("0")
            << CellInk::Default << QString();
        QTest::newRow("errors") << none << counted << TamperState::Off << off << int(Col::ColErrors)
                                << QStringLiteral("2") << CellInk::Red << QString();
        QTest::newRow("alarms, none")
            << none << zero << TamperState::Off << off << int(Col::ColAlarms) << QStringLiteral("0")
            << CellInk::Default << QString();
        QTest::newRow("alarms") << none << counted << TamperState::Off << off << int(Col::ColAlarms)
                                << QStringLiteral("1") << CellInk::Red << QString();
    }

    void cellWords()
    {
        QFETCH(CheckOutcome, outcome);
        QFETCH(SiteCounters, counters);
        QFETCH(TamperState, tamper);
        QFETCH(TamperOffSource, tamperOff);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(CellInk, ink);
        QFETCH(QString, tip);

        Table t;
        addSites(t, 1);
        const SiteRowRef row = t.table.at(1);
        // The tamper state comes first and the outcome after it, so the tamper rows also demand
        // that applying an outcome leaves that state in place.
        setTamper(t.table, row, tamper, tamperOff);
        t.table.applyOutcome(row, outcome, counters);
        QCOMPARE(cellText(t.model, 1, column), text);
        QCOMPARE(cellInk(t.model, 1, column), ink);
        // The tip column of the data matters for the status cell only; rows for other columns
        // leave it empty without claiming that their cells have no tip.
        if (column != Col::ColStatus)
            return;
        const QString shownTip = cellToolTip(t.model, 1, column);
        // An empty expectation demands that there is no tip, "*" accepts any text that isn't
        // empty, and anything else must occur somewhere in the tip.
        if (tip.isEmpty())
            QVERIFY2(shownTip.isEmpty(), qPrintable(shownTip));
        else
            QVERIFY2(!shownTip.isEmpty() && (tip == u"*" || shownTip.contains(tip)),
                     qPrintable(shownTip));
    }

    void removeSite_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        // The sites that remain, by the numbers they were added under and in the order of their
        // rows.
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("row 2 of 4") << 4 << 2 << QList<int>{1, 3, 4};
        QTest::newRow("first of 3") << 3 << 1 << QList<int>{2, 3};
        QTest::newRow("last of 3") << 3 << 3 << QList<int>{1, 2};
        QTest::newRow("the only row") << 1 << 1 << QList<int>{};
    }

    void removeSite()
    {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(QList<int>, left);

        Table t;
        SiteTableModel& model = t.model;
        QAbstractItemModelTester tester(&model);
        addSites(t, count);
        for (int r = 1; r <= count; ++r)
            markRow(t, r, r);
        // Taken before the removal, because afterwards no row number leads to this row. The
        // reference keeps it usable for the late write further down.
        const SiteRowRef removed = t.table.at(row);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        t.table.remove(row);
        verifyRows(t, left);
        // A row that is no longer in the table has the number 0, which no real row has, as rows
        // count from 1.
        QCOMPARE(t.table.numberOf(removed), 0);

        // A view must hear of every renumbered cell.
        for (int r = row; r <= model.rowCount(); ++r)
            QVERIFY2(told(changed, model.index(r - 1, Col::ColNumber)),
                     qPrintable(QStringLiteral("row %1").arg(r)));

        // A check still holding the removed row writes into no row of the table.
        changed.clear();
        CheckOutcome error;
        error.kind = CheckOutcome::Kind::Error;
        t.table.applyOutcome(removed, error, removed->counters);
        QCOMPARE(changed.size(), 0);
        verifyRows(t, left);

        // One row went and one came, so the new row's number is the old count again.
        const SiteRowRef added = t.table.append("n", "u", "k");
        QCOMPARE(cellText(model, count, Col::ColNumber), QString::number(count));
        QVERIFY(isZero(added->counters));
        QVERIFY(added->evidence.baseline().isTextEmpty());
    }

    void siteListRemoveKeepsFileUntilSaved()
    {
        TestFolder folder;
        // The values are a flat list of name, address and keyword for one site after another, so
        // this makes two sites.
        const QByteArray bytes = SiteFile::serialize({"a", "u1", "k1", "b", "u2", "k2"});
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        list.load();
        // Removing through the table changes memory only; the file must keep its bytes until the
        // list itself saves.
        list.table()->remove(1);
        QCOMPARE(list.siteCount(), 1);
        QCOMPARE(folder.readWebIni(), bytes);
        // Row 1 is now site "b", as "a" was removed above. Saving its removal writes the whole
        // list, so the file loses "a" at the same time and ends up empty of sites.
        list.table()->setChecked(1, true);
        QVERIFY(list.removeChecked().ok());
        QCOMPARE(list.siteCount(), 0);
        QCOMPARE(folder.readWebIni(), SiteFile::serialize({}));
    }

    void changesReachViews()
    {
        Table t;
        SiteTableModel& model = t.model;
        QAbstractItemModelTester tester(&model);
        // Created before the rows are added, yet one notice is expected after the first outcome:
        // new rows must be announced as inserted, not as changed data.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        addSites(t, 3);

        const SiteRowRef second = t.table.at(2);
        CheckOutcome success;
        success.kind = CheckOutcome::Kind::Success;
        // The row's own counters are handed back unchanged, so the status cell is the only one
        // that should be announced.
        t.table.applyOutcome(second, success, second->counters);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(1, Col::ColStatus));
        QCOMPARE(changed.last().at(1).value<QModelIndex>(), model.index(1, Col::ColStatus));
        // A view may update only what the named roles cover, so both the text and the colour have
        // to be among them.
        const auto roles = changed.last().at(2).value<QList<int>>();
        QVERIFY(roles.contains(Qt::DisplayRole) && roles.contains(Qt::ForegroundRole));
        QCOMPARE(model.data(model.index(1, Col::ColStatus), Qt::ForegroundRole).value<QColor>(),
                 CellInks::green());

        // A tick from a view's check box lands in the row and is announced.
        QVERIFY(model.setData(model.index(2, Col::ColCheck), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(isTicked(model, 3));
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(2, Col::ColCheck));
        QVERIFY(changed.last().at(2).value<QList<int>>().contains(Qt::CheckStateRole));
        QVERIFY(model.flags(model.index(2, Col::ColCheck)) & Qt::ItemIsUserCheckable);

        // After the row above moves away, writes to the row follow it to its new place.
        t.table.remove(1);
        changed.clear();
        // The reference was taken when the site was in row 2; the notice must name index row 0,
        // its place after the removal.
        t.table.setConnection(second, ConnectionState::Connected);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(0, Col::ColServer));
        QCOMPARE(cellText(model, 1, Col::ColServer), QStringLiteral("主机连接成功..."));

        // After clearing, numbering has to start again at 1.
        t.table.clear();
        QCOMPARE(model.rowCount(), 0);
        addSites(t, 1);
        QCOMPARE(cellText(model, 1, Col::ColNumber), QStringLiteral("1"));
    }

    void selectAll_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("tickedBefore");
        QTest::newRow("empty table") << 0 << QList<int>{};
        QTest::newRow("one row") << 1 << QList<int>{};
        // Rows that are ticked beforehand must stay ticked, so selecting all may not simply flip
        // each tick.
        QTest::newRow("some ticked already") << 4 << QList<int>{2, 4};
    }

    void selectAll()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, tickedBefore);

        TestFolder folder;
        QStringList values;
        for (int i = 1; i <= count; ++i)
            values << QStringLiteral("s%1").arg(i) << "u"
                   << "k";
        // Written before the session loads its sites, so the table is filled from the file as at a
        // normal start.
        folder.writeWebIni(SiteFile::serialize(values));
        MonitorSession session(folder.path());
        session.sites()->load();
        SiteTableModel shown(session.table());
        SiteTableModel* model = &shown;
        QCOMPARE(model->rowCount(), count);
        for (int r : tickedBefore)
            setTicked(*model, r, true);
        // Starts after the ticks made in advance, so their own notices can't pass for those of
        // selectAll().
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        session.selectAll(true);
        for (int r = 1; r <= count; ++r) {
            QVERIFY(isTicked(*model, r));
            QVERIFY(told(changed, model->index(r - 1, Col::ColCheck)));
        }
        // Selecting all leaves the current row one past the last, which is 1 for an empty table
        // and 5 for four rows.
        QCOMPARE(session.currentRow(), count + 1);

        // Moved away from count + 1, so the comparison below proves that clearing the ticks sets
        // the current row too, and doesn't just find the earlier value.
        session.setCurrentRow(0);
        session.selectAll(false);
        for (int r = 1; r <= count; ++r)
            QVERIFY(!isTicked(*model, r));
        QCOMPARE(session.currentRow(), count + 1);
        QCOMPARE(model->rowCount(), count);
        QVERIFY(m_messages.isEmpty());
    }

    // The status cell's tip after a real check: where the keyword was found,
    // a page that forwarded with a refresh, the days the certificate has left.
    void statusToolTip_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("tip"); // "{arrived}": the address forwarded to
        // Holds the keyword literally. The pages marked as shown don't: there it appears only once
        // entities are decoded or tags dropped, and the tip has to say which way it was found.
        const QByteArray source = "<html><body><p>新闻中心</p></body></html>";
        const QString found = QStringLiteral("HTTP 200，关键词在页面源代码中找到");
        const QString shown = QStringLiteral("HTTP 200，关键词在页面显示的文字中找到");
        // A certificate made a moment ago for 30 days has 30 days left on the calendar.
        const QString days = QStringLiteral("\n证书还有 30 天到期");
        QTest::newRow("in the source") << source << u"新闻中心"_s << false << found;
        // The entities stand for the first three characters, 新, 闻 and 中, so the bytes of the page
        // don't contain the keyword though a reader sees it.
        QTest::newRow("written as entities")
            << QByteArray("<p>&#26032;&#x95fb;&#20013;心</p>") << u"新闻中心"_s << false << shown;
        QTest::newRow("split by markup")
            << QByteArray("<p>新<b>闻</b>中心</p>") << u"新闻中心"_s << false << shown;
        // The keyword holds the character U+00A0 itself, which is what &nbsp; stands for; an
        // ordinary blank would be a different text.
        QTest::newRow("no-break space as an entity")
            << QByteArray("<p>新闻&nbsp;中心</p>") << u"新闻\u00a0中心"_s << false << shown;
        // The first character is written as an entity, so the source has no match, and a script is
        // no part of the text shown, so decoding it there must not count as a find.
        QTest::newRow("only in a script")
            << QByteArray("<script>var s = '&#26032;闻中心';</script>") << u"新闻中心"_s << false
            << u"关键词未找到"_s;
        QTest::newRow("missing") << QByteArray("<p>体育</p>") << u"新闻中心"_s << false
                                 << u"关键词未找到"_s;
        // The first page lacks the keyword, so finding it proves that the page behind the refresh
        // was the one examined.
        QTest::newRow("forwarded by a refresh")
            << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=/arrived\">")
            << u"新闻中心"_s << false << found + u"\n网页经 meta refresh 转到了 {arrived}"_s;
        QTest::newRow("https") << source << u"新闻中心"_s << true << found + days;
        QTest::newRow("https, shown text")
            << QByteArray("<p>新<b>闻</b>中心</p>") << u"新闻中心"_s << true << shown + days;
        // The days left are told even when the keyword is missing, as they concern the certificate
        // and not the page.
        QTest::newRow("https, missing")
            << QByteArray("<p>体育</p>") << u"新闻中心"_s << true << u"关键词未找到"_s + days;
        // Differs from the case above in a delay of one second and a relative address: "arrived",
        // taken from /entrance, leads to /arrived.
        QTest::newRow("https, forwarded by a refresh")
            << QByteArray("<meta http-equiv=\"refresh\" content=\"1;url=arrived\">")
            << u"新闻中心"_s << true << found + u"\n网页经 meta refresh 转到了 {arrived}"_s + days;
    }
    void statusToolTip()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, keyword);
        QFETCH(bool, https);
        QFETCH(QString, tip);
        // Declared before the server, so the folder with the certificate files is still there for
        // as long as the server exists.
        QTemporaryDir authority;
        QVERIFY(authority.isValid());
        std::unique_ptr<HttpFixture> server;
        if (https) {
            // The certificate is made to last 30 days, the number the expected tips name. The
            // server gets the chain and key from this folder, and the fetcher is given ca.pem from
            // it further down.
            QVERIFY(TestAuthority::make(authority.path(), 30));
            server = std::make_unique<HttpFixture>(authority.filePath(u"chain.pem"_s),
                                                   authority.filePath(u"leaf.key"_s));
        } else {
            server = std::make_unique<HttpFixture>();
        }
        HttpRoute route;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        route.body = page;
        server->setRoute(u"/entrance"_s, route);
        // The same route object is used again with its headers kept; only the page differs. Cases
        // without a refresh never ask for this address.
        route.body = "<html><body><p>新闻中心</p></body></html>";
        server->setRoute(u"/arrived"_s, route);

        TestFolder folder;
        MonitorSession session(folder.path());
        session.fetcher()->setRequestTimeoutMs(10000);
        session.fetcher()->setCaFile(authority.filePath(u"ca.pem"_s));
        SiteTableModel model(session.table());
        const SiteRowRef row =
            session.table()->append(u"新闻"_s, server->url(u"/entrance"_s), keyword);
        // The tip is read straight afterwards, so this has to return only when the check has left
        // its outcome in the row.
        MonitorWaits::check(session.check(), row);
        // The server's address is known only once it has been created, so the data rows carry a
        // placeholder that is filled in here.
        tip.replace(u"{arrived}"_s, server->url(u"/arrived"_s));
        // Compared whole, unlike in cellWords(), so a stray line fails the test too, such as days
        // of a certificate on a plain HTTP site.
        QCOMPARE(model.data(model.index(0, Col::ColStatus), Qt::ToolTipRole).toString(), tip);
    }

private:
    // Texts of the message boxes raised during the running test, in order; init() empties it.
    QStringList m_messages;
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code that moc
// makes for it has to be included below, after the definition.
QTEST_MAIN(TestSiteTable)
#include "tst_sitetable.moc"
