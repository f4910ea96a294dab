/*
 * Checks the inspection figures of a site from its settings to the places where they are shown.
 * Settings are read from JSON or entered in the settings window; with them switched on,
 * InspectionFigures builds a note from the checks kept in HistoryStore and from the home page read
 * by a live check. The note is announced by noteChanged and ends in the status cell's tip and in
 * the history window. Figures arrive through the event loop, so the tests wait for a signal or
 * retry instead of reading at once. The week test runs on a fixed clock, the home page test on
 * today's date.
 */
#include "HistoryUi.h"
#include "HistoryWindow.h"
#include "InspectionFigures.h"
#include "MainWindow.h"
#include "SiteTableModel.h"
#include "dialogs/SiteSettingsWindow.h"
#include "events/CheckEvents.h"
#include "history/HistoryStore.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettings.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A Monday noon, in the zone the test sets.
QDateTime fixedNow()
{
    // This is local time, so it depends on the zone set in initTestCase(). Noon leaves room for a
    // morning of checks on the same day that are already in the past.
    return QDateTime(QDate(2027, 1, 4), QTime(12, 0));
}

// Builds a check result without any network. A page that opened late is still a success with
// status 200; only totalMs sets it apart. A check that did not open is a timeout with no status,
// no keyword and no bytes.
CheckFinished check(SiteId site, const QDateTime& at, bool opened, double totalMs)
{
    CheckFinished event;
    event.site = site;
    event.at = at;
    event.kind = opened ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
    event.httpStatus = opened ? 200 : 0;
    event.failure = opened ? FetchFailure::None : FetchFailure::Timeout;
    event.keywordFound = opened;
    event.times.totalMs = totalMs;
    event.bytes = opened ? 4096 : 0;
    return event;
}

} // namespace

class TestInspectionFigures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C library reads TZ again only on tzset(). The zone has no daylight saving in the
        // dates used, so the seven days are of equal length.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void settingsKept_data();
    void settingsKept();
    void editor_data();
    void editor();
    void weekFromHistory_data();
    void weekFromHistory();
    void homePageRead();
    void historyWindowShowsThem();
};

void TestInspectionFigures::settingsKept_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("warn");
    QTest::addColumn<double>("veto");
    QTest::addColumn<int>("staleWarn");
    QTest::addColumn<int>("staleVeto");

    // An empty object gives the defaults on which the later tests rely: warning from 3 percent and
    // 10 days, veto from 5 percent and 14 days.
    QTest::newRow("none: the check list's lines")
        << QByteArray("{}") << false << 3.0 << 5.0 << 10 << 14;
    QTest::newRow("own lines")
        << QByteArray(R"({"on":true,"unavailableWarnPercent":2,)"
                      R"("unavailableVetoPercent":4,"staleWarnDays":5,"staleVetoDays":7})")
        << true << 2.0 << 4.0 << 5 << 7;
    // Edited by hand: a warning after its line is brought to the line.
    QTest::newRow("warning beyond the line")
        << QByteArray(R"({"on":true,"unavailableWarnPercent":9,"staleWarnDays":30})") << true << 5.0
        << 5.0 << 14 << 14;
    // A value of the wrong type counts as absent: the text "yes" does not switch the mode on, and
    // "x" leaves the veto at 5.
    QTest::newRow("not numbers") << QByteArray(R"({"on":"yes","unavailableVetoPercent":"x"})")
                                 << false << 3.0 << 5.0 << 10 << 14;
}

// The settings go through sites.json as the site's other options do, and
// what was read is what is written again.
void TestInspectionFigures::settingsKept()
{
    QFETCH(QByteArray, json);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QJsonObject site;
    // The inspection settings are one nested object among the site's options, so the case is
    // wrapped before it is read.
    site.insert(u"inspection"_s, object);
    const SiteSettings read = SiteSettings::fromJson(site);
    QTEST(read.inspection.on, "on");
    QTEST(read.inspection.lines.unavailableWarnPercent, "warn");
    QTEST(read.inspection.lines.unavailableVetoPercent, "veto");
    QTEST(read.inspection.lines.staleWarnDays, "staleWarn");
    QTEST(read.inspection.lines.staleVetoDays, "staleVeto");
    // The comparison is with what was read, not with the JSON of the case: a warning of 9 that was
    // brought to 5 has to be written and read again as 5.
    QCOMPARE(SiteSettings::fromJson(read.toJson()), read);
}

