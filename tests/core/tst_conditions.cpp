/*
 * Runs real checks of one site through a MonitorSession against loopback servers and compares the
 * outcome kept in the site's row with the checkFinished event. init() builds a new folder, HTTP
 * server and session for each row of data, so no state leaks between tests. A typical test sets a
 * route, lists a site with its conditions and calls checkOnce(), in that order. Others feed the
 * parsers or the alert texts directly, without a check.
 */
#include "alerts/AlertTexts.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using Kind = CheckOutcome::Kind;
using Conditions = QList<PageCondition>;
// Lets the kind be stored in a QVariant, as the data tables need for their columns.
Q_DECLARE_METATYPE(CheckOutcome::Kind)

namespace {

// A loopback server that greets each connection with `banner` after
// `pauseMs` and keeps the connection open, as SSH and SMTP servers do.
class GreetingServer : public QObject
{
public:
    // listen() is given no port, so the system picks a free one and tests can run side by side;
    // url() reads it back.
    GreetingServer(QByteArray banner, int pauseMs) : m_banner(std::move(banner)), m_pause(pauseMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the timer's context: if it is destroyed during the pause, the
                // greeting is dropped instead of being written to a dead object.
                QTimer::singleShot(m_pause, socket, [socket, this] {
                    socket->write(m_banner);
                    socket->flush();
                });
            }
        });
    }
    QString url() const { return u"tcp://127.0.0.1:%1"_s.arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_banner;
    int m_pause;
};

} // namespace

