// Each try of an alert, its result and its reason, in history.sqlite: the
// alert center sends through a real robot on a loopback HTTPS server and the
// history writes a real file, joined as the program joins them.
#include "AlertHistory.h"
#include "AlertService.h"
#include "alerts/AlertCenter.h"
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "events/SiteEvents.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "sites/SiteTable.h"
#include "support/ScriptServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Checks what remains of an alert try in two places: the stored history and the words of the
// status bar. The first test raises an alarm through SiteEvents, lets AlertCenter send it and try
// again through a RobotSender, then reads the file back with a separate HistoryReader. The second
// needs no server or store: it fills in an AlertAttempt by hand and examines the text AlertService
// makes of it. The slots ending in _data supply the rows for the test of the same name.
class TestAlertHistory : public QObject
{
    Q_OBJECT

private slots:
    void eachTryIsKept_data();
    void eachTryIsKept();
    void statusBarWords_data();
    void statusBarWords();
};

void TestAlertHistory::eachTryIsKept_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("alarm"); // "site" or "network"
    // Runs parallel to the details, one entry per try, oldest first. Its length is also the number
    // of tries the test waits for.
    QTest::addColumn<QList<bool>>("delivered");
    QTest::addColumn<QStringList>("details");
    QTest::newRow("delivered at once") << "/wecom"
                                       << "site" << QList<bool>{true} << QStringList{QString()};
    // The number in the path is how many tries are refused first: /flaky/2 gives false, false,
    // true.
    QTest::newRow("refused twice, then delivered")
        << "/flaky/2"
        << "site" << QList<bool>{false, false, true}
        << QStringList{QStringLiteral(u"第 1 次发送失败"), QStringLiteral(u"第 2 次发送失败"),
                       QString()};
    QTest::newRow("network alert, no site")
        << "/flaky/1"
        << "network" << QList<bool>{false, true}
        << QStringList{QStringLiteral(u"第 1 次发送失败"), QString()};
}