// An empty problem means that OK must accept the entry; with any other, editor() expects that no
// settings are sent.
void TestInspectionFigures::editor_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("warn");
    QTest::addColumn<double>("veto");
    QTest::addColumn<QString>("problem");

    QTest::newRow("government site") << u"1100000088"_s << 3.0 << 5.0 << QString();
    // The code is optional: leaving it empty is accepted, while a code of five characters is
    // refused.
    QTest::newRow("not a government site") << QString() << 3.0 << 5.0 << QString();
    QTest::newRow("short code") << u"11000"_s << 3.0 << 5.0 << u"网站标识码应为 10 位字母或数字"_s;
    QTest::newRow("warning above the line")
        << QString() << 6.0 << 5.0 << u"15 秒未打开的提醒线不能高于报警线"_s;
}

// Fills in the fields by object name and presses OK. The window need not be shown, since click()
// works on a hidden button.
void TestInspectionFigures::editor()
{
    QFETCH(QString, code);
    QFETCH(double, warn);
    QFETCH(double, veto);
    QFETCH(QString, problem);
    SiteSettingsWindow window(u"县政府"_s, TamperSettings());
    window.showInspection(InspectionSettings());
    QSignalSpy chosen(&window, &SiteSettingsWindow::settingsChosen);
    window.findChild<QCheckBox*>(u"inspectionBox"_s)->setChecked(true);
    window.findChild<QLineEdit*>(u"siteCodeBox"_s)->setText(code);
    window.findChild<QDoubleSpinBox*>(u"unavailableWarnBox"_s)->setValue(warn);
    window.findChild<QDoubleSpinBox*>(u"unavailableVetoBox"_s)->setValue(veto);
    window.findChild<QPushButton*>(u"okButton"_s)->click();
    // The signal is the sign of acceptance: one for a valid entry, none for a refused one.
    QCOMPARE(chosen.size(), problem.isEmpty() ? 1 : 0);
    if (!problem.isEmpty()) {
        QVERIFY(window.isVisible() || chosen.isEmpty());
        return;
    }
    const InspectionSettings settings = window.inspection();
    QVERIFY(settings.on);
    QCOMPARE(settings.siteCode, code);
    QCOMPARE(settings.lines.unavailableVetoPercent, veto);
}

// The counts are per day and the note covers seven days, so each total is seven times the number
// given here.
void TestInspectionFigures::weekFromHistory_data()
{
    QTest::addColumn<int>("perDay");
    QTest::addColumn<int>("latePerDay");   // opened after 15 s
    QTest::addColumn<int>("failedPerDay"); // never opened
    QTest::addColumn<QString>("note");

    QTest::newRow("met") << 40 << 0 << 0
                         << u"7 天内 15 秒未打开的比例为 0.0%，达标（单项否决线 5%）\n"
                            u"抽样：280 次，0 次未在 15 秒内打开"_s;
    // One late and one failed check a day make 14 of 280, exactly 5.0 percent. Reaching the line
    // already counts as crossing it, and a late page weighs as much as one that never opened.
    QTest::newRow("late pages count") << 40 << 1 << 1
                                      << u"7 天内 15 秒未打开的比例已达 5.0%（单项否决线 5%）\n"
                                         u"抽样：280 次，14 次未在 15 秒内打开"_s;
    // Four misses a day make 28 of 700, or 4.0 percent: above the warning at 3 but below the veto
    // at 5.
    QTest::newRow("near the line") << 100 << 2 << 2
                                   << u"7 天内 15 秒未打开的比例为 4.0%，接近单项否决线 5%\n"
                                      u"抽样：700 次，28 次未在 15 秒内打开"_s;
    // Ten checks a day are fewer than the 20 wanted. Seven days hold ten checks each, yet the note
    // counts six as short, so one of them is not held to the limit.
    QTest::newRow("sampled too little")
        << 10 << 0 << 0
        << u"7 天内 15 秒未打开的比例为 0.0%，达标（单项否决线 5%）\n"
           u"抽样：70 次，0 次未在 15 秒内打开；有 6 天检查少于 20 次"_s;
}

