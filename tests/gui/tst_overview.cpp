#include "OverviewSnapshot.h"
#include "StatusPage.h"
#include "StatusPageWriter.h"
#include "history/SiteOverview.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using State = SiteOverview::Site::State;

namespace {

const QDateTime kNow(QDate(2027, 1, 4), QTime(10, 0));

SiteOverview::Site site(SiteId id, const QString& name, State state, const QString& group = {})
{
    SiteOverview::Site s;
    s.id = id;
    s.name = name;
    s.url = u"https://s%1.example.cn/"_s.arg(id);
    s.group = group;
    s.watched = true;
    s.state = state;
    return s;
}

UptimeFigure figure(int ups, int downs)
{
    UptimeFigure f;
    f.ups = ups;
    f.downs = downs;
    f.checks = ups + downs;
    return f;
}

// Twelve sites, two groups, an outage, figures, an expiring certificate.
SiteOverview sample()
{
    QList<SiteOverview::Site> sites;
    for (int i = 1; i <= 12; ++i)
        sites.append(site(i, u"站点%1"_s.arg(i), State::Up, i <= 4 ? u"县政府"_s : QString()));
    sites[1].state = State::Error;
    sites[2].state = State::Fault;
    sites[2].tampered = true;
    sites[3].slow = true;
    sites[5].watched = false;
    sites[6].certificateEnds = kNow.addDays(5);
    sites[7].domainEnds = kNow.addDays(40); // beyond the 30 days
    sites[8].domainEnds = kNow.addDays(20);
    SiteOverview o = SiteOverview::fromSites(sites, {u"县政府"_s, u"企业客户"_s}, kNow);
    QHash<SiteId, UptimeFigure> figures[3];
    for (int i = 1; i <= 12; ++i) {
        figures[0].insert(i, figure(100 - i, i)); // site 12 the worst
        figures[1].insert(i, figure(100, i == 2 ? 50 : 0));
    }
    OutageRecord open;
    open.site = 2;
    open.startMs = kNow.addSecs(-(3 * 3600 + 20 * 60)).toMSecsSinceEpoch();
    open.reason = u"连接超时"_s;
    OutageRecord gone = open;
    gone.site = 99; // no longer in the list
    o.addHistory(figures, {open, gone});
    return o;
}

} // namespace

// The overview and the status page made from it: what they say, what they
// never say, and the page written every N minutes by an injected clock.
class TestOverview : public QObject
{
    Q_OBJECT
private slots:
    void counts();
    void worstTenAndExpiries();
    void pageSays_data();
    void pageSays();
    void pageStandsAlone();
    void noSecretKeywordOrRuleInThePage();
    void groupsCanBeLeftOut();
    void writtenEveryNMinutes();
    void aFailedWriteIsTold();
};

void TestOverview::counts()
{
    const SiteOverview o = sample();
    QCOMPARE(o.all.sites, 12);
    QCOMPARE(o.all.up, 10); // two failing; the one not watched is still up
    QCOMPARE(o.all.atFault, 2);
    QCOMPARE(o.all.tampered, 1);
    QCOMPARE(o.all.slow, 1);
    QCOMPARE(o.all.notWatched, 1);
    QCOMPARE(o.groups.size(), 3); // both groups in order, then the sites in none
    QCOMPARE(o.groups.at(0).first, u"县政府"_s);
    QCOMPARE(o.groups.at(0).second.sites, 4);
    QCOMPARE(o.groups.at(0).second.atFault, 2);
    QCOMPARE(o.groups.at(1).first, u"企业客户"_s);
    QCOMPARE(o.groups.at(1).second.sites, 0);
    QCOMPARE(o.groups.at(2).first, QString());
    QCOMPARE(o.groups.at(2).second.sites, 8);
    QCOMPARE(o.outages.size(), 1);
    QCOMPARE(o.outages.first().site, SiteId(2));
}

void TestOverview::worstTenAndExpiries()
{
    const SiteOverview o = sample();
    QCOMPARE(o.worst[0].size(), 10);
    QCOMPARE(o.worst[0].first().site, SiteId(12));
    QCOMPARE(o.worst[0].last().site, SiteId(3));
    // Only the sites that lost something.
    QCOMPARE(o.worst[1].size(), 1);
    QCOMPARE(o.worst[1].first().site, SiteId(2));
    QVERIFY(o.worst[2].isEmpty());
    QCOMPARE(o.expiring.size(), 2);
    QCOMPARE(o.expiring.at(0).site, SiteId(7));
    QVERIFY(!o.expiring.at(0).domain);
    QCOMPARE(o.expiring.at(1).site, SiteId(9));
    QVERIFY(o.expiring.at(1).domain);
}

void TestOverview::pageSays_data()
{
    QTest::addColumn<QString>("said");
    QTest::newRow("when") << u"更新时间：2027-01-04 10:00"_s;
    QTest::newRow("the counts") << u"<b>2</b>异常"_s;
    QTest::newRow("tampered") << u"<b>1</b>有木马"_s;
    QTest::newRow("since when") << u"2027-01-04 06:40"_s;
    QTest::newRow("how long") << u"3 小时 20 分钟"_s;
    QTest::newRow("the worst of 24 hours") << u"可用率最低（24 小时）"_s;
    QTest::newRow("a percentage") << u"88.00%"_s;
    QTest::newRow("the certificate") << u"<td>证书</td><td>2027-01-09</td>"_s;
    QTest::newRow("the domain") << u"<td>域名</td><td>2027-01-24</td>"_s;
    QTest::newRow("a group's row") << u"<tr><td>县政府</td><td>4</td>"_s;
    QTest::newRow("the sites in none") << u"<td>未分组</td>"_s;
}