void TestAlertHistory::eachTryIsKept()
{
    QFETCH(QString, path);
    QFETCH(QString, alarm);
    QFETCH(QList<bool>, delivered);
    QFETCH(QStringList, details);
    ScriptServer server(QStringLiteral("robot_server.py"),
                        QStringList{ScriptServer::certificate(), ScriptServer::key(),
                                    QStringLiteral("SECnot-used")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir folder;
    HistoryStore store;
    // The spy exists before open() so that the status change cannot be missed.
    QSignalSpy ready(&store, &HistoryStore::statusChanged);
    store.open(folder.path());
    QVERIFY(ready.wait(10000));
    QCOMPARE(store.status(), HistoryStatus::Ready);

    SiteEvents events;
    SiteTable table;
    const SiteRowRef row = table.append(QStringLiteral(u"县政府"),
                                        QStringLiteral("http://gov.example.test/"), QString());
    // An id unlike the row's position, so a record filed under the position would fail the
    // comparison of sites.
    table.setId(row, 42);
    CurlJobs jobs;
    AlertCenter center(&events, &table);
    center.setCoalesceMs(0);
    // One pause of 20 ms has to serve for each retry; the twice refused case needs two of them. It
    // keeps the test short.
    center.setRetryPausesMs({20});
    RobotSender::Settings s;
    s.platform = RobotSender::Platform::WeCom;
    s.url = QStringLiteral("https://127.0.0.1:%1%2?key=SECwecom-key").arg(server.port()).arg(path);
    // The client is told to accept the test server's own certificate, without which the HTTPS
    // connection would fail.
    s.caFile = ScriptServer::certificate();
    RobotSender robot(QStringLiteral("robot1"), s, &jobs);
    center.addChannel(&robot);
    // The history and the spy must both be attached before the alarm is emitted, or the first try
    // could go unrecorded or uncounted.
    AlertHistory::follow(&center, &store);
    QSignalSpy attempts(&center, &AlertCenter::attempted);

    const QDateTime at = QDateTime::currentDateTime();
    AlarmRaised raised;
    raised.site = row->id;
    raised.at = at;
    raised.reason = QStringLiteral(u"连接失败");
    // The site is set in both cases; the rule alone makes this a network alert. The record must
    // therefore lose its site because of the rule.
    raised.rule =
        alarm == QLatin1String("network") ? AlarmRule::ProgramErrorStreak : AlarmRule::SiteStreak;
    emit events.alarmRaised(raised);
    QTRY_COMPARE_WITH_TIMEOUT(attempts.size(), delivered.size(), 10000);
    // The reader opens the file by its path, so the tries must be written out first.
    store.flush();

    // The network alert is of no one site: the history keeps it under none.
    const SiteId site = alarm == QLatin1String("network") ? kNoSite : row->id;
    HistoryReader reader(store.path());
    QList<AlertRecord> records = reader.alerts(site, at.addSecs(-60).toMSecsSinceEpoch(),
                                               at.addSecs(60).toMSecsSinceEpoch());
    std::reverse(records.begin(), records.end()); // the reader gives the latest first
    // Checked before the loop, which uses the same index for the expected lists and would run past
    // their end if there were more records.
    QCOMPARE(records.size(), delivered.size());
    for (int i = 0; i < records.size(); ++i) {
        const AlertRecord& r = records.at(i);
        QCOMPARE(r.site, site);
        QCOMPARE(r.delivered, delivered.at(i));
        QCOMPARE(r.channel, QStringLiteral("robot1"));
        QCOMPARE(r.kind, alarm == QLatin1String("network")
                             ? QStringLiteral(u"本机网络或全部网站异常")
                             : QStringLiteral(u"网站故障"));
        // The robot's key is a secret: never in the history.
        QVERIFY2(r.recipient.contains(QStringLiteral("127.0.0.1")), qPrintable(r.recipient));
        QVERIFY2(!r.recipient.contains(QStringLiteral("SECwecom-key")), qPrintable(r.recipient));
        if (details.at(i).isEmpty()) {
            QVERIFY(r.detail.isEmpty());
        } else {
            QVERIFY2(r.detail.startsWith(details.at(i)), qPrintable(r.detail));
            QVERIFY2(r.detail.contains(QStringLiteral("300001")), qPrintable(r.detail));
        }
    }
}

// What the status bar says of a try: the channel, the server's reason, and
// when it is tried again, that it was given up, or that its fate is unknown.
void TestAlertHistory::statusBarWords_data()
{
    // The outcome travels as a plain int and is cast back to the enum in the test.
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("said"); // empty: nothing to say
    QTest::newRow("delivered") << int(AlertAttempt::Outcome::Delivered) << QStringList();
    QTest::newRow("failed, tried again")
        << int(AlertAttempt::Outcome::Failed)
        << QStringList{QStringLiteral(u"邮件报警发送失败：无法连接到服务器"),
                       QStringLiteral(u"10:42:30 再试")};
    QTest::newRow("given up after a day")
        << int(AlertAttempt::Outcome::GivenUp)
        << QStringList{QStringLiteral(u"邮件报警发送失败，已重试 24 小时仍未送出，不再发送"),
                       QStringLiteral(u"无法连接到服务器")};
    QTest::newRow("unknown") << int(AlertAttempt::Outcome::Unknown)
                             << QStringList{QStringLiteral(u"邮件报警结果未知")};
}

void TestAlertHistory::statusBarWords()
{
    QFETCH(int, result);
    QFETCH(QStringList, said);
    AlertAttempt attempt;
    attempt.channel = QStringLiteral("email");
    attempt.title = QStringLiteral(u"邮件");
    attempt.result = AlertAttempt::Outcome(result);
    attempt.reason = QStringLiteral(u"无法连接到服务器（Connection refused）");
    // A fixed time makes the expected words exact: 30 seconds after 10:42:00 is the 10:42:30 that
    // the retry row looks for.
    attempt.at = QDateTime(QDate(2026, 12, 15), QTime(10, 42, 0));
    attempt.nextTry = attempt.at.addSecs(30);
    const QString text = AlertService::failureText(attempt);
    // This is the whole check for a delivered alert: its list is empty, so the loop below has
    // nothing to compare.
    QCOMPARE(text.isEmpty(), said.isEmpty());
    for (const QString& part : said)
        QVERIFY2(text.contains(part), qPrintable(text));
}

// No widgets are made here, so a core application is enough; it still provides the event loop that
// the waits run on.
QTEST_GUILESS_MAIN(TestAlertHistory)
#include "tst_alerthistory.moc"