// A week of checks kept by the history is read into the site's note, which
// the status cell's tip shows; a site out of inspection mode has none.
void TestInspectionFigures::weekFromHistory()
{
    QFETCH(int, perDay);
    QFETCH(int, latePerDay);
    QFETCH(int, failedPerDay);
    QFETCH(QString, note);
    TestFolder folder;
    MonitorSession session(folder.path());
    QVERIFY(session.sites()->addSite(u"县政府"_s, u"http://gov.localhost/"_s, u"政府"_s).ok());
    QVERIFY(session.sites()->addSite(u"企业"_s, u"http://company.localhost/"_s, u"公司"_s).ok());
    // Rows of the SiteTable count from 1, while the rows of the SiteTableModel used below count
    // from 0.
    const SiteId county = session.table()->at(1)->id;
    const SiteId company = session.table()->at(2)->id;
    SiteSettings settings;
    settings.inspection.on = true;
    // Only the county is switched on. The company gets the same checks, so its empty note comes
    // from its settings and not from a lack of history.
    QVERIFY(session.sites()->settings()->setSettings(county, settings).ok());

    const QDateTime now = fixedNow();
    HistoryStore history;
    // The store gets the same fixed time as the figures, so both agree on which days make up the
    // week.
    history.open(folder.path(), [now] { return now.toMSecsSinceEpoch(); });
    QSignalSpy ready(&history, &HistoryStore::statusChanged);
    // The store may be ready before the spy is attached, and then no further signal would come;
    // the status is therefore looked at first and the wait is only the fallback.
    QVERIFY(history.status() == HistoryStatus::Ready || ready.wait(10000));
    for (int day = 0; day < 7; ++day) {
        // Day 0 is 4 January and day 6 is 29 December. Checks start at 00:01 and follow a minute
        // apart, so even 100 of them end at 01:40, before the fixed noon.
        const QDateTime start = now.addDays(-day).date().startOfDay().addSecs(60);
        for (int i = 0; i < perDay; ++i) {
            const QDateTime at = start.addSecs(i * 60);
            // The first checks of a day fail, the next ones are late and the rest are quick. With
            // one of each, i = 0 fails, i = 1 takes 16000 ms and the others 300 ms. A failed check
            // also carries 300 ms, so it must be counted by its outcome and not by its time.
            const bool failed = i < failedPerDay;
            const bool late = !failed && i < failedPerDay + latePerDay;
            for (const SiteId site : {county, company})
                history.recordCheck(check(site, at, !failed, late ? 16000 : 300));
        }
    }
    // The records have to be flushed before refresh() asks for the week, or the totals could come
    // out short.
    history.flush();

    SiteTableModel model(session.table());
    InspectionFigures figures(session.table(), session.sites()->settings(), &history,
                              session.events(), nullptr, [now] { return now; });
    // The model is connected before refresh(), because it learns the note only from this signal.
    QObject::connect(&figures, &InspectionFigures::noteChanged, &model,
                     &SiteTableModel::setInspectionNote);
    QSignalSpy told(&figures, &InspectionFigures::noteChanged);
    figures.refresh();
    QVERIFY(told.wait(10000));
    // One signal for two sites: the company, which has no note, is not announced.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().at(0).value<SiteId>(), county);
    QCOMPARE(figures.note(county), note);
    QVERIFY(figures.note(company).isEmpty());
    const QString tip =
        model.data(model.index(0, SiteTableModel::ColStatus), Qt::ToolTipRole).toString();
    // The tip may have other text in front, so only its end is compared.
    QVERIFY2(tip.endsWith(note), qPrintable(tip));

    // Out of inspection mode, the note goes.
    told.clear();
    // Default settings have the mode off. The change alone must withdraw the note, with no call to
    // refresh().
    QVERIFY(session.sites()->settings()->setSettings(county, SiteSettings()).ok());
    QTRY_COMPARE(told.size(), 1);
    QVERIFY(figures.note(county).isEmpty());
    QVERIFY(!model.data(model.index(0, SiteTableModel::ColStatus), Qt::ToolTipRole)
                 .toString()
                 .contains(u"15 秒"_s));
}

