#include "events/SiteEvents.h"
#include "fetch/PageDecoder.h"
#include "fetch/PageFetcher.h"
#include "monitor/LateTamperVerdicts.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestAuthority.h"
#include "support/TestFolder.h"
#include "support/WireBytes.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using Kind = CheckOutcome::Kind;
Q_DECLARE_METATYPE(CheckOutcome::Kind)
Q_DECLARE_METATYPE(TamperState)
Q_DECLARE_METATYPE(KeywordPlace)

// One check of one site against a real server on 127.0.0.1: the outcome
// table, the keyword rules, the alarm sequences and the tamper comparison.
class TestSiteCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<MonitorSession> m_w;

    // Row numbers start at 1, so count() is also the number of the last row. The SiteRowRef stays
    // with its row when rows above it are removed, which a bare number does not.
    SiteRowRef at(int row) const { return m_w->table()->at(row); }

    // Appends straight to the table and returns the new row's number, which equals the count
    // because append() adds at the end. The number holds only until an earlier row is removed. No
    // id is given here; tests that need one pass it to append() themselves or go through
    // sites()->addSite().
    int addSite(const QString& path, const QString& keyword)
    {
        m_w->table()->append(QStringLiteral("site"), m_http->url(path), keyword);
        return m_w->table()->count();
    }

    // Calling this again for the same path replaces its answer, which is how a test changes a site
    // between two checks. It also brings back a path that hang() had silenced.
    void serve(const QString& path, const QByteArray& body, int status = 200)
    {
        HttpRoute r;
        r.status = status;
        r.body = body;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        m_http->setRoute(path, r);
    }

    // A check of such a path ends only when the fetcher's own time limit from init() runs out, and
    // so gives an Error with a time-out, not a Fault.
    void hang(const QString& path)
    {
        HttpRoute r;
        r.hang = true;
        m_http->setRoute(path, r);
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TestFolder>();
        m_http = std::make_unique<HttpFixture>();
        m_w = std::make_unique<MonitorSession>(m_folder->path());
        // Short, because each check of a hanging route waits this long, yet above the 300 ms delay
        // of the slow routes below, whose answers must still arrive in time.
        m_w->fetcher()->setRequestTimeoutMs(400);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(): the session goes first, while the server and
        // the folder it was built on still exist.
        m_w.reset();
        m_http.reset();
        m_folder.reset();
    }

    void outcome_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<Kind>("expected");
        QTest::newRow("keyword found")
            << QByteArray("<p>备案号 123</p>") << 200 << QStringLiteral("备案号") << Kind::Success;
        QTest::newRow("keyword missing")
            << QByteArray("<p>hello</p>") << 200 << "absent" << Kind::Fault;
        QTest::newRow("letter case counts")
            << QByteArray("<p>Hello</p>") << 200 << "hello" << Kind::Fault;
        QTest::newRow("empty keyword, page") << QByteArray("x") << 200 << "" << Kind::Success;
        QTest::newRow("empty keyword, empty page") << QByteArray() << 200 << "" << Kind::Fault;
        // An error status is a fault of the site, however the page reads.
        QTest::newRow("error page with keyword")
            << QByteArray("footer 备案号") << 500 << QStringLiteral("备案号") << Kind::Fault;
        QTest::newRow("not found") << QByteArray("nope") << 404 << "nope" << Kind::Fault;
        QTest::newRow("service unavailable") << QByteArray("busy") << 503 << "busy" << Kind::Fault;
    }
    void outcome()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, status);
        QFETCH(QString, keyword);
        QFETCH(Kind, expected);
        serve("/p", page, status);
        const int row = addSite("/p", keyword);
        QSignalSpy alarms(m_w->events(), &SiteEvents::alarmRaised);
        MonitorWaits::check(m_w->check(), m_w->table()->at(row));

        const CheckOutcome& outcome = at(row)->outcome;
        const SiteCounters& counters = at(row)->counters;
        QCOMPARE(outcome.kind, expected);
        QCOMPARE(alarms.count(), 0);
        QCOMPARE(counters.alarms, 0);
        if (expected == Kind::Success) {
            QCOMPARE(counters.normal, 1);
            QCOMPARE(counters.failed, 0);
        } else {
            QCOMPARE(counters.normal, 0);
            QCOMPARE(counters.failed, 1);
        }
        // Off either way; whether a check confirmed it off is what tells the two apart.
        QCOMPARE(at(row)->tamper, TamperState::Off);
        if (status >= 400) {
            // No page of the site came: the tamper state is not touched, and
            // the fault counts in the row's streak, not the error streak.
            QCOMPARE(at(row)->tamperOff, TamperOffSource::New);
            QCOMPARE(m_w->check()->errorStreak(), 0);
            QCOMPARE(counters.failureStreak, 1);
            QVERIFY(outcome.httpFailed());
        } else {
            QCOMPARE(at(row)->tamperOff, TamperOffSource::Checked);
            // The page came and was read: a fault here is its keyword's.
            QCOMPARE(outcome.keywordMissing, expected == Kind::Fault);
        }
        QCOMPARE(outcome.httpStatus, long(status));
        // Every outcome tells why it is what it is.
        QVERIFY(expected == Kind::Success || outcome.httpFailed() || outcome.keywordMissing ||
                outcome.pageChanged);
    }

    // One row, a sequence of outcomes: S success, F fault, T time-out.
    void alarmSequences_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<int>("sounds");
        QTest::newRow("F F") << "FF" << 2 << 1 << 1;
        QTest::newRow("F F F") << "FFF" << 3 << 2 << 2;
        QTest::newRow("F S F") << "FSF" << 2 << 0 << 0;
        // Faults and errors make one streak of the site: both ring from the second on.
        QTest::newRow("F T F") << "FTF" << 3 << 2 << 2;
        QTest::newRow("T T T") << "TTT" << 3 << 2 << 2;
        QTest::newRow("T S T") << "TST" << 2 << 0 << 0;
    }
    void alarmSequences()
    {
        QFETCH(QString, sequence);
        QFETCH(int, errors);
        QFETCH(int, alarms);
        QFETCH(int, sounds);
        const int row = addSite("/seq", "good");
        QSignalSpy spy(m_w->events(), &SiteEvents::alarmRaised);
        for (QChar step : sequence) {
            if (step == 'S')
                serve("/seq", "good");
            else if (step == 'F')
                serve("/seq", "bad");
            else
                hang("/seq");
            MonitorWaits::check(m_w->check(), m_w->table()->at(row));
        }
        QCOMPARE(at(row)->counters.failed, errors);
        QCOMPARE(at(row)->counters.alarms, alarms);
        QCOMPARE(spy.count(), sounds);
    }

    // A site's own thresholds: the failure in a row that rings (and each
    // one after it), and the successes in a row that end an outage. S
    // success, F fault, T time-out; the states are D (down) and U (up).
    void ownThresholds_data()
    {
        QTest::addColumn<int>("failuresToAlarm");
        QTest::addColumn<int>("successesToRecover");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<QString>("states");
        QTest::newRow("defaults") << 2 << 1 << "SFFFS" << 2 << "UDU";
        QTest::newRow("the first failure rings") << 1 << 1 << "FSF" << 2 << "DUD";
        QTest::newRow("three in a row") << 3 << 1 << "FFSFFF" << 1 << "UD";
        QTest::newRow("three in a row, then each") << 3 << 1 << "FFFFF" << 3 << "D";
        // Errors of any sites in a row still ring from the second, as the
        // program's own network may be what fails.
        QTest::newRow("time-outs keep the shared streak") << 3 << 1 << "TTT" << 2 << "D";
        QTest::newRow("two successes to recover") << 1 << 2 << "FSFSS" << 2 << "DU";
        QTest::newRow("a failure between the successes starts them again")
            << 2 << 3 << "FFSSFSSS" << 1 << "DU";
        QTest::newRow("the first success of a run is up at once") << 2 << 3 << "SF" << 0 << "U";
    }
    void ownThresholds()
    {
        QFETCH(int, failuresToAlarm);
        QFETCH(int, successesToRecover);
        QFETCH(QString, sequence);
        QFETCH(int, alarms);
        QFETCH(QString, states);
        QVERIFY(m_w->sites()->load().ok());
        QVERIFY(m_w->sites()->addSite("own", m_http->url("/own"), "good").ok());
        const SiteRowRef row = at(m_w->table()->count());
        SiteSettings settings;
        settings.timing.failuresToAlarm = failuresToAlarm;
        settings.timing.successesToRecover = successesToRecover;
        QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok());
        QSignalSpy rang(m_w->events(), &SiteEvents::alarmRaised);
        QString told;
        connect(m_w->events(), &SiteEvents::stateChanged, this,
                [&](const SiteStateChange& c) { told += c.to == SiteHealth::Down ? u'D' : u'U'; });
        for (QChar step : sequence) {
            if (step == 'S')
                serve("/own", "good");
            else if (step == 'F')
                serve("/own", "bad");
            else
                hang("/own");
            MonitorWaits::check(m_w->check(), row);
        }
        QCOMPARE(row->counters.alarms, alarms);
        QCOMPARE(rang.count(), alarms);
        QCOMPARE(told, states);
    }

    void errorStreakIsShared()
    {
        // A time-out on one row, a fault on another, then a time-out: the
        // second time-out rings once, though both streaks reach it.
        hang("/slow");
        serve("/bad", "nothing here");
        const int a = addSite("/slow", "k");
        const int b = addSite("/bad", "k");
        QSignalSpy spy(m_w->events(), &SiteEvents::alarmRaised);
        MonitorWaits::check(m_w->check(), m_w->table()->at(a));
        MonitorWaits::check(m_w->check(), m_w->table()->at(b));
        MonitorWaits::check(m_w->check(), m_w->table()->at(a));
        QCOMPARE(at(a)->counters.failed, 2);
        QCOMPARE(at(a)->counters.alarms, 1);
        QCOMPARE(at(b)->counters.failed, 1);
        QCOMPARE(at(b)->counters.alarms, 0);
        QCOMPARE(spy.count(), 1);
    }

    void deadSiteRingsBesideAHealthyOne()
    {
        // A healthy neighbour resets the program-wide streak, not the dead site's own.
        hang("/slow");
        serve("/ok", "k");
        const int a = addSite("/slow", "k");
        const int b = addSite("/ok", "k");
        QSignalSpy spy(m_w->events(), &SiteEvents::alarmRaised);
        for (int pass = 0; pass < 3; ++pass) {
            MonitorWaits::check(m_w->check(), m_w->table()->at(a));
            MonitorWaits::check(m_w->check(), m_w->table()->at(b));
        }
        QCOMPARE(at(a)->counters.failed, 3);
        QCOMPARE(at(a)->counters.alarms, 2);
        QCOMPARE(at(b)->counters.normal, 3);
        QCOMPARE(at(b)->counters.alarms, 0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(m_w->check()->errorStreak(), 0);
    }

    // Rows of every kind, checked in the order given, one letter a check:
    // H healthy, R refused port, U unknown host, F 503, T time-out. `counts`
    // gives each failing row's errors and alarms; `alarms` each alarm in turn,
    // as the row's letter and its rule (S the site's own streak, P the
    // program-wide error streak).
    void mixedRows_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("alarms");
        QTest::newRow("refused twice") << "RR"
                                       << "R2/1"
                                       << "RS";
        QTest::newRow("refused, healthy, refused") << "RHR"
                                                   << "R2/1"
                                                   << "RS";
        QTest::newRow("unknown host, healthy, twice") << "UHUHU"
                                                      << "U3/2"
                                                      << "US US";
        QTest::newRow("time-out, healthy, time-out") << "THT"
                                                     << "T2/1"
                                                     << "TS";
        QTest::newRow("503, healthy, 503") << "FHF"
                                           << "F2/1"
                                           << "FS";
        QTest::newRow("503 then time-out") << "FT"
                                           << "F1/0 T1/0"
                                           << "";
        QTest::newRow("two sites unreachable") << "RU"
                                               << "R1/0 U1/1"
                                               << "UP";
        QTest::newRow("a fault between errors") << "RFU"
                                                << "R1/0 F1/0 U1/1"
                                                << "UP";
        QTest::newRow("both streaks, one ring") << "RUR"
                                                << "R2/1 U1/1"
                                                << "UP RS";
        QTest::newRow("healthy between all") << "HUHTHRHF"
                                             << "U1/0 T1/0 R1/0 F1/0"
                                             << "";
        QTest::newRow("all failing, twice over") << "RUTFRUTF"
                                                 << "R2/1 U2/2 T2/2 F2/1"
                                                 << "UP TP RS US TS FS";
    }
    void mixedRows()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, counts);
        QFETCH(QString, alarms);
        hang("/slow");
        serve("/ok", "k");
        serve("/busy", "k", 503);
        const QHash<QChar, QString> urls = {
            {u'H', m_http->url("/ok")},
            {u'R', QStringLiteral("http://127.0.0.1:%1/").arg(WireBytes::closedPort())},
            {u'U', QStringLiteral("http://nonexistent.invalid/")},
            {u'F', m_http->url("/busy")},
            {u'T', m_http->url("/slow")},
        };
        QHash<QChar, SiteRowRef> rows;
        QHash<SiteId, QChar> letterOf;
        for (QChar letter : sequence) {
            if (rows.contains(letter))
                continue;
            const SiteId id = rows.size() + 1;
            rows.insert(letter, m_w->table()->append(letter, urls.value(letter), "k", id));
            letterOf.insert(id, letter);
        }
        QSignalSpy finished(m_w->events(), &SiteEvents::checkFinished);
        QStringList heard;
        connect(m_w->events(), &SiteEvents::alarmRaised, this, [&](const AlarmRaised& a) {
            heard << QString(letterOf.value(a.site)) +
                         (a.rule == AlarmRule::SiteStreak ? u'S' : u'P');
        });

        for (QChar letter : sequence)
            MonitorWaits::check(m_w->check(), rows.value(letter));

        QCOMPARE(finished.count(), sequence.size());
        QCOMPARE(heard.join(u' '), alarms);
        QStringList seen;
        for (QChar letter : sequence) {
            const SiteRowRef row = rows.value(letter);
            if (letter == u'H') {
                QCOMPARE(row->counters.alarms, 0);
                continue;
            }
            const QString count = QString(letter) + QString::number(row->counters.failed) + u'/' +
                                  QString::number(row->counters.alarms);
            if (!seen.contains(count))
                seen << count;
            // Errors keep their own kind; only the counting changed.
            QCOMPARE(row->outcome.kind, letter == u'F' ? Kind::Fault : Kind::Error);
        }
        QCOMPARE(seen.join(u' '), counts);
    }

    void siteGoesDownAndBackUp()
    {
        hang("/flip");
        const SiteRowRef row = m_w->table()->append("flip", m_http->url("/flip"), "k", 7);
        QList<SiteStateChange> changes;
        QList<CheckFinished> checks;
        connect(m_w->events(), &SiteEvents::stateChanged, this,
                [&](const SiteStateChange& c) { changes << c; });
        connect(m_w->events(), &SiteEvents::checkFinished, this,
                [&](const CheckFinished& c) { checks << c; });
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(changes.size(), 0); // one failure is not an outage yet
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).site, SiteId(7));
        QCOMPARE(changes.at(0).from, SiteHealth::Unknown);
        QCOMPARE(changes.at(0).to, SiteHealth::Down);
        QVERIFY(!changes.at(0).reason.isEmpty());
        QCOMPARE(changes.at(0).downSince, checks.at(0).at); // not the alarm's check
        QCOMPARE(checks.at(0).kind, CheckOutcome::Kind::Error);
        QCOMPARE(checks.at(0).failure, FetchFailure::Timeout);
        serve("/flip", "k");
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).from, SiteHealth::Down);
        QCOMPARE(changes.at(1).to, SiteHealth::Up);
        QCOMPARE(changes.at(1).downSince, checks.at(0).at);
        QCOMPARE(checks.at(2).kind, CheckOutcome::Kind::Success);
        QVERIFY(checks.at(2).keywordFound);
        QCOMPARE(checks.at(2).httpStatus, 200);
        QVERIFY(checks.at(2).bytes > 0);
        QCOMPARE(checks.at(2).tamper, TamperVerdict::NotChecked);
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(changes.size(), 2); // still up: nothing to tell
    }

    void tamperComparison_data()
    {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<TamperState>("tamper");
        QTest::addColumn<Kind>("status");
        QTest::newRow("equal, keyword present")
            << "<p>k</p>" << QByteArray("<p>k</p>") << "k" << TamperState::Clean << Kind::Success;
        QTest::newRow("equal, keyword missing")
            << "<p>x</p>" << QByteArray("<p>x</p>") << "k" << TamperState::Clean << Kind::Fault;
        QTest::newRow("changed, keyword present") << "<p>k</p>" << QByteArray("<p>k</p><script>")
                                                  << "k" << TamperState::Tampered << Kind::Fault;
        QTest::newRow("white space differs")
            << "<p>k</p>" << QByteArray("<p>k</p> ") << "k" << TamperState::Tampered << Kind::Fault;
        QTest::newRow("empty baseline")
            << "" << QByteArray("<p>k</p>") << "k" << TamperState::Tampered << Kind::Fault;
    }
    void tamperComparison()
    {
        QFETCH(QString, baseline);
        QFETCH(QByteArray, page);
        QFETCH(QString, keyword);
        QFETCH(TamperState, tamper);
        QFETCH(Kind, status);
        serve("/t", page);
        const int row = addSite("/t", keyword);
        const SiteRowRef item = at(row);
        m_w->table()->takeBaseline(item, baseline, {});
        m_w->table()->armTamper(item);
        MonitorWaits::check(m_w->check(), m_w->table()->at(row));
        QCOMPARE(item->tamper, tamper);
        QCOMPARE(item->outcome.kind, status);
        QCOMPARE(item->outcome.pageChanged, tamper == TamperState::Tampered);
    }

    // A site's own tamper settings decide the verdict of a changed page: what
    // is ignored, and whether only a suspicious change counts.
    void siteTamperSettings_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("suspiciousOnly");
        QTest::addColumn<QString>("ignoredPart");
        QTest::addColumn<bool>("tampered");

        const QByteArray counter2 = "<p>k</p><span id=\"c\">2</span>";
        const QByteArray hidden =
            "<p>k</p><span id=\"c\">1</span><div style=\"display:none\">"
            "<a href=\"http://casino.example.net/\">\xe5\x8d\x9a\xe5\xbd\xa9</a></div>";
        QTest::newRow("any change, counter moved") << counter2 << false << QString() << true;
        QTest::newRow("counter ignored") << counter2 << false << QStringLiteral("#c") << false;
        QTest::newRow("suspicious only, counter moved") << counter2 << true << QString() << false;
        QTest::newRow("suspicious only, hidden link") << hidden << true << QString() << true;
        QTest::newRow("hidden link in an ignored part")
            << hidden << false << QStringLiteral("div") << true;
    }
    void siteTamperSettings()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, suspiciousOnly);
        QFETCH(QString, ignoredPart);
        QFETCH(bool, tampered);
        serve("/live", "<p>k</p><span id=\"c\">1</span>");
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/live"), "k").ok());
        const SiteRowRef row = m_w->table()->at(m_w->table()->count());
        QVERIFY(row->id != kNoSite);
        SiteSettings settings;
        if (suspiciousOnly)
            settings.tamper.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        if (!ignoredPart.isEmpty())
            settings.tamper.ignoreRules = {IgnoreRule::part(ignoredPart)};
        QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok());

        MonitorWaits::snapshot(m_w->check(), row);
        m_w->table()->armTamper(row);
        QSignalSpy found(m_w->events(), &SiteEvents::tamperChangeFound);
        serve("/live", page);
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(row->tamper, tampered ? TamperState::Tampered : TamperState::Clean);
        QCOMPARE(row->outcome.kind,
                 tampered ? CheckOutcome::Kind::Fault : CheckOutcome::Kind::Success);
        QCOMPARE(found.count(), tampered ? 1 : 0);
        // A change the settings let pass still keeps its page for the change
        // window; one that only the ignore rules' parts made is no change.
        QCOMPARE(row->evidence.hasChange(), tampered || ignoredPart.isEmpty());
    }

    // A large page whose keyword is not in its source is read for the text a
    // browser shows away from the window: the outcome is the same as on it.
    void largePageKeywordInVisibleText_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<KeywordPlace>("place");
        const QString keyword = QStringLiteral("县政务网");
        QTest::newRow("GBK, in the source") << QByteArray("gbk") << keyword << KeywordPlace::Source;
        QTest::newRow("GBK, across markup")
            << QByteArray("gbk") << QStringLiteral("县政<b>务网</b>") << KeywordPlace::VisibleText;
        QTest::newRow("GBK, as an entity")
            << QByteArray("gbk") << QStringLiteral("县政&#x52A1;网") << KeywordPlace::VisibleText;
        QTest::newRow("GBK, nowhere")
            << QByteArray("gbk") << QStringLiteral("县政府") << KeywordPlace::Nowhere;
        QTest::newRow("UTF-8, across markup")
            << QByteArray("utf-8") << QStringLiteral("县<i>政务网</i>")
            << KeywordPlace::VisibleText;
        QTest::newRow("UTF-8, nowhere")
            << QByteArray("utf-8") << QStringLiteral("县政府") << KeywordPlace::Nowhere;
    }
    void largePageKeywordInVisibleText()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QString, marked);
        QFETCH(KeywordPlace, place);
        QString html = QStringLiteral("<html><body>");
        for (int i = 0; i < 4000; ++i)
            html += QStringLiteral("<p>第%1条 新闻公告</p>\n").arg(i);
        html += QStringLiteral("<footer>") + marked + QStringLiteral("</footer></body></html>");
        HttpRoute r;
        r.body = charset == "gbk" ? QStringEncoder("GBK").encode(html) : html.toUtf8();
        QVERIFY(r.body.size() >= 64 * 1024);
        r.headers = {{"Content-Type", "text/html; charset=" + charset}};
        m_http->setRoute(QStringLiteral("/large"), r);
        const int row = addSite("/large", QStringLiteral("县政务网"));
        MonitorWaits::check(m_w->check(), at(row));
        QCOMPARE(at(row)->outcome.keywordPlace, place);
        QCOMPARE(at(row)->outcome.kind,
                 place == KeywordPlace::Nowhere ? Kind::Fault : Kind::Success);
    }

    // A rule set whose analysis outlasts the site's time-out does not hold
    // the check: the check counts as done with the row's standing verdict,
    // and the verdict lands when the analysis ends, if the row is still
    // there with the baseline it was judged against.
    void slowRulesDoNotHoldTheCheck_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("ignoredChange");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("a change the rules do not ignore") << QString() << false << true;
        QTest::newRow("a change the rules ignore") << QString() << true << true;
        QTest::newRow("row removed meanwhile") << QStringLiteral("remove") << false << false;
        QTest::newRow("new baseline meanwhile") << QStringLiteral("baseline") << false << false;
    }
    void slowRulesDoNotHoldTheCheck()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, ignoredChange);
        QFETCH(bool, recorded);
        // Lines on which the expression below backtracks until the
        // expression engine gives up: tens of milliseconds each.
        QByteArray slowLines;
        for (int i = 0; i < 40; ++i)
            slowLines += QByteArray(26, 'a') + QByteArray::number(i) + " !\n";
        const QByteArray before = "<p>k</p>\n<p id=\"c\">1</p>\n" + slowLines;
        const QByteArray after =
            (ignoredChange ? "<p>k</p>\n<p id=\"c\">2</p>\n" : "<p>k</p>\n<p>planted</p>\n") +
            slowLines;
        serve("/slow", before);
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/slow"), "k").ok());
        const SiteRowRef row = m_w->table()->at(m_w->table()->count());
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::part(QStringLiteral("#c")),
                                       IgnoreRule::lines(QStringLiteral("/^(\\w+\\s?)*$/"))};
        QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok());
        MonitorWaits::snapshot(m_w->check(), row);
        m_w->table()->armTamper(row);

        m_w->fetcher()->setRequestTimeoutMs(150);
        serve("/slow", after);
        QSignalSpy found(m_w->events(), &SiteEvents::tamperChangeFound);
        QSignalSpy late(m_w->check()->lateVerdicts(), &LateTamperVerdicts::verdictDone);
        QElapsedTimer clock;
        clock.start();
        MonitorWaits::check(m_w->check(), row);
        const qint64 checkMs = clock.elapsed();
        // Done before its analysis, with the verdict the row had: not yet changed.
        QCOMPARE(m_w->check()->lateVerdicts()->count(), 1);
        QCOMPARE(row->outcome.kind, CheckOutcome::Kind::Success);
        QCOMPARE(row->tamper, TamperState::Armed);
        QCOMPARE(row->counters.normal, 1);
        QCOMPARE(found.count(), 0);

        if (meanwhile == "remove"_L1)
            m_w->table()->remove(m_w->table()->numberOf(row));
        else if (meanwhile == "baseline"_L1)
            m_w->table()->acceptBaseline(row, Page::fromBody(after, "text/html; charset=utf-8"),
                                         {});
        QVERIFY(late.wait(30000));
        const qint64 analysisMs = clock.elapsed();
        QVERIFY2(checkMs < analysisMs,
                 qPrintable(u"check %1 ms, analysis %2 ms"_s.arg(checkMs).arg(analysisMs)));
        QCOMPARE(late.first().at(1).toBool(), recorded);
        if (!recorded) {
            QCOMPARE(found.count(), 0);
            QCOMPARE(row->tamper, TamperState::Armed);
            return;
        }
        QCOMPARE(row->tamper, ignoredChange ? TamperState::Clean : TamperState::Tampered);
        QCOMPARE(found.count(), ignoredChange ? 0 : 1);
        if (ignoredChange)
            return;
        QCOMPARE(found.first().at(0).value<TamperChangeFound>().site, row->id);
        // The next check, whose analysis outlasts it too, counts the standing
        // verdict: a page that reads "有木马" fails.
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(row->outcome.kind, CheckOutcome::Kind::Fault);
        QCOMPARE(row->counters.failed, 1);
        QVERIFY(late.wait(30000));
        QCOMPARE(found.count(), 1); // the same change is not told again
    }

    // With a site's own tamper rules the pages are read as HTML away from the
    // window, which goes on meanwhile: what the operator does in that time
    // takes effect, and the check judges by what holds when the reading ends.
    void operatorActsWhileThePagesAreRead_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("row removed") << QStringLiteral("remove");
        QTest::newRow("the fetched page taken as the new baseline") << QStringLiteral("baseline");
        QTest::newRow("tamper check switched off") << QStringLiteral("off");
    }
    void operatorActsWhileThePagesAreRead()
    {
        QFETCH(QString, action);
        // The operator acts while the pages are read, not after the check has
        // given up waiting for the reading (that is slowRulesDoNotHoldTheCheck):
        // a slow machine, or one under the sanitizers, reads them in more than
        // the fixture's 400 ms.
        m_w->fetcher()->setRequestTimeoutMs(60000);
        // Large enough that reading both pages takes a while.
        QByteArray before = "<html><body><p id=\"clock\">08:00</p><ul>\n";
        for (int i = 0; before.size() < 2 * 1024 * 1024; ++i)
            before += "<li><a href=\"/news/" + QByteArray::number(i) + ".html\">今日要闻第" +
                      QByteArray::number(i) + "条</a> <span class=\"d\">k</span></li>\n";
        before += "</ul></body></html>\n";
        const QByteArray after = QByteArray(before).replace("今日要闻第7条", "今日要闻第七条");
        serve("/big", before);
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/big"), "k").ok());
        const SiteRowRef row = m_w->table()->at(m_w->table()->count());
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::part(QStringLiteral("#clock"))};
        QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok());
        MonitorWaits::snapshot(m_w->check(), row);
        m_w->table()->armTamper(row);
        serve("/big", after);

        QSignalSpy finished(m_w->events(), &SiteEvents::checkFinished);
        QSignalSpy found(m_w->events(), &SiteEvents::tamperChangeFound);
        bool acted = false;
        // The fetch is recorded just before the reading begins; the action
        // waits for the next turn of the event loop.
        connect(m_w->table(), &SiteTable::rowsChanged, this,
                [&](int, int, SiteTable::Fields fields) {
                    if (acted || !(fields & SiteTable::Field::Fetch))
                        return;
                    acted = true;
                    QTimer::singleShot(0, this, [&] {
                        if (action == QLatin1String("remove"))
                            m_w->table()->remove(m_w->table()->numberOf(row));
                        else if (action == QLatin1String("baseline"))
                            m_w->table()->takeBaseline(
                                row, Page::fromBody(after, "text/html; charset=utf-8"),
                                QDateTime::currentDateTime());
                        else
                            m_w->table()->switchTamperOff(row);
                    });
                });
        MonitorWaits::check(m_w->check(), row);
        QVERIFY(acted);

        if (action == QLatin1String("remove")) {
            QCOMPARE(m_w->table()->count(), 0);
            QCOMPARE(finished.count(), 0); // nowhere to show it
            return;
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(found.count(), 0);
        QCOMPARE(row->outcome.kind, Kind::Success);
        QCOMPARE(row->tamper,
                 action == QLatin1String("off") ? TamperState::Off : TamperState::Clean);
        QVERIFY(!row->evidence.hasChange());
    }

    // "模拟搜索引擎访问": each tamper check also fetches the page as a spider
    // and as a visitor from a search result; the same page for all three is
    // no change.
    void searchEngineViewsFetched()
    {
        serve("/same", "<p>k</p>");
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/same"), "k").ok());
        const SiteRowRef row = m_w->table()->at(m_w->table()->count());
        SiteSettings settings;
        settings.tamper.searchEngineViews = true;
        QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok());
        MonitorWaits::snapshot(m_w->check(), row);
        m_w->table()->armTamper(row);
        const int before = m_http->hits(QStringLiteral("/same"));
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(m_http->hits(QStringLiteral("/same")) - before, 3);
        QCOMPARE(row->tamper, TamperState::Clean);
        QVERIFY(!row->evidence.hasSearchEngineViews());
        // The server saw the spider by its User-Agent, and the visitor from a
        // search result by the Referer of the search, each as no one else.
        const QList<QByteArray> seen = m_http->requests(QStringLiteral("/same")).mid(before);
        const QByteArray spider = "User-Agent: Mozilla/5.0 (compatible; Baiduspider/2.0; "
                                  "+http://www.baidu.com/search/spider.html)\r\n";
        const QByteArray referer = "Referer: https://www.baidu.com/s?ie=utf-8&wd=127.0.0.1\r\n";
        QCOMPARE(seen.size(), 3);
        QCOMPARE(std::count_if(seen.cbegin(), seen.cend(),
                               [&](const QByteArray& r) { return r.contains(spider); }),
                 1);
        QCOMPARE(std::count_if(seen.cbegin(), seen.cend(),
                               [&](const QByteArray& r) { return r.contains(referer); }),
                 1);
        for (const QByteArray& request : seen)
            QVERIFY2(!(request.contains(spider) && request.contains("Referer:")),
                     request.constData());
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [&](const QByteArray& r) {
            return r.contains(referer) && r.contains("User-Agent: Duvidar/");
        }));
    }

    // Pages as servers send them, in the encodings the fetcher reads: the
    // keyword is looked for in the page's text, and a later page is compared
    // with the baseline snapshot by the bytes that came, whatever the header
    // says of them.
    void checksByText_data()
    {
        QTest::addColumn<QByteArray>("baselineBody");
        QTest::addColumn<QByteArray>("baselineType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<TamperState>("tamper");
        QTest::addColumn<Kind>("status");

        const QByteArray utf8 = "text/html; charset=utf-8";
        const QByteArray gbk = "text/html; charset=gbk";
        const QByteArray bom = "\xef\xbb\xbf";
        const QByteArray zhongwenUtf8 = "<p>\xe4\xb8\xad\xe6\x96\x87</p>";
        const QByteArray zhongwenGbk = "<p>\xd6\xd0\xce\xc4</p>";
        const QString zhongwen = QStringLiteral(u"中文");
        QTest::newRow("same UTF-8 page") << zhongwenUtf8 << utf8 << zhongwenUtf8 << utf8 << zhongwen
                                         << TamperState::Clean << Kind::Success;
        QTest::newRow("same GBK page") << zhongwenGbk << gbk << zhongwenGbk << gbk << zhongwen
                                       << TamperState::Clean << Kind::Success;
        // What was served is compared, not how it reads: re-encoding the page
        // is a change of the page, a changed header is not.
        QTest::newRow("same text, now in GBK") << zhongwenUtf8 << utf8 << zhongwenGbk << gbk
                                               << zhongwen << TamperState::Tampered << Kind::Fault;
        QTest::newRow("same text, now with a byte order mark")
            << zhongwenUtf8 << utf8 << (bom + zhongwenUtf8) << utf8 << zhongwen
            << TamperState::Tampered << Kind::Fault;
        QTest::newRow("same bytes, now read as GBK")
            << zhongwenUtf8 << utf8 << zhongwenUtf8 << gbk << zhongwen << TamperState::Clean
            << Kind::Fault;
        QTest::newRow("same bytes, header without a charset")
            << zhongwenUtf8 << utf8 << zhongwenUtf8 << QByteArray("text/html") << zhongwen
            << TamperState::Clean << Kind::Success;
        QTest::newRow("one character changed")
            << zhongwenUtf8 << utf8 << QByteArray("<p>\xe4\xb8\xad\xe6\x96\x88</p>") << utf8
            << QStringLiteral(u"中") << TamperState::Tampered << Kind::Fault;
        QTest::newRow("keyword's bytes in a GBK page are not its characters")
            << zhongwenUtf8 << gbk << zhongwenUtf8 << gbk << zhongwen << TamperState::Clean
            << Kind::Fault;
        QTest::newRow("invalid UTF-8 page without declaration")
            << zhongwenGbk << QByteArray("text/html") << zhongwenGbk << QByteArray("text/html")
            << zhongwen << TamperState::Clean << Kind::Success;
        QTest::newRow("letter case counts")
            << QByteArray("<p>Duvidar</p>") << utf8 << QByteArray("<p>Duvidar</p>") << utf8
            << "duvidar" << TamperState::Clean << Kind::Fault;
        QTest::newRow("empty keyword, page of a byte order mark only")
            << bom << utf8 << bom << utf8 << "" << TamperState::Clean << Kind::Fault;
        QTest::newRow("empty keyword, empty baseline, page of a byte order mark only")
            << QByteArray() << utf8 << bom << utf8 << "" << TamperState::Tampered << Kind::Fault;
        QTest::newRow("empty keyword, empty baseline, page")
            << QByteArray() << utf8 << QByteArray("x") << utf8 << "" << TamperState::Tampered
            << Kind::Fault;
    }
    void checksByText()
    {
        QFETCH(QByteArray, baselineBody);
        QFETCH(QByteArray, baselineType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, keyword);
        QFETCH(TamperState, tamper);
        QFETCH(Kind, status);
        HttpRoute route;
        route.body = baselineBody;
        route.headers = {{"Content-Type", baselineType}};
        m_http->setRoute("/e", route);
        const int row = addSite("/e", keyword);
        const SiteRowRef item = at(row);
        m_w->table()->armTamper(item);
        MonitorWaits::baseline(m_w->tamper(), m_w->table()->at(row));
        QCOMPARE(item->counters.failed, 0);

        route.body = body;
        route.headers = {{"Content-Type", contentType}};
        m_http->setRoute("/e", route);
        // Twice: the second check meets a baseline that the first one compared with.
        for (int i = 1; i <= 2; ++i) {
            MonitorWaits::check(m_w->check(), m_w->table()->at(row));
            QCOMPARE(item->tamper, tamper);
            QCOMPARE(item->outcome.kind, status);
            // A page that differs is kept as read; an equal one leaves only the baseline.
            if (tamper == TamperState::Tampered)
                QCOMPARE(item->evidence.latest(), PageDecoder::decode(body, contentType));
            else
                QVERIFY(!item->evidence.hasChange());
            QCOMPARE(item->evidence.baseline(), PageDecoder::decode(baselineBody, baselineType));
        }
    }

    void rowRemovedDuringItsFetch()
    {
        HttpRoute slow;
        slow.body = "k";
        slow.delayMs = 300;
        m_http->setRoute("/slow", slow);
        serve("/ok", "k");
        addSite("/ok", "k");
        const int victim = addSite("/slow", "k");
        addSite("/ok", "k");
        QTimer::singleShot(50, this, [&] { m_w->table()->remove(victim); });
        MonitorWaits::check(m_w->check(), m_w->table()->at(victim));
        QCOMPARE(m_w->table()->count(), 2);
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(at(r)->outcome.kind, Kind::None);
            QCOMPARE(at(r)->counters.normal, 0);
        }
    }

    void checkKeepsToItsRowWhenTableChanges()
    {
        HttpRoute slow;
        slow.body = "k";
        slow.delayMs = 300;
        m_http->setRoute("/slow", slow);
        addSite("/other", "k");
        const int row = addSite("/slow", "k");
        const SiteRowRef item = at(row);
        QTimer::singleShot(50, this, [&] {
            m_w->table()->remove(1);                              // renumbers our row to 1
            m_w->sites()->addSite("new", m_http->url("/x"), "k"); // moves CurrentItem
        });
        MonitorWaits::check(m_w->check(), m_w->table()->at(row));
        QCOMPARE(m_w->table()->numberOf(item), 1);
        QCOMPARE(at(1)->outcome.kind, Kind::Success);
        QCOMPARE(at(1)->counters.normal, 1);
        QCOMPARE(at(2)->outcome.kind, Kind::None);
    }

    // A site that read "有木马" when the last run ended was told then: the same
    // change is not told again after a restart, a new one is, with its own.
    void tamperedRowFromTheLastRun()
    {
        const QByteArray planted =
            "<p>k</p><div style=\"display:none\"><a href=\"http://casino.example.net/\">"
            "\xe5\x8d\x9a\xe5\xbd\xa9</a></div>";
        serve("/kept", planted);
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/kept"), "k").ok());
        const SiteRowRef row = at(m_w->table()->count());
        // As the tamper archive brings it back.
        TamperEvidence evidence;
        evidence.setBaseline(Page::fromBody("<p>k</p>", "text/html; charset=utf-8"), {});
        evidence.recordDifferent(Page::fromBody(planted, "text/html; charset=utf-8"), {});
        m_w->table()->restoreTamper(row, evidence, true);
        QSignalSpy found(m_w->events(), &SiteEvents::tamperChangeFound);
        QSignalSpy finished(m_w->events(), &SiteEvents::checkFinished);
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(row->tamper, TamperState::Tampered);
        QCOMPARE(found.count(), 0);
        QVERIFY2(finished.last().first().value<CheckFinished>().reason.startsWith(u"有木马："_s),
                 qPrintable(finished.last().first().value<CheckFinished>().reason));

        serve("/kept", QByteArray(planted).replace("</div>", "<a href=\"http://bet.example.org/\">"
                                                             "bet</a></div>"));
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(found.count(), 1);
        const auto change = found.first().first().value<TamperChangeFound>();
        QCOMPARE(change.site, row->id);
        QVERIFY(!change.findings.isEmpty());
        QVERIFY2(change.summary.contains(u"bet.example.org"_s), qPrintable(change.summary));
        QCOMPARE(change.firstSuspicious, change.findings.first().description());
    }

    // A servlet container writes the session into its links until the
    // visitor brings its cookie: the baseline and every check are taken as a
    // returning visitor, so an unchanged page is no "有木马", whether the
    // baseline was taken in this run or kept from an earlier one.
    void baselineAsAReturningVisitor_data()
    {
        QTest::addColumn<bool>("earlierRun"); // the baseline kept from the last run
        QTest::newRow("baseline taken now") << false;
        QTest::newRow("baseline from an earlier run") << true;
    }
    void baselineAsAReturningVisitor()
    {
        QFETCH(bool, earlierRun);
        const QByteArray body =
            "<html><body><p>k</p><a href=\"/news.jsp{;jsessionid}?id=1\">"
            "news</a><a href=\"/about.jsp{;jsessionid}\">about</a></body></html>";
        HttpRoute route;
        route.body = body;
        route.sessionCookie = true;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        m_http->setRoute(QStringLiteral("/app"), route);
        QVERIFY(m_w->sites()->addSite(QStringLiteral("site"), m_http->url("/app"), "k").ok());
        const SiteRowRef row = at(m_w->table()->count());
        if (earlierRun) {
            // As the returning visitor of the last run saw it.
            m_w->table()->takeBaseline(row,
                                       Page::fromBody(QByteArray(body).replace("{;jsessionid}", ""),
                                                      "text/html; charset=utf-8"),
                                       QDateTime::currentDateTime());
        } else {
            MonitorWaits::snapshot(m_w->check(), row);
            QVERIFY(!row->evidence.baseline().text().contains(u"jsessionid"));
        }
        m_w->table()->armTamper(row);
        QSignalSpy found(m_w->events(), &SiteEvents::tamperChangeFound);
        for (int check = 0; check < 2; ++check) {
            MonitorWaits::check(m_w->check(), row);
            QCOMPARE(row->tamper, TamperState::Clean);
            QCOMPARE(row->outcome.kind, Kind::Success);
        }
        QCOMPARE(found.count(), 0);
        // One first visit for the cookie; every later request brings it.
        const QList<QByteArray> requests = m_http->requests(QStringLiteral("/app"));
        QCOMPARE(requests.size(), earlierRun ? 3 : 4);
        for (qsizetype i = 1; i < requests.size(); ++i)
            QVERIFY2(requests.at(i).contains("Cookie: JSESSIONID="), requests.at(i).constData());
    }

    // A certificate near its end is warned of only when the fetch accepted
    // it: one the fetch refused is the check's failure itself, even when a
    // second look read its end to explain the refusal.
    void certificateWarnedOnlyWhenAccepted_data()
    {
        QTest::addColumn<QString>("served"); // the server's chain, made for 5 days
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("mark");
        QTest::newRow("whole chain: warned, 5 days left") << "chain.pem" << Kind::Success << 7;
        QTest::newRow("intermediate left out: refused, not warned")
            << "leaf.pem" << Kind::Error << 0;
    }
    void certificateWarnedOnlyWhenAccepted()
    {
        QFETCH(QString, served);
        QFETCH(Kind, kind);
        QFETCH(int, mark);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(TestAuthority::make(dir.path(), 5));
        HttpFixture https(dir.filePath(served), dir.filePath(QStringLiteral("leaf.key")));
        HttpRoute route;
        route.body = "<p>k</p>";
        https.setRoute(QStringLiteral("/"), route);
        m_w->fetcher()->setRequestTimeoutMs(10000);
        m_w->fetcher()->setCaFile(dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(m_w->sites()
                    ->addSite(QStringLiteral("site"), https.url(QStringLiteral("/")), "k")
                    .ok());
        const SiteRowRef row = at(m_w->table()->count());
        QSignalSpy finished(m_w->events(), &SiteEvents::checkFinished);
        QSignalSpy warned(m_w->events(), &SiteEvents::certificateExpiring);
        MonitorWaits::check(m_w->check(), row);
        QCOMPARE(row->outcome.kind, kind);
        // Both fetches know when the certificate ends.
        QVERIFY(row->lastFetch->certificateExpiry.isValid());
        QCOMPARE(finished.count(), 1);
        const auto check = finished.first().first().value<CheckFinished>();
        QCOMPARE(check.certificateExpiry.isValid(), mark != 0);
        QCOMPARE(warned.count(), mark != 0 ? 1 : 0);
        if (mark == 0) {
            QCOMPARE(row->outcome.failure, FetchFailure::Certificate);
            return;
        }
        const auto warning = warned.first().first().value<CertificateExpiring>();
        QCOMPARE(warning.mark, mark);
        QCOMPARE(warning.daysLeft, qint64(5));
    }
};

// Supplies a QCoreApplication, whose event loop is enough for the network and the timers, so no
// display is needed. The moc file has to be included below because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestSiteCheck)
#include "tst_sitecheck.moc"