// A site's own conditions on its answer, checked against real servers on
// loopback: what the page must and must not show, the statuses it may
// answer with, when its answer is slow, and the same on a port.
class TestConditions : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<MonitorSession> m_w;

    // Lists a site and stores its conditions, both before the first check. The returned row is
    // live: tests read its outcome after checkOnce().
    SiteRowRef addListedSite(const QString& url, const QString& keyword,
                             const SiteConditions& conditions)
    {
        // QVERIFY returns from the function it is in without a value, which this function cannot
        // do, so it sits in a lambda. A failure is recorded but does not stop the caller.
        [&] { QVERIFY(m_w->sites()->addSite(u"site"_s, url, keyword).ok()); }();
        // The table counts its rows from 1, so the row at count() is the one just added.
        const SiteRowRef row = m_w->table()->at(m_w->table()->count());
        SiteSettings settings;
        settings.conditions = conditions;
        [&] { QVERIFY(m_w->sites()->settings()->setSettings(row->id, settings).ok()); }();
        return row;
    }

    // Calling it again for the same path changes what the next check receives; slowAlertAfterN()
    // relies on that between its steps. Only Content-Type is set as a header, so a 302 served here
    // names no target.
    void serve(const QString& path, const QByteArray& body, int status = 200,
               const QByteArray& type = "text/html; charset=utf-8", int delayMs = 0)
    {
        HttpRoute r;
        r.status = status;
        r.body = body;
        r.delayMs = delayMs;
        r.headers = {{"Content-Type", type}};
        m_http->setRoute(path, r);
    }

    // Runs one check to its end and returns the event it sent. The row's outcome is then up to
    // date as well.
    CheckFinished checkOnce(const SiteRowRef& row)
    {
        // Must exist before the check starts, or the signal would be missed.
        QSignalSpy finished(m_w->events(), &SiteEvents::checkFinished);
        MonitorWaits::check(m_w->check(), row);
        [&] { QCOMPARE(finished.count(), 1); }();
        // The failed comparison above does not leave this function, so an empty spy has to be
        // handled: first() on an empty list is not allowed.
        return finished.isEmpty() ? CheckFinished()
                                  : finished.first().first().value<CheckFinished>();
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TestFolder>();
        m_http = std::make_unique<HttpFixture>();
        m_w = std::make_unique<MonitorSession>(m_folder->path());
        // Well above the 300 ms delays used below, so that a slow page counts as slow and not as
        // failed. Some tests set a shorter limit.
        m_w->fetcher()->setRequestTimeoutMs(3000);
    }
    void cleanup()
    {
        // The reverse of init(): the session goes first, while the server it talks to and the
        // folder it works in still exist.
        m_w.reset();
        m_http.reset();
        m_folder.reset();
    }

    // The fault is compared as whole text, so each row also fixes the wording the operator reads.
    void pageConditions_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<Conditions>("conditions");
        QTest::addColumn<QString>("fault"); // the condition's reason; empty: all hold
        const QByteArray utf8 = "text/html; charset=utf-8";
        // The ordinary page most rows start from: a title, a greeting and a licence number with
        // five digits.
        const QByteArray normal =
            u"<html><title>县政府</title><p>欢迎访问 ICP备12345号</p>"_s.toUtf8();

        QTest::newRow("contains, in the source")
            << normal << utf8 << QString() << Conditions{PageCondition::contains(u"ICP备"_s)}
            << QString();
        QTest::newRow("contains, missing")
            << normal << utf8 << QString() << Conditions{PageCondition::contains(u"备案号"_s)}
            << u"页面中没有“备案号”"_s;
        // Written as entities: only the text a browser shows has it.
        QTest::newRow("contains, in the visible text only")
            << "<p>&#22791;&#26696;&#21495;: 1</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::contains(u"备案号"_s)} << QString();
        QTest::newRow("excludes, absent")
            << normal << utf8 << QString() << Conditions{PageCondition::excludes(u"网站维护中"_s)}
            << QString();
        QTest::newRow("excludes, present") << u"<h1>网站维护中</h1>"_s.toUtf8() << utf8 << QString()
                                           << Conditions{PageCondition::excludes(u"网站维护中"_s)}
                                           << u"页面中出现了“网站维护中”"_s;
        // The five entities spell 网站维护中. The source does not contain the phrase, so searching only
        // the raw page would let it pass.
        QTest::newRow("excludes, present in the visible text only")
            << "<h1>&#32593;&#31449;&#32500;&#25252;&#20013;</h1>"_ba << utf8 << QString()
            << Conditions{PageCondition::excludes(u"网站维护中"_s)}
            << u"页面中出现了“网站维护中”"_s;
        // Split by markup: every character is in the source, the text only
        // in what a browser shows.
        QTest::newRow("excludes, split by markup")
            << u"<h1>网站<b>维护</b>中</h1>"_s.toUtf8() << utf8 << QString()
            << Conditions{PageCondition::excludes(u"网站维护中"_s)}
            << u"页面中出现了“网站维护中”"_s;
        // The entity is the second character of 博彩; the word is found once decoded, and the reason
        // names it in plain characters.
        QTest::newRow("word list, written with an entity")
            << u"<title>澳门博&#24425;</title>"_s.toUtf8() << utf8 << QString()
            << Conditions{PageCondition::noListWord()} << u"页面中出现了违规词“博彩”"_s;
        // The word list ignores case, and the reason shows the list's own spelling, casino, not
        // the page's.
        QTest::newRow("word list, a word with letters in other case")
            << "<p>Online CASINO</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::noListWord()} << u"页面中出现了违规词“casino”"_s;
        // The second argument says whether case counts. Here it does, so MAINTENANCE is not the
        // excluded word and the page passes; the next row passes false and fails.
        QTest::newRow("excludes, other letter case, case counts")
            << "<p>Site under MAINTENANCE</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::excludes(u"maintenance"_s, true)} << QString();
        QTest::newRow("excludes, other letter case, case ignored")
            << "<p>Site under MAINTENANCE</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::excludes(u"maintenance"_s, false)}
            << u"页面中出现了“maintenance”"_s;
        QTest::newRow("contains, other letter case, case ignored")
            << "<p>Powered by NGINX</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::contains(u"nginx"_s, false)} << QString();
        // A pattern is typed between slashes. The page's ICP备12345号 fits it.
        QTest::newRow("matches") << normal << utf8 << QString()
                                 << Conditions{PageCondition::matches(u"/ICP备\\d+号/"_s)}
                                 << QString();
        // With no digit between 备 and 号, \d+ has nothing to match. The reason quotes the pattern
        // with its slashes, as typed.
        QTest::newRow("matches nothing") << u"<p>ICP备号</p>"_s.toUtf8() << utf8 << QString()
                                         << Conditions{PageCondition::matches(u"/ICP备\\d+号/"_s)}
                                         << u"页面中没有与 /ICP备\\d+号/ 匹配的内容"_s;
        QTest::newRow("matches, case ignored")
            << "<p>ERROR 500</p>"_ba << utf8 << QString()
            << Conditions{PageCondition::matches(u"/error \\d+/"_s, false)} << QString();
        QTest::newRow("word list, clean")
            << normal << utf8 << QString() << Conditions{PageCondition::noListWord()} << QString();
        QTest::newRow("word list, a word in the title")
            << u"<title>澳门博彩 县政府</title>"_s.toUtf8() << utf8 << QString()
            << Conditions{PageCondition::noListWord()} << u"页面中出现了违规词“博彩”"_s;
        // An encoding asked for by name; whether GBK can be had this way depends on how Qt was
        // built.
        QStringEncoder gbk("GBK");
        // The same words as GBK bytes. They are found only if the page is decoded by the charset
        // its Content-Type names, as read as UTF-8 they would be garbage.
        const QByteArray gbkPage = gbk.encode(u"<p>本站网站维护中，备案号 1</p>"_s);
        QTest::newRow("GBK page, excludes present")
            << gbkPage << "text/html; charset=gbk"_ba << QString()
            << Conditions{PageCondition::excludes(u"网站维护中"_s)}
            << u"页面中出现了“网站维护中”"_s;
        QTest::newRow("GBK page, contains present")
            << gbkPage << "text/html; charset=gbk"_ba << QString()
            << Conditions{PageCondition::contains(u"备案号"_s)} << QString();
        QTest::newRow("several, all hold")
            << normal << utf8 << u"县政府"_s
            << Conditions{PageCondition::contains(u"欢迎"_s), PageCondition::excludes(u"维护"_s),
                          PageCondition::matches(u"/\\d{5}/"_s), PageCondition::noListWord()}
            << QString();
        // 欢迎 is there, so the first condition holds. The second fails on ICP and is reported; the
        // third would fail too but goes unmentioned.
        QTest::newRow("several, the first that fails is named")
            << normal << utf8 << u"县政府"_s
            << Conditions{PageCondition::contains(u"欢迎"_s), PageCondition::excludes(u"ICP"_s),
                          PageCondition::contains(u"备案号"_s)}
            << u"页面中出现了“ICP”"_s;
    }
    void pageConditions()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, type);
        QFETCH(QString, keyword);
        QFETCH(Conditions, conditions);
        QFETCH(QString, fault);
        serve(u"/p"_s, page, 200, type);
        SiteConditions c;
        c.conditions = conditions;
        const SiteRowRef row = addListedSite(m_http->url(u"/p"_s), keyword, c);
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(row->outcome.conditionFault, fault);
        // A broken condition is a Fault, not an Error: the site did answer, but with the wrong
        // content.
        QCOMPARE(row->outcome.kind, fault.isEmpty() ? Kind::Success : Kind::Fault);
        QCOMPARE(finished.kind, row->outcome.kind);
        // The alerts and the history name the condition as the tip does.
        QCOMPARE(finished.reason, fault);
        // Rows without a keyword must not count as missing one, and the rows with 县政府 find it in
        // the title.
        QVERIFY(!row->outcome.keywordMissing);
    }

    // The keyword and a condition both failing: both are named, keyword first.
    void keywordAndConditionBothNamed()
    {
        serve(u"/p"_s, u"<h1>网站维护中</h1>"_s.toUtf8());
        SiteConditions c;
        c.conditions = {PageCondition::excludes(u"网站维护中"_s)};
        const SiteRowRef row = addListedSite(m_http->url(u"/p"_s), u"备案号"_s, c);
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(row->outcome.kind, Kind::Fault);
        QVERIFY(row->outcome.keywordMissing);
        // The two reasons are joined by a full-width semicolon, so neither hides the other.
        QCOMPARE(finished.reason, u"关键词未找到：“备案号”；页面中出现了“网站维护中”"_s);
    }

    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("accepted"); // empty: the default
        QTest::addColumn<Kind>("expected");
        QTest::addColumn<QString>("reasonHas");
        QTest::newRow("200, default") << 200 << QString() << Kind::Success << QString();
        // There is no Location to follow, so the 302 itself is the final answer, and the default
        // range accepts it.
        QTest::newRow("302 without a place to go, default")
            << 302 << QString() << Kind::Success << QString();
        QTest::newRow("302, only 2xx accepted")
            << 302 << u"200-299"_s << Kind::Fault << u"HTTP 302"_s;
        // Success statuses are not favoured: 204 is refused when only 200 is listed.
        QTest::newRow("204, only 200 accepted") << 204 << u"200"_s << Kind::Fault << u"HTTP 204"_s;
        QTest::newRow("401, default") << 401 << QString() << Kind::Fault << u"HTTP 401"_s;
        QTest::newRow("401 behind a login")
            << 401 << u"200-399,401"_s << Kind::Success << QString();
        // Listing 401 lets in that one code, not its neighbours.
        QTest::newRow("403, login accepted")
            << 403 << u"200-399,401"_s << Kind::Fault << u"HTTP 403"_s;
        QTest::newRow("503 in a range")
            << 503 << u"200-299, 500-599"_s << Kind::Success << QString();
    }
    void statuses()
    {
        QFETCH(int, status);
        QFETCH(QString, accepted);
        QFETCH(Kind, expected);
        QFETCH(QString, reasonHas);
        serve(u"/s"_s, "<p>page</p>"_ba, status);
        SiteConditions c;
        // An empty cell keeps the default codes of SiteConditions; passing the empty text to the
        // parser would be refused instead.
        if (!accepted.isEmpty()) {
            const Result<StatusCodes> codes = StatusCodes::parse(accepted);
            QVERIFY(codes.ok());
            c.statusCodes = *codes;
        }
        // The keyword stands in the served body, so it does not get in the way of the rows that
        // expect success.
        const SiteRowRef row = addListedSite(m_http->url(u"/s"_s), u"page"_s, c);
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(row->outcome.kind, expected);
        QCOMPARE(row->outcome.httpStatus, long(status));
        QCOMPARE(finished.httpStatus, long(status));
        if (reasonHas.isEmpty())
            QVERIFY(finished.reason.isEmpty());
        else
            QVERIFY2(finished.reason.contains(reasonHas), qPrintable(finished.reason));
        // A refused status is the site's fault, never a failure of the fetch.
        if (expected == Kind::Fault)
            QCOMPARE(row->outcome.failure, FetchFailure::None);
    }

    // What is typed is normalised when it can be read; otherwise the error names the part at
    // fault, so that the operator sees what to correct.
    void statusCodesRead_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // empty: refused
        QTest::addColumn<QString>("offending");
        QTest::newRow("default") << u"200-399"_s << u"200-399"_s << QString();
        QTest::newRow("list and range") << u" 200-399 , 401 "_s << u"200-399,401"_s << QString();
        // The full-width comma and dash are taken as the ASCII ones and written back as such.
        QTest::newRow("Chinese comma and dash")
            << u"200－299，401"_s << u"200-299,401"_s << QString();
        // Refused rather than swapped into order, and reported as a whole.
        QTest::newRow("reversed range") << u"399-200"_s << QString() << u"399-200"_s;
        // Only the unreadable part is named, not the valid 200 beside it; yet the whole list is
        // refused.
        QTest::newRow("not a code") << u"200,abc"_s << QString() << u"abc"_s;
        QTest::newRow("out of range") << u"200,1000"_s << QString() << u"1000"_s;
        QTest::newRow("open range") << u"200-"_s << QString() << u"200-"_s;
        // Nothing is left between the commas: refused, but with no part to point at.
        QTest::newRow("empty") << u" , "_s << QString() << QString();
    }
    void statusCodesRead()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, offending);
        const Result<StatusCodes> codes = StatusCodes::parse(typed);
        QCOMPARE(codes.ok(), !written.isEmpty());
        if (codes)
            QCOMPARE(codes->text(), written);
        else
            QCOMPARE(codes.error().text, offending);
    }

    // The answer's whole transfer against the threshold; the server delays it.
    void slowPages_data()
    {
        // The delay of 300 ms is twice the 150 ms threshold, which leaves room for timing noise on
        // a busy machine.
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("slowAfterMs");
        QTest::addColumn<bool>("isFailure");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<Kind>("expected");
        QTest::newRow("in time") << 0 << 150 << false << false << Kind::Success;
        QTest::newRow("slow, not a failure") << 300 << 150 << false << true << Kind::Success;
        QTest::newRow("slow, a failure") << 300 << 150 << true << true << Kind::Fault;
        // A threshold of 0 switches the measure off, even though slowness is set to be a failure
        // here.
        QTest::newRow("threshold off") << 300 << 0 << true << false << Kind::Success;
    }
    void slowPages()
    {
        QFETCH(int, delayMs);
        QFETCH(int, slowAfterMs);
        QFETCH(bool, isFailure);
        QFETCH(bool, slow);
        QFETCH(Kind, expected);
        serve(u"/slow"_s, "<p>ok</p>"_ba, 200, "text/html; charset=utf-8", delayMs);
        SiteConditions c;
        c.slowAfterMs = slowAfterMs;
        c.slowIsFailure = isFailure;
        const SiteRowRef row = addListedSite(m_http->url(u"/slow"_s), u"ok"_s, c);
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(finished.slow, slow);
        QCOMPARE(row->outcome.slow, slow);
        QCOMPARE(row->outcome.kind, expected);
        QCOMPARE(finished.kind, expected);
        if (slow)
            QVERIFY(finished.answerMs > slowAfterMs);
        if (expected == Kind::Fault)
            QVERIFY2(finished.reason.startsWith(u"响应慢：用时"_s), qPrintable(finished.reason));
    }

    // "响应慢" once after the Nth slow check in a row, "恢复正常" after the first in time.
    void slowAlertAfterN_data()
    {
        QTest::addColumn<int>("inARow");
        QTest::addColumn<QString>("sequence"); // S slow, F in time, E no answer
        QTest::addColumn<QString>("told");     // after each check: - nothing, s slow, r in time
        // Told at the third slow check only; the fourth adds nothing, and the first answer in time
        // ends it.
        QTest::newRow("three in a row, then in time") << 3 << u"SSSSF"_s << u"--s-r"_s;
        // The answer in time after two slow ones resets the count, and says nothing itself as no
        // slowness had been told. The next three slow checks then reach 3.
        QTest::newRow("broken streak") << 3 << u"SSFSSS"_s << u"-----s"_s;
        QTest::newRow("one is enough") << 1 << u"SFS"_s << u"srs"_s;
        // A check without an answer neither extends nor ends the slowness.
        QTest::newRow("error between") << 2 << u"SESF"_s << u"--sr"_s;
        // Two slow checks stay below three, so there is no slowness to recover from and no
        // message.
        QTest::newRow("in time without slowness told") << 3 << u"SSF"_s << u"---"_s;
    }
    void slowAlertAfterN()
    {
        QFETCH(int, inARow);
        QFETCH(QString, sequence);
        QFETCH(QString, told);
        SiteConditions c;
        c.slowAfterMs = 150;
        c.slowChecksToAlert = inARow;
        serve(u"/a"_s, "<p>ok</p>"_ba);
        const SiteRowRef row = addListedSite(m_http->url(u"/a"_s), u"ok"_s, c);
        // Still above the 300 ms of a slow step, so only an E step ends without an answer.
        m_w->fetcher()->setRequestTimeoutMs(1000);
        QSignalSpy slowness(m_w->events(), &SiteEvents::slowAnswers);
        // Each letter is one check: first the route is set for it, then the site is checked and
        // the events of that check alone are counted.
        for (qsizetype i = 0; i < sequence.size(); ++i) {
            const QChar step = sequence.at(i);
            if (step == u'E') {
                HttpRoute broken;
                // The connection is reset before the first byte, so the check ends as an Error
                // with no time to judge.
                broken.resetAfterBytes = 0;
                broken.body = "<p>ok</p>";
                m_http->setRoute(u"/a"_s, broken);
            } else {
                serve(u"/a"_s, "<p>ok</p>"_ba, 200, "text/html; charset=utf-8",
                      step == u'S' ? 300 : 0);
            }
            // Cleared at each step, so the count below covers one check and not the whole
            // sequence.
            slowness.clear();
            checkOnce(row);
            // A slow answer stays a Success here, since slowIsFailure is not set; only the alert
            // tells of it.
            QCOMPARE(row->outcome.kind, step == u'E' ? Kind::Error : Kind::Success);
            const QChar expected = told.at(i);
            QCOMPARE(slowness.count(), expected == u'-' ? 0 : 1);
            if (expected != u'-') {
                const auto event = slowness.first().first().value<SlowAnswers>();
                QCOMPARE(event.site, row->id);
                QCOMPARE(event.slow, expected == u's');
                QCOMPARE(event.thresholdMs, 150);
                // The alert goes out exactly when the streak reaches the setting, so the two
                // numbers agree. For a return to normal the count is not checked.
                if (event.slow)
                    QCOMPARE(event.inARow, inARow);
            }
        }
    }

    void slowAlertWords()
    {
        // The address is never contacted: the message is built from the row and a hand-made event.
        QVERIFY(m_w->sites()->addSite(u"县政府"_s, u"http://gov.localhost/"_s, QString()).ok());
        const SiteRowRef row = m_w->table()->at(1);
        // An answer of 2345.4 ms against a threshold of 2000 ms, the third in a row; the text must
        // quote the last two.
        SlowAnswers slow{row->id, QDateTime::currentDateTime(), true, 2345.4, 2000, 3};
        const AlertMessage m = AlertTexts::slowMessage(m_w->table(), slow);
        QCOMPARE(m.kind, AlertKind::Slow);
        QCOMPARE(m.subject, u"【网站监测】响应慢：县政府"_s);
        QVERIFY2(m.text.contains(u"状态：响应慢"_s), qPrintable(m.text));
        QVERIFY2(m.text.contains(u"连续 3 次响应慢（超过 2000 毫秒）"_s), qPrintable(m.text));
        // The same event turned into a recovery. The kind stays Slow, so both messages fall under
        // the same choice of alerts, and only the wording differs.
        slow.slow = false;
        slow.answerMs = 120;
        const AlertMessage back = AlertTexts::slowMessage(m_w->table(), slow);
        QCOMPARE(back.kind, AlertKind::Slow);
        QCOMPARE(back.subject, u"【网站监测】恢复正常：县政府"_s);
        QVERIFY2(back.text.contains(u"状态：恢复正常"_s), qPrintable(back.text));
        QVERIFY2(back.text.contains(u"用时 120 毫秒"_s), qPrintable(back.text));
        QCOMPARE(AlertMessage::kindKey(AlertKind::Slow), u"slow"_s);
    }

    // The same conditions as for pages, but judged on what the server sends first, and the reasons
    // speak of that instead of a page.
    void portConditions_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<Conditions>("conditions");
        QTest::addColumn<QString>("fault");
        QTest::newRow("contains") << QString() << Conditions{PageCondition::contains(u"SSH-2.0"_s)}
                                  << QString();
        // The trailing space belongs to the condition and is quoted in the reason.
        QTest::newRow("contains, missing")
            << QString() << Conditions{PageCondition::contains(u"220 "_s)}
            << u"服务器发来的内容中没有“220 ”"_s;
        QTest::newRow("excludes, absent")
            << QString() << Conditions{PageCondition::excludes(u"OpenSSH_7"_s)} << QString();
        QTest::newRow("excludes, present")
            << u"SSH"_s << Conditions{PageCondition::excludes(u"OpenSSH_9.2"_s)}
            << u"服务器发来的内容中出现了“OpenSSH_9.2”"_s;
        QTest::newRow("excludes, case ignored")
            << QString() << Conditions{PageCondition::excludes(u"openssh"_s, false)}
            << u"服务器发来的内容中出现了“openssh”"_s;
        // The ^ anchors at the start of the greeting, so the banner must be seen from its first
        // byte.
        QTest::newRow("matches") << QString()
                                 << Conditions{PageCondition::matches(u"/^SSH-2\\.0-\\S+/"_s)}
                                 << QString();
        QTest::newRow("matches nothing")
            << QString() << Conditions{PageCondition::matches(u"/^SSH-1/"_s)}
            << u"服务器发来的内容中没有与 /^SSH-1/ 匹配的内容"_s;
    }
    void portConditions()
    {
        QFETCH(QString, keyword);
        QFETCH(Conditions, conditions);
        QFETCH(QString, fault);
        GreetingServer server("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", 0);
        // A text that must be there may still arrive, so such a check waits out the limit; a short
        // one keeps the failing rows quick.
        m_w->fetcher()->setRequestTimeoutMs(800);
        SiteConditions c;
        c.conditions = conditions;
        const SiteRowRef row = addListedSite(server.url(), keyword, c);
        QElapsedTimer clock;
        clock.start();
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(row->outcome.conditionFault, fault);
        QCOMPARE(row->outcome.kind, fault.isEmpty() ? Kind::Success : Kind::Fault);
        QCOMPARE(finished.reason, fault);
        // Judged on the greeting, not after the time-out, unless what must be
        // there is not: the server may still send it.
        const bool missing = fault.contains(u"没有"_s);
        if (!missing)
            QVERIFY(clock.elapsed() < 2500);
    }

    // A port is slow by its connect, not by how long its server waits to speak.
    void portSlowByConnect()
    {
        // The greeting comes 400 ms after the connection, well past the 150 ms threshold. Since
        // slowness is a failure here, counting that wait would turn the Success into a Fault.
        GreetingServer server("220 mail ESMTP\r\n", 400);
        SiteConditions c;
        c.conditions = {PageCondition::contains(u"ESMTP"_s)};
        c.slowAfterMs = 150;
        c.slowIsFailure = true;
        const SiteRowRef row = addListedSite(server.url(), QString(), c);
        const CheckFinished finished = checkOnce(row);
        QCOMPARE(row->outcome.kind, Kind::Success);
        QVERIFY(!finished.slow);
        // Shows that the check did wait for the greeting; 50 ms below the pause allows for timer
        // inaccuracy.
        QVERIFY(finished.times.totalMs >= 350);
        // For a port the time judged is the connect time, not the total.
        QCOMPARE(finished.answerMs, finished.times.connectMs);
    }

    // Kept in sites.json: a new start reads them back; a file without them
    // keeps the check as it was.
    void keptAcrossRestarts()
    {
        SiteConditions c;
        c.conditions = {PageCondition::contains(u"备案号"_s),
                        PageCondition::excludes(u"Maint"_s, false),
                        PageCondition::matches(u"/ICP备\\d+号/"_s), PageCondition::noListWord()};
        c.statusCodes = *StatusCodes::parse(u"200-399,401"_s);
        c.slowAfterMs = 2000;
        c.slowChecksToAlert = 5;
        c.slowIsFailure = true;
        const SiteRowRef row = addListedSite(u"http://gov.localhost/"_s, u"县"_s, c);
        // Copied out before the session ends, as the row belongs to it; the id is what finds the
        // settings again after the restart.
        const SiteId id = row->id;
        // Ended before the next one opens the same folder, so that two sessions never work on the
        // same files.
        m_w.reset();
        m_w = std::make_unique<MonitorSession>(m_folder->path());
        // A new session does not fill its list by itself here: the settings can be compared only
        // after load().
        QVERIFY(m_w->sites()->load().ok());
        QCOMPARE(m_w->sites()->settings()->settings(id).conditions, c);

        // The two directions of the same rule: an object without the keys reads as the defaults,
        // and default settings write nothing at all.
        QCOMPARE(SiteConditions::fromJson(QJsonObject()), SiteConditions());
        QVERIFY(SiteSettings().toJson().isEmpty());
        // Edited by hand into what cannot be read: the defaults, not a failing site.
        const QJsonObject bad{{u"statusCodes"_s, u"abc"_s},
                              {u"conditions"_s, QJsonArray{QJsonObject{{u"kind"_s, u"matches"_s},
                                                                       {u"text"_s, u"/(/"_s}}}}};
        // abc is no status code and /(/ has an unclosed group. Both are dropped, the condition
        // included, because kept as they are they would make every check of the site fail.
        QCOMPARE(SiteConditions::fromJson(bad), SiteConditions());
    }
};

QTEST_GUILESS_MAIN(TestConditions)
#include "tst_conditions.moc"