// A county's home page on a loopback server, checked for real: its newest
// news date and its footer's filing numbers come into the site's note, and a
// changed number is told against the page before it.
void TestInspectionFigures::homePageRead()
{
    // The figures here are made without a clock of their own, so the dates on the page are counted
    // back from the real day.
    const QDate today = QDate::currentDate();
    const auto page = [&](int newestDaysAgo, const char* icp) {
        QByteArray html = "<html><body><h1>某县人民政府</h1><ul>";
        // The older item comes first: page(5, ...) lists news from 14 and then 5 days ago. The
        // newest date must be found by comparing, not by taking the first in the list.
        for (const int ago : {newestDaysAgo + 9, newestDaysAgo}) {
            html += "<li><a href=\"/news/" + QByteArray::number(ago) + ".html\">通知公告</a> " +
                    today.addDays(-ago).toString(Qt::ISODate).toUtf8() + "</li>";
        }
        // The footer also shows today's date. The note must still say 5 days, so this date must
        // not be taken for news.
        html += QByteArray("</ul><footer>今天是") + today.toString(u"yyyy年M月d日"_s).toUtf8() +
                " 星期一 <a href=\"https://beian.miit.gov.cn/\">" + icp +
                "</a> 网站标识码：1100000088</footer></body></html>";
        return html;
    };
    HttpFixture http;
    // Setting the route again replaces the page, so the next check of the same address meets the
    // changed content.
    const auto serve = [&http](const QByteArray& body) {
        HttpRoute route;
        route.body = body;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        http.setRoute(u"/"_s, route);
    };
    serve(page(5, "京ICP备12345678号-1"));
    TestFolder folder;
    MonitorSession session(folder.path());
    // The keyword is part of the page's heading, so the check finds it and succeeds.
    QVERIFY(session.sites()->addSite(u"县政府"_s, http.url(u"/"_s), u"人民政府"_s).ok());
    const SiteRowRef row = session.table()->at(1);
    SiteSettings settings;
    settings.inspection.on = true;
    settings.inspection.siteCode = u"1100000088"_s;
    QVERIFY(session.sites()->settings()->setSettings(row->id, settings).ok());
    HistoryStore history; // never opened: the page's figures need none
    InspectionFigures figures(session.table(), session.sites()->settings(), &history,
                              session.events());
    QSignalSpy told(&figures, &InspectionFigures::noteChanged);

    MonitorWaits::check(session.check(), row);
    QTRY_VERIFY(!figures.note(row->id).isEmpty());
    // Five days is below the warning at 10, so only the date is told. The exact comparison also
    // shows that a first page, with nothing before it, reports no changed filing number.
    QCOMPARE(figures.note(row->id),
             u"首页最新发布日期：%1（5 天前）"_s.arg(today.addDays(-5).toString(Qt::ISODate)));

    serve(page(15, "京ICP备87654321号"));
    MonitorWaits::check(session.check(), row);
    // The note is already filled from the first check, so waiting for it to be non-empty would end
    // too early; the wait is for words that only the second page can bring. Its news is 15 days
    // old, past the veto line of 14.
    QTRY_VERIFY(figures.note(row->id).contains(u"备案号已变化"_s));
    QCOMPARE(figures.note(row->id), u"首页已 15 天未更新（最新发布日期 %1，单项否决线 14 天）\n"
                                    u"备案号已变化：京ICP备12345678号-1→京ICP备87654321号"_s.arg(
                                        today.addDays(-15).toString(Qt::ISODate)));
}

// The history window of a site in inspection mode shows its figures, and
// follows them while open; a site out of inspection mode shows none.
void TestInspectionFigures::historyWindowShowsThem()
{
    TestFolder folder;
    folder.writeWebIni(SiteFile::serialize({u"县政府"_s, u"http://gov.localhost/"_s, u"政府"_s,
                                            u"企业"_s, u"http://company.localhost/"_s, u"公司"_s}));
    MainWindow form(folder.path());
    SiteTable* table = form.session()->table();
    const SiteId county = table->at(1)->id;
    SiteSettings settings;
    settings.inspection.on = true;
    QVERIFY(form.session()->sites()->settings()->setSettings(county, settings).ok());
    HistoryStore store;
    HistoryUi ui(&form, &store);
    store.open(folder.path());
    QSignalSpy ready(&store, &HistoryStore::statusChanged);
    QVERIFY(store.status() == HistoryStatus::Ready || ready.wait(10000));
    InspectionFigures figures(table, form.session()->sites()->settings(), &store,
                              form.session()->events());
    // The figures are handed over before a history window is opened, so that the window can show
    // the note from the start.
    ui.setInspectionFigures(&figures);
    figures.refresh();
    // No check was recorded here, yet a site in inspection mode is expected to have a note; the
    // text itself does not matter to this test.
    QTRY_VERIFY(!figures.note(county).isEmpty());

    HistoryWindow* window = ui.openHistoryWindow(1);
    QVERIFY(window);
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also depend
    // on the windows around it being shown.
    QVERIFY(!window->inspectionLabel()->isHidden());
    QCOMPARE(window->inspectionLabel()->text(), figures.note(county));
    QVERIFY(ui.openHistoryWindow(2)->inspectionLabel()->isHidden());

    QVERIFY(form.session()->sites()->settings()->setSettings(county, SiteSettings()).ok());
    // The window is not opened again: the label has to disappear in the window already held, as
    // soon as the settings change reaches it.
    QTRY_VERIFY(window->inspectionLabel()->isHidden());
}

QTEST_MAIN(TestInspectionFigures)
#include "tst_inspectionfigures.moc"