void TestOverview::pageSays()
{
    QFETCH(QString, said);
    const QString html = StatusPage::html(sample(), {});
    QVERIFY2(html.contains(said), qPrintable(said));
}

void TestOverview::pageStandsAlone()
{
    QList<SiteOverview::Site> sites{site(1, u"<script>alert(1)</script>&"_s, State::Error)};
    SiteOverview o = SiteOverview::fromSites(sites, {}, kNow);
    QHash<SiteId, UptimeFigure> figures[3];
    OutageRecord open;
    open.site = 1;
    open.startMs = kNow.addSecs(-60).toMSecsSinceEpoch();
    o.addHistory(figures, {open});
    const QString html = StatusPage::html(o, {});
    QVERIFY(html.startsWith(u"<!DOCTYPE html>"_s));
    QVERIFY(html.contains(u"<meta charset=\"utf-8\">"_s));
    QVERIFY(html.contains(u"name=\"viewport\""_s));
    QVERIFY(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt;&amp;"_s));
    // Nothing fetched from elsewhere, nothing run.
    for (const char* outside : {"<script", "<link", "<img", "src=", "href=", "url(", "@import"})
        QVERIFY2(!html.contains(QLatin1String(outside)), outside);
}

void TestOverview::noSecretKeywordOrRuleInThePage()
{
    TestFolder folder;
    folder.writeWebIni(QByteArray());
    SiteList list(folder.path());
    QVERIFY(list.load().ok());
    QVERIFY(list.addSite(u"县政府"_s,
                         u"https://admin:Pa55word@www.example.gov.cn/a?token=T0KEN#x"_s,
                         u"关键字KW9"_s)
                .ok());
    SiteSettings own;
    own.tamper.ignoreRules.append(IgnoreRule::lines(u"忽略RULE7"_s));
    QVERIFY(list.settings()->setSettings(list.table()->at(1)->id, own).ok());
    SiteGroups groups(&list);
    SiteOverview o = OverviewSnapshot::take(list.table(), &groups, nullptr, kNow);
    QHash<SiteId, UptimeFigure> figures[3];
    OutageRecord open;
    open.site = list.table()->at(1)->id;
    open.startMs = kNow.addSecs(-60).toMSecsSinceEpoch();
    open.reason = u"未找到关键字“关键字KW9”"_s;
    o.addHistory(figures, {open});
    const QString html = StatusPage::html(o, {});
    QVERIFY(html.contains(u"https://www.example.gov.cn/a"_s));
    for (const QString& never : {u"Pa55word"_s, u"admin"_s, u"T0KEN"_s, u"KW9"_s, u"RULE7"_s})
        QVERIFY2(!html.contains(never), qPrintable(never));
    // The window, for the operator, says why.
    StatusPage::Options window;
    window.reasons = true;
    QVERIFY(StatusPage::html(o, window).contains(u"未找到关键字"_s));
}

void TestOverview::groupsCanBeLeftOut()
{
    StatusPage::Options options;
    options.groups = false;
    const QString html = StatusPage::html(sample(), options);
    QVERIFY(!html.contains(u"县政府"_s));
    QVERIFY(!html.contains(u"未分组"_s));
    QVERIFY(html.contains(u"站点2"_s));
}

void TestOverview::writtenEveryNMinutes()
{
    TestFolder folder;
    const QString pages = QDir(folder.path()).filePath(u"www"_s);
    QVERIFY(QDir().mkpath(pages));
    QDateTime now = kNow;
    int snapshots = 0;
    StatusPageWriter writer(
        [&snapshots] {
            ++snapshots;
            return sample();
        },
        QDir(folder.path()).filePath(u"duvidar.ini"_s),
        QDir(folder.path()).filePath(u"history.sqlite"_s));
    writer.timer()->stop(); // the test ticks itself
    writer.setClock([&now] { return now; });
    QSignalSpy written(&writer, &StatusPageWriter::written);
    StatusPageWriter::Settings s;
    s.enabled = true;
    s.folder = pages;
    s.minutes = 5;
    s.groups = false;
    QVERIFY(writer.setSettings(s).ok());
    QTRY_COMPARE(written.size(), 1); // at once
    const QString page = QDir(pages).filePath(u"index.html"_s);
    QCOMPARE(written.at(0).at(0).toString(), page);
    QFile file(page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(u"更新时间：2027-01-04 10:00"_s));
    QVERIFY(!html.contains(u"县政府"_s)); // groups left out as set

    now = kNow.addSecs(4 * 60 + 59);
    writer.tick();
    QTest::qWait(50);
    QCOMPARE(written.size(), 1);
    now = kNow.addSecs(5 * 60);
    writer.tick();
    QTRY_COMPARE(written.size(), 2);
    QCOMPARE(snapshots, 2);
    // The settings are there for the next start.
    QCOMPARE(StatusPageWriter::readSettings(QDir(folder.path()).filePath(u"duvidar.ini"_s)), s);
    // Off: nothing more.
    s.enabled = false;
    QVERIFY(writer.setSettings(s).ok());
    now = kNow.addSecs(60 * 60);
    writer.tick();
    QTest::qWait(50);
    QCOMPARE(written.size(), 2);
}

void TestOverview::aFailedWriteIsTold()
{
    TestFolder folder;
    StatusPageWriter writer([] { return sample(); }, QDir(folder.path()).filePath(u"duvidar.ini"_s),
                            QDir(folder.path()).filePath(u"history.sqlite"_s));
    writer.timer()->stop();
    QSignalSpy written(&writer, &StatusPageWriter::written);
    writer.writeTo(QDir(folder.path()).filePath(u"missing/page.html"_s), true);
    QTRY_COMPARE(written.size(), 1);
    QVERIFY(!written.at(0).at(1).value<Result<void>>().ok());
}

QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
