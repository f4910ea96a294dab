// What goes off this computer when: the alert center follows a real
// SiteEvents object (as the checks emit) and sends through real robots on
// a loopback HTTPS server.
#include "alerts/AlertCenter.h"
#include "alerts/AlertOutbox.h"
#include "alerts/AlertSettings.h"
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "alerts/SmtpSender.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/ScriptServer.h"
#include "support/TestFolder.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

// The script server gets this secret as an argument and robot() signs its senders with it by
// default, so both ends agree. Two tests also search for it where it must not appear: in an
// attempt's recipient and in the files written next to the outbox.
const QString kSecret = QStringLiteral("SECcenter-robot-secret");

} // namespace

// Each test builds its own center, adds channels, emits site events and then counts what the
// loopback server received. The center's clock is m_now, which moves only when a test moves it, so
// hours pass in milliseconds; after moving it a test calls tick() to let time-based work happen,
// and flush() to send what is still being gathered. Counts are awaited with QTRY_COMPARE, and
// where one message too many would be the failure, a short wait and a second compare follow.
class TestAlertCenter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alarmThenRecovery();
    void eachChangeOnce_data();
    void eachChangeOnce();
    void burstIsCombined_data();
    void burstIsCombined();
    void certificateExpiring_data();
    void certificateExpiring();
    // The rows hold only the kinds a channel takes and whether a message is expected. They name
    // both expiry kinds together, so one table serves both tests; a row that separates Certificate
    // from Domain would need a table of its own.
    void domainExpiring_data() { certificateExpiring_data(); }
    void domainExpiring();
    void rateLimit();
    void reminderWhileDown();
    void maintenanceWindow();
    void maintenanceSilencesTheChecks();
    void tamperAlertsNameTheChange_data();
    void tamperAlertsNameTheChange();
    void maintenanceWindowTimes_data();
    void maintenanceWindowTimes();
    void retriesUntilDelivered_data();
    void retriesUntilDelivered();
    void givesUpAfterADay();
    void alertOnDiskBeforeItsFirstTry();
    void oneOutageOneAlertAcrossRestarts_data();
    void oneOutageOneAlertAcrossRestarts();
    void outboxAfterRestart();
    void robotAnsweringLateGetsNoDuplicate();
    void alarmBeforeTheChannelsAreReady();
    void groupsRouteTheirSites_data();
    void groupsRouteTheirSites();

private:
    RobotSender* robot(const QString& key, const QString& path,
                       RobotSender::Platform platform = RobotSender::Platform::DingTalk,
                       const QString& secret = kSecret);
    std::unique_ptr<AlertCenter> makeCenter();
    void down(SiteId id, const QDateTime& at, bool maintenance = false);
    void up(SiteId id, const QDateTime& at, const QDateTime& since);
    void play(AlertCenter* center, const QStringList& steps);
    // Reads the server's whole record anew at each call, in order of arrival, which is what lets
    // QTRY_COMPARE poll it. Tests about refused or late tries count m_server->received() instead,
    // since there the number of requests matters and not only the texts.
    QList<QJsonObject> texts() const { return m_server->receivedWith(QStringLiteral("text")); }

    // All of these are rebuilt by init(), so counts start from nothing in each data row. Centers
    // are locals of the tests and hold plain pointers to the events and the table, while the
    // senders hold the jobs; these members must therefore outlive the center, which they do
    // because cleanup() runs after the test function has returned.
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<SiteEvents> m_events;
    std::unique_ptr<SiteTable> m_table;
    std::unique_ptr<CurlJobs> m_jobs;
    QDateTime m_now;
    QList<SiteId> m_ids;
};

// Qt Test runs this before each test function and again before each of its data rows. A failed
// check here keeps the test function itself from running, so the tests may use m_server without
// asking whether it started.
void TestAlertCenter::init()
{
    m_server = std::make_unique<ScriptServer>(
        QStringLiteral("robot_server.py"),
        QStringList{ScriptServer::certificate(), ScriptServer::key(), kSecret});
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    m_events = std::make_unique<SiteEvents>();
    m_table = std::make_unique<SiteTable>();
    m_jobs = std::make_unique<CurlJobs>();
    m_ids.clear();
    for (int i = 1; i <= 6; ++i) {
        const SiteRowRef row =
            m_table->append(QStringLiteral(u"站点%1").arg(i),
                            QStringLiteral("http://site%1.example.test/").arg(i), QString());
        m_table->setId(row, 100 + i);
        // Seven normal checks are put into the row so that the alarm text has a number to show;
        // alarmThenRecovery looks for exactly this 7.
        SiteCounters counters;
        counters.normal = 7;
        m_table->applyOutcome(row, row->outcome, counters);
        m_ids.append(row->id);
    }
    // A fixed local time makes the times and durations in the texts predictable. Tests that use
    // real checks cannot rely on it, because those checks run on the computer's own clock.
    m_now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
}

// The jobs go first, while the server their transfers talk to is still there. The events and the
// table stay until the next init() replaces them.
void TestAlertCenter::cleanup()
{
    m_jobs.reset();
    m_server.reset();
}

RobotSender* TestAlertCenter::robot(const QString& key, const QString& path,
                                    RobotSender::Platform platform, const QString& secret)
{
    RobotSender::Settings s;
    s.platform = platform;
    s.url = QStringLiteral("https://127.0.0.1:%1%2").arg(m_server->port()).arg(path);
    s.secret = secret;
    // The server runs with this very certificate, which the system's own authorities would not
    // vouch for, so the sender has to be told to accept it as its root.
    s.caFile = ScriptServer::certificate();
    auto* sender = new RobotSender(key, s, m_jobs.get(), m_jobs.get());
    // Long enough that a slow test machine does not turn a normal answer into a timed-out try. The
    // test of late answers sets its own much shorter time afterwards.
    sender->setTryTimeoutMs(10000);
    return sender;
}

// Every center in a test is made here, except in the two tests that follow a real MonitorSession
// and set theirs up by hand. A second call in the same test plays the next start of the program:
// it shares events, table and clock with the first one, but nothing the first center remembered
// except through the outbox file.
std::unique_ptr<AlertCenter> TestAlertCenter::makeCenter()
{
    auto center = std::make_unique<AlertCenter>(m_events.get(), m_table.get());
    // The lambda reads m_now at each call, so changing the member moves time for a center already
    // running. Only the clock is replaced: the gathering time and the retry pauses are still real
    // milliseconds.
    center->setClock([this] { return m_now; });
    center->setCoalesceMs(60000); // the tests flush themselves
    // Tries beyond the end of the list keep using its last pause, so two entries are enough even
    // for the nine tries of givesUpAfterADay.
    center->setRetryPausesMs({20, 40});
    return center;
}

// Sends two signals for one outage, the state change and then the alarm, with the same site, time,
// reason and maintenance flag. The tests expect one message from the pair, so both must go on
// describing the same outage.
void TestAlertCenter::down(SiteId id, const QDateTime& at, bool maintenance)
{
    SiteStateChange change;
    change.site = id;
    change.at = at;
    change.from = SiteHealth::Up;
    change.to = SiteHealth::Down;
    change.reason = QStringLiteral(u"连接超时");
    change.inMaintenance = maintenance;
    emit m_events->stateChanged(change);
    AlarmRaised alarm;
    alarm.site = id;
    alarm.at = at;
    alarm.reason = change.reason;
    alarm.inMaintenance = maintenance;
    emit m_events->alarmRaised(alarm);
}

// A recovery is a state change alone, with no alarm. The start of the outage travels in downSince,
// from which the text's duration can be told: since 10:00:00 and at 11:05:05 gives "1 小时5 分钟". The
// maintenance flag stays at its default even when a test calls this inside a window.
void TestAlertCenter::up(SiteId id, const QDateTime& at, const QDateTime& since)
{
    SiteStateChange change;
    change.site = id;
    change.at = at;
    change.from = SiteHealth::Down;
    change.to = SiteHealth::Up;
    change.downSince = since;
    emit m_events->stateChanged(change);
}

// Steps as words: "down N", "up N" (five minutes later), "alarm N" (the
// same outage ringing again), "network N" (the program-wide error streak),
// "tamper N" and "flush"; N counts sites from 0.
void TestAlertCenter::play(AlertCenter* center, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QString verb = step.section(u' ', 0, 0);
        // "flush" has no second word, so the number reads as 0 and the first site is picked but
        // not used. A number past the last site gives a default id instead of a crash.
        const SiteId id = m_ids.value(step.section(u' ', 1, 1).toInt());
        if (verb == QLatin1String("down")) {
            down(id, m_now);
        } else if (verb == QLatin1String("up")) {
            // Only the event's time is five minutes on; m_now itself stays, so later steps are
            // still played at the original time.
            up(id, m_now.addSecs(300), m_now);
        } else if (verb == QLatin1String("alarm") || verb == QLatin1String("network")) {
            AlarmRaised alarm;
            alarm.site = id;
            // The time lies 70 seconds after the outage that "down" reports, so a repeated alarm
            // differs from the first one in its time and its reason and still has to be recognised
            // as the same outage.
            alarm.at = m_now.addSecs(70);
            alarm.rule = verb == QLatin1String("network") ? AlarmRule::ProgramErrorStreak
                                                          : AlarmRule::SiteStreak;
            alarm.reason = QStringLiteral(u"找不到服务器");
            emit m_events->alarmRaised(alarm);
        } else if (verb == QLatin1String("tamper")) {
            TamperChangeFound found;
            found.site = id;
            found.at = m_now;
            found.summary = QStringLiteral(u"3 行不同");
            found.firstSuspicious = QStringLiteral(u"新增脚本 http://evil.example.test/x.js");
            emit m_events->tamperChangeFound(found);
        } else if (verb == QLatin1String("flush")) {
            center->flush();
        } else {
            // QFAIL returns from play() only and marks the test as failed; the calling test
            // carries on with its remaining steps.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

// Each row plays its steps on one channel and gives the total number of messages. Words in "said"
// are searched in the last message only, so a row that expects several messages checks the text of
// the final one.
void TestAlertCenter::eachChangeOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("kinds"); // the channel's; empty: all
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QStringList>("said"); // in the last message
    // Four different sites report the program-wide streak. They count as one event about this
    // computer, so neither the number of sites nor the four alarms may multiply the messages.
    QTest::newRow("network streak is one message")
        << "/wecom" << QStringList()
        << QStringList{"network 0", "network 1", "network 2", "network 3", "flush"} << 1
        << QStringList{QStringLiteral(u"本机网络或全部网站异常")};
    QTest::newRow("the same outage rings once")
        << "/wecom" << QStringList() << QStringList{"down 0", "alarm 0", "flush"} << 1
        << QStringList{QStringLiteral(u"网站故障"), QStringLiteral(u"站点1")};
    QTest::newRow("the same changed page once")
        << "/dingtalk" << QStringList() << QStringList{"tamper 2", "tamper 2", "flush"} << 1
        << QStringList{QStringLiteral(u"有木马"), QStringLiteral(u"站点3"),
                       QStringLiteral(u"新增脚本 http://evil.example.test/x.js")};
    // The channel takes recoveries only, so the outage is left out and the recovery is the single
    // message. The outage still has to be remembered by the center, otherwise this would be the
    // case of the last row, where nothing is sent.
    QTest::newRow("a channel sends only its kinds")
        << "/wecom" << QStringList{"up"} << QStringList{"down 0", "flush", "up 0", "flush"} << 1
        << QStringList{QStringLiteral(u"恢复正常")};
    QTest::newRow("a recovery never alerted down is not told")
        << "/wecom" << QStringList() << QStringList{"up 1", "flush"} << 0 << QStringList();
}

void TestAlertCenter::eachChangeOnce()
{
    QFETCH(QString, path);
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, steps);
    QFETCH(int, messages);
    QFETCH(QStringList, said);
    auto center = makeCenter();
    const bool dingTalk = path == QLatin1String("/dingtalk");
    RobotSender* sender =
        robot(QStringLiteral("robot1"), path,
              dingTalk ? RobotSender::Platform::DingTalk : RobotSender::Platform::WeCom,
              dingTalk ? kSecret : QString());
    // An empty list means the channel's own default is tested, so setKinds() is not called at all;
    // calling it with an empty set would be a different case.
    if (!kinds.isEmpty())
        sender->setKinds(AlertSettings::kindsFromKeys(kinds));
    center->addChannel(sender);
    play(center.get(), steps);
    // The first compare waits until the number is reached, the second one, after a pause, catches
    // a message too many. For a row expecting 0 the first passes at once, and only the pause gives
    // a wrong message time to arrive.
    QTRY_COMPARE(texts().size(), messages);
    QTest::qWait(100);
    QCOMPARE(texts().size(), messages);
    // Without messages there is no last text to look at, and last() on an empty list is not
    // allowed.
    if (messages == 0)
        return;
    QVERIFY(texts().last().value(QStringLiteral("ok")).toBool());
    const QString text = texts().last().value(QStringLiteral("text")).toString();
    for (const QString& part : said)
        QVERIFY2(text.contains(part), qPrintable(text));
}

void TestAlertCenter::alarmThenRecovery()
{
    auto center = makeCenter();
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    const QDateTime since = m_now;
    down(m_ids[0], m_now);
    // The same outage raises no second message.
    AlarmRaised again;
    // This alarm is emitted by hand and carries neither a reason nor a state change, so it can
    // only be matched to the running outage by its site.
    again.site = m_ids[0];
    again.at = m_now.addSecs(70);
    emit m_events->alarmRaised(again);
    center->flush();
    QTRY_COMPARE(texts().size(), 1);
    const QString alarm = texts().first().value(QStringLiteral("text")).toString();
    QVERIFY(texts().first().value(QStringLiteral("ok")).toBool());
    QVERIFY(alarm.contains(QStringLiteral(u"网站故障")));
    QVERIFY(alarm.contains(QStringLiteral(u"站点1")));
    QVERIFY(alarm.contains(QStringLiteral("http://site1.example.test/")));
    QVERIFY(alarm.contains(QStringLiteral(u"连接超时")));
    QVERIFY(alarm.contains(QStringLiteral("2026-12-15 10:00:00")));
    QVERIFY(alarm.contains(QStringLiteral(u"正常 7 次")));

    // 65 * 60 + 5 is 3905 seconds: one hour, five minutes and five seconds. The text is expected
    // to drop the odd seconds, which the check for "1 小时5 分钟" below relies on.
    m_now = m_now.addSecs(65 * 60 + 5);
    up(m_ids[0], m_now, since);
    up(m_ids[1], m_now, since); // never alerted: nothing to say
    center->flush();
    QTRY_COMPARE(texts().size(), 2);
    const QString recovery = texts().last().value(QStringLiteral("text")).toString();
    QVERIFY(recovery.contains(QStringLiteral(u"恢复正常")));
    QVERIFY2(recovery.contains(QStringLiteral(u"故障持续：1 小时5 分钟")), qPrintable(recovery));
    QTest::qWait(100);
    QCOMPARE(texts().size(), 2);
}

// The border lies between three and four: up to three sites are told one by one, from four on they
// share one message. The numbers are per channel, and the test doubles them for its two robots.
void TestAlertCenter::burstIsCombined_data()
{
    QTest::addColumn<int>("sites");
    QTest::addColumn<int>("messages");
    QTest::newRow("three go one by one") << 3 << 3;
    QTest::newRow("four become one") << 4 << 1;
    QTest::newRow("six become one") << 6 << 1;
}

void TestAlertCenter::burstIsCombined()
{
    QFETCH(int, sites);
    QFETCH(int, messages);
    auto center = makeCenter();
    // The gathering time really runs out here, as nothing calls flush(). All outages are emitted
    // in one loop without returning to the event loop, so they fall into the same 50 ms.
    center->setCoalesceMs(50);
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    center->addChannel(
        robot(QStringLiteral("robot2"), QStringLiteral("/feishu"), RobotSender::Platform::Feishu));
    for (int i = 0; i < sites; ++i)
        down(m_ids[i], m_now);
    // Three sites make 2 * 3 = 6 messages, four or six sites make 2 * 1 = 2. Each robot gets its
    // own copy, so the limit for combining must not be counted over both channels together.
    QTRY_COMPARE(texts().size(), 2 * messages);
    QTest::qWait(100);
    QCOMPARE(texts().size(), 2 * messages);
    QString all;
    for (const QJsonObject& t : texts()) {
        QVERIFY(t.value(QStringLiteral("ok")).toBool());
        all += t.value(QStringLiteral("text")).toString();
    }
    // Joined over all messages, each site's line must occur exactly twice, once for each robot.
    // That holds for single and combined messages alike, and shows that combining drops no site
    // and names none twice.
    for (int i = 0; i < sites; ++i)
        QCOMPARE(all.count(QStringLiteral(u"网站：站点%1\n").arg(i + 1)), 2);
}

// A certificate near its end goes where a site's failures go.
void TestAlertCenter::certificateExpiring_data()
{
    // An empty list stands for a channel whose kinds are left at their default, not for a channel
    // that takes nothing.
    QTest::addColumn<QList<AlertKind>>("kinds");
    QTest::addColumn<bool>("sent");
    // Expiry is a kind of its own: a channel for failures only does not get it.
    QTest::newRow("every kind") << QList<AlertKind>{} << true;
    QTest::newRow("expiry only") << QList<AlertKind>{AlertKind::Certificate, AlertKind::Domain}
                                 << true;
    QTest::newRow("failures only") << QList<AlertKind>{AlertKind::SiteDown} << false;
    QTest::newRow("recoveries only") << QList<AlertKind>{AlertKind::Recovery} << false;
}

void TestAlertCenter::certificateExpiring()
{
    QFETCH(QList<AlertKind>, kinds);
    QFETCH(bool, sent);
    auto center = makeCenter();
    RobotSender* channel = robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk"));
    if (!kinds.isEmpty())
        channel->setKinds(QSet<AlertKind>(kinds.cbegin(), kinds.cend()));
    center->addChannel(channel);
    CertificateExpiring warning;
    warning.site = m_ids[1];
    warning.at = m_now;
    // The mark and the days left differ on purpose: the text has to tell the 12 days that remain,
    // not the 14-day mark that set the warning off.
    warning.mark = 14;
    warning.daysLeft = 12;
    // Given in UTC but told in local time. The expected text is converted in the same way below,
    // so the test passes in any time zone.
    warning.notAfter = QDateTime(QDate(2026, 12, 28), QTime(9, 30), QTimeZone::utc());
    emit m_events->certificateExpiring(warning);
    center->flush();
    // An unwanted kind must not be queued at all. Checking the waiting count right after flush()
    // shows this without waiting on the server for a message that should not come.
    if (!sent) {
        QCOMPARE(center->waitingCount(), 0);
        return;
    }
    QTRY_COMPARE(texts().size(), 1);
    const QString text = texts().first().value(QStringLiteral("text")).toString();
    QVERIFY2(text.contains(QStringLiteral(u"状态：证书即将到期")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(u"站点2")));
    QVERIFY2(text.contains(
                 QStringLiteral(u"证书还有 12 天到期，到期时间：") +
                 warning.notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             qPrintable(text));
}

// A domain near its end is told as a certificate is, in its own words.
void TestAlertCenter::domainExpiring()
{
    QFETCH(QList<AlertKind>, kinds);
    QFETCH(bool, sent);
    auto center = makeCenter();
    RobotSender* channel = robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk"));
    if (!kinds.isEmpty())
        channel->setKinds(QSet<AlertKind>(kinds.cbegin(), kinds.cend()));
    center->addChannel(channel);
    DomainExpiring warning;
    warning.site = m_ids[1];
    warning.at = m_now;
    warning.domain = QStringLiteral("example.com.cn");
    warning.mark = 7;
    // The days left are told as the event gives them: m_now is 15 December 2026 and the expiry
    // below is 1 March 2027, 76 days apart, yet the text must say 7. The text also shows only the
    // date, where the certificate's shows the time as well.
    warning.daysLeft = 7;
    warning.expiry = QDateTime(QDate(2027, 3, 1), QTime(4, 0), QTimeZone::utc());
    emit m_events->domainExpiring(warning);
    center->flush();
    if (!sent) {
        QCOMPARE(center->waitingCount(), 0);
        return;
    }
    QTRY_COMPARE(texts().size(), 1);
    const QString text = texts().first().value(QStringLiteral("text")).toString();
    QVERIFY2(text.contains(QStringLiteral(u"状态：域名即将到期")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(u"站点2")));
    QVERIFY2(text.contains(
                 QStringLiteral(u"域名还有 7 天到期（%1）")
                     .arg(warning.expiry.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")))),
             qPrintable(text));
}

// The clock stands still during the loop, so all 25 messages fall into the same minute. Twenty get
// through, the other five must wait in the center and not be lost, and they go out once the clock
// has passed the minute.
void TestAlertCenter::rateLimit()
{
    auto center = makeCenter();
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    // 25 changes, each flushed on its own: DingTalk takes 20 a minute.
    for (int i = 0; i < 25; ++i) {
        // Two steps belong to one site: i = 0 takes 站点1 down, i = 1 brings it up, i = 2 takes 站点2
        // down, and i = 12 starts again with 站点1. Every step is thus a real change, and none is
        // dropped as a repeat of an outage already told.
        const SiteId id = m_ids[(i / 2) % 6];
        if (i % 2 == 0)
            down(id, m_now);
        else
            up(id, m_now, m_now.addSecs(-60));
        // Flushing after each change keeps the messages apart; gathered together, four or more
        // would be combined into one and the limit would not be reached.
        center->flush();
    }
    QTRY_COMPARE(texts().size(), 20);
    QTest::qWait(200);
    QCOMPARE(texts().size(), 20);
    QVERIFY(center->waitingCount() > 0);
    // One second more than the minute, so the earlier twenty no longer count. The clock moving
    // does nothing by itself; tick() makes the center look at its waiting messages again.
    m_now = m_now.addSecs(61);
    center->tick();
    QTRY_COMPARE(texts().size(), 25);
    QCOMPARE(center->waitingCount(), 0);
}

// Walks the clock through one outage minute by minute: alert at 0, nothing at 4, a reminder at 5,
// nothing from 6 to 9, the next one at 10. Each tick() is followed by flush(), because a reminder
// is gathered like other messages and would otherwise wait for the long gathering time.
void TestAlertCenter::reminderWhileDown()
{
    auto center = makeCenter();
    // Two is below the smallest interval allowed and is raised to it. The times used further down,
    // 5 and 10 minutes, follow from that minimum and would have to change with it.
    center->setReminderMinutes(2);
    QCOMPARE(center->reminderMinutes(), AlertCenter::kMinReminderMinutes);
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    down(m_ids[0], m_now);
    center->flush();
    QTRY_COMPARE(texts().size(), 1);
    m_now = m_now.addSecs(4 * 60);
    center->tick();
    center->flush();
    QTest::qWait(100);
    QCOMPARE(texts().size(), 1);
    m_now = m_now.addSecs(60);
    center->tick();
    center->flush();
    QTRY_COMPARE(texts().size(), 2);
    QVERIFY(texts()
                .last()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QStringLiteral(u"仍然故障")));
    QVERIFY(texts()
                .last()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QStringLiteral(u"已故障：5 分钟")));
    // The interval starts again at each reminder: none at the next ticks,
    // the next one five minutes after the last.
    for (int minute = 6; minute < 10; ++minute) {
        m_now = m_now.addSecs(60);
        center->tick();
        center->flush();
    }
    QTest::qWait(100);
    QCOMPARE(texts().size(), 2);
    m_now = m_now.addSecs(60);
    center->tick();
    center->flush();
    QTRY_COMPARE(texts().size(), 3);
    QVERIFY(texts()
                .last()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QStringLiteral(u"已故障：10 分钟")));
}

// Compares each site before and after the window: 站点1 was up and is down, 站点2 was down and is up,
// 站点3 was down and is down again. The first two are told when the window ends, and the third is
// not, although it came up in between.
void TestAlertCenter::maintenanceWindow()
{
    auto center = makeCenter();
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                             RobotSender::Platform::WeCom, QString()));
    // Site 2 was alerted down before the window; site 3 too.
    down(m_ids[1], m_now.addSecs(-3600));
    down(m_ids[2], m_now.addSecs(-3600));
    center->flush();
    QTRY_COMPARE(texts().size(), 2);

    // No site is named, so the window counts for all of them; the check just below asks about a
    // site the window never mentions, at its very first minute.
    MaintenanceWindow window;
    window.from = QTime(10, 0);
    window.to = QTime(10, 30);
    center->setMaintenance({window});
    QVERIFY(center->inMaintenance(m_ids[0], m_now));
    // During it: site 1 goes down, site 2 comes up, site 3 comes up and goes
    // down again. Nothing is sent.
    down(m_ids[0], m_now, true);
    up(m_ids[1], m_now.addSecs(60), m_now.addSecs(-3600));
    up(m_ids[2], m_now.addSecs(60), m_now.addSecs(-3600));
    down(m_ids[2], m_now.addSecs(120), true);
    center->tick();
    center->flush();
    QTest::qWait(100);
    QCOMPARE(texts().size(), 2);

    // After it: only the sites whose state differs from before it.
    m_now = QDateTime(m_now.date(), QTime(10, 31));
    QVERIFY(!center->inMaintenance(m_ids[0], m_now));
    center->tick();
    center->flush();
    // Two old messages and two new ones. The order of the new ones is not fixed by the test, so
    // their texts are joined before the sites are looked for.
    QTRY_COMPARE(texts().size(), 4);
    QString after = texts().at(2).value(QStringLiteral("text")).toString() +
                    texts().at(3).value(QStringLiteral("text")).toString();
    QVERIFY(after.contains(QStringLiteral(u"站点1\n")));
    QVERIFY(after.contains(QStringLiteral(u"站点2\n")));
    QVERIFY(!after.contains(QStringLiteral(u"站点3\n")));
    QTest::qWait(100);
    QCOMPARE(texts().size(), 4);
}

// Real checks of a site whose tamper check is on, through the alert center
// to a robot: every tamper alert names what came in, a later different
// change of a site already "有木马" is told again with its own findings, the
// same change is not told at every check, and "网站故障" says why.
void TestAlertCenter::tamperAlertsNameTheChange_data()
{
    // A row with n checks has n + 1 pages, and n entries in each of "ignored" and "said", since
    // the first page is only the baseline. The test reads the lists by the same index, so they
    // must keep these lengths.
    QTest::addColumn<QList<QByteArray>>("pages"); // the baseline, then one per check
    QTest::addColumn<QStringList>("ignored");     // the site's ignore rule at each check
    // Per check: what its tamper alert says ("a|b": both), or "" for none.
    QTest::addColumn<QStringList>("said");
    // In these rows "网站故障" is expected where at least two checks in a row find something wrong.
    // One finding alone, or two with a good check between them, leaves this empty.
    QTest::addColumn<QString>("downReason"); // in "网站故障"; "" when none goes out

    // The paragraph keeps the site's keyword "k" on the page, so only the tamper check can object.
    // The number sits in an element with the id "c", which lets the ignore rule "#c" take out the
    // counter and nothing else.
    const auto counter = [](int n, const QByteArray& more = QByteArray()) {
        return "<html><body><p>k</p><span id=\"c\">" + QByteArray::number(n) + "</span>" + more +
               "</body></html>";
    };
    // The links are numbered from 1, so a row can ask for the first and the last of them and so
    // show that the alert lists them all the way through.
    const auto hiddenLinks = [](int count) {
        QByteArray links = "<div style=\"display:none\">";
        for (int i = 1; i <= count; ++i)
            links += "<a href=\"http://casino.example.net/" + QByteArray::number(i) +
                     "\">\xe5\x8d\x9a\xe5\xbd\xa9</a>";
        return links + "</div>";
    };
    QTest::newRow("three hidden gambling links")
        << QList<QByteArray>{counter(1), counter(1, hiddenLinks(3))} << QStringList{""}
        << QStringList{QStringLiteral(u"暗链|casino.example.net/1|casino.example.net/3")}
        << QString();
    QTest::newRow("a counter that ticks: told once, with its size")
        << QList<QByteArray>{counter(1), counter(2), counter(3)} << QStringList{"", ""}
        << QStringList{QStringLiteral(u"页面内容有变化（大小 "), ""}
        << QStringLiteral(u"原因：有木马：页面内容有变化");
    QTest::newRow("a link planted on a site already 有木马")
        // The same link two lines further down: the same change, not told again.
        << QList<QByteArray>{counter(1), counter(2), counter(3, hiddenLinks(1)),
                             counter(4, "\n<p>more</p>\n" + hiddenLinks(1))}
        << QStringList{"", "", ""}
        << QStringList{QStringLiteral(u"页面内容有变化"),
                       QStringLiteral(u"可疑改动：暗链|casino.example.net/1"), ""}
        << QStringLiteral(u"原因：有木马：");
    // The first check reports the counter. The second one runs with the rule "#c" and is quiet,
    // although the number has moved again. The third still has the rule, and the added link must
    // be reported in spite of it. The quiet check in the middle also keeps the site from counting
    // as down.
    QTest::newRow("tamed by an ignore rule, then injected")
        << QList<QByteArray>{counter(1), counter(2), counter(3), counter(4, hiddenLinks(1))}
        << QStringList{"", "#c", "#c"}
        << QStringList{QStringLiteral(u"页面内容有变化"), "",
                       QStringLiteral(u"可疑改动：暗链|casino.example.net/1")}
        << QString();
    // The new page has no "k" at all, so the keyword check and the tamper check both fail and the
    // reason has to carry both. The page stays the same at the second check, so the change is not
    // told twice.
    QTest::newRow("the keyword gone")
        << QList<QByteArray>{counter(1), QByteArray("<p>x</p>"), QByteArray("<p>x</p>")}
        << QStringList{"", ""} << QStringList{QStringLiteral(u"页面内容有变化"), ""}
        << QStringLiteral(u"原因：关键词未找到：“k”；有木马：页面内容有变化");
}

void TestAlertCenter::tamperAlertsNameTheChange()
{
    QFETCH(QList<QByteArray>, pages);
    QFETCH(QStringList, ignored);
    QFETCH(QStringList, said);
    QFETCH(QString, downReason);
    TestFolder folder;
    HttpFixture http;
    MonitorSession session(folder.path());
    session.fetcher()->setRequestTimeoutMs(5000);
    session.setAlarmSound(folder.path() + QStringLiteral("/missing.wav"));
    // This center listens to the session's own events and table, not to m_events and m_table, and
    // keeps the real clock because the checks are real.
    AlertCenter center(session.events(), session.table());
    center.setCoalesceMs(60000);
    center.setRetryPausesMs({20, 40});
    center.addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    const auto serve = [&http](const QByteArray& body) {
        HttpRoute route;
        route.body = body;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        http.setRoute(QStringLiteral("/news"), route);
    };
    // The baseline has to be served before the snapshot below is taken, and the snapshot taken
    // before the tamper check is armed; later pages are compared with it.
    serve(pages.first());
    QVERIFY(session.sites()
                ->addSite(QStringLiteral(u"新闻网"), http.url(QStringLiteral("/news")),
                          QStringLiteral("k"))
                .ok());
    // Rows are counted from 1 here, so the index equal to count() is the last row, the site just
    // added.
    const SiteRowRef row = session.table()->at(session.table()->count());
    MonitorWaits::snapshot(session.check(), row);
    session.table()->armTamper(row);
    // Failure alerts for the same site may arrive at the same robot, so the tamper alerts are
    // picked out by their status line and counted on their own.
    const auto tamperTexts = [this] {
        QStringList found;
        for (const QJsonObject& message : texts()) {
            const QString text = message.value(QStringLiteral("text")).toString();
            if (text.contains(QStringLiteral(u"状态：有木马")))
                found.append(text);
        }
        return found;
    };
    // Running total of tamper alerts expected so far. A quiet check must leave the total as it is,
    // and a telling one must raise it by exactly one.
    int told = 0;
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        // Settings are built afresh and stored before every check, so a rule from the previous
        // round does not linger when the new entry is empty.
        SiteSettings settings;
        if (!ignored.at(i).isEmpty())
            settings.tamper.ignoreRules = {IgnoreRule::part(ignored.at(i))};
        QVERIFY(session.sites()->settings()->setSettings(row->id, settings).ok());
        serve(pages.at(i + 1));
        MonitorWaits::check(session.check(), row);
        center.flush();
        // For a quiet check there is no message to wait for, so a fixed pause gives a wrong one
        // time to arrive before the count is compared.
        if (said.at(i).isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(tamperTexts().size(), told);
            continue;
        }
        ++told;
        QTRY_COMPARE(tamperTexts().size(), told);
        const QString text = tamperTexts().last();
        for (const QString& part : said.at(i).split(u'|'))
            QVERIFY2(text.contains(part), qPrintable(text));
    }
    QStringList downs;
    for (const QJsonObject& message : texts()) {
        const QString text = message.value(QStringLiteral("text")).toString();
        if (text.contains(QStringLiteral(u"状态：网站故障")))
            downs.append(text);
    }
    // An empty reason means that no failure alert may have gone out in the whole row. Otherwise
    // there must be exactly one, however many checks failed after it.
    if (downReason.isEmpty()) {
        QVERIFY2(downs.isEmpty(), qPrintable(downs.join(u'\n')));
        return;
    }
    QCOMPARE(downs.size(), 1);
    QVERIFY2(downs.first().contains(downReason), qPrintable(downs.first()));
}

// Runs real checks through the whole chain: the session asks the center whether a site is in a
// window, marks its events accordingly, and the center holds its messages back. Site c is down
// before the window and up after it, a the other way round, and b fails and recovers inside it, so
// only a and c are told at the end.
void TestAlertCenter::maintenanceSilencesTheChecks()
{
    TestFolder folder;
    HttpFixture http;
    MonitorSession session(folder.path());
    session.fetcher()->setRequestTimeoutMs(2000);
    // A sound that cannot be found: an alarm that tries to sound says why it was silent.
    session.setAlarmSound(folder.path() + QStringLiteral("/missing.wav"));
    AlertCenter center(session.events(), session.table());
    center.setClock([this] { return m_now; });
    center.setCoalesceMs(60000);
    center.setRetryPausesMs({20, 40});
    center.addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                            RobotSender::Platform::WeCom, QString()));
    // As the program wires it: the checks ask the alert center's windows.
    session.check()->setMaintenanceTest(
        [&center](SiteId site, const QDateTime& at) { return center.inMaintenance(site, at); });

    QHash<QString, SiteRowRef> rows;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        const SiteRowRef row = session.table()->append(QStringLiteral(u"维护站点") + name,
                                                       http.url(u'/' + name), QString());
        // The size is read before the row is inserted, so a, b and c get the ids 200, 201 and 202.
        session.table()->setId(row, 200 + rows.size());
        rows.insert(name, row);
    }
    // Sets the answer for one site's path until the next call; the checks themselves run only when
    // check() is called.
    const auto serve = [&http](const QString& name, int status) {
        HttpRoute route;
        route.status = status;
        route.body = "ok";
        http.setRoute(u'/' + name, route);
    };
    const auto check = [&session, &rows](const QString& name, int times) {
        for (int i = 0; i < times; ++i)
            MonitorWaits::check(session.check(), rows.value(name));
    };
    QSignalSpy finished(session.events(), &SiteEvents::checkFinished);
    QSignalSpy alarms(session.events(), &SiteEvents::alarmRaised);

    // Before the window: c goes down, rings and is alerted.
    m_now = QDateTime::currentDateTime();
    serve(QStringLiteral("c"), 500);
    // Two failed checks bring one alarm. One would not be enough, and the same number is used for
    // a and b during the window.
    check(QStringLiteral("c"), 2);
    QCOMPARE(alarms.size(), 1);
    AlarmRaised alarm = alarms.last().first().value<AlarmRaised>();
    QVERIFY(!alarm.inMaintenance);
    QVERIFY(!alarm.soundError.isEmpty()); // it tried
    QCOMPARE(rows.value(QStringLiteral("c"))->counters.alarms, 1);
    center.flush();
    QTRY_COMPARE(texts().size(), 1);

    // During it: a goes down, b goes down and comes back, c comes back.
    MaintenanceWindow window;
    // A single window from an hour ago to an hour ahead. Unlike a daily one it cannot end or wrap
    // at midnight while the test is running.
    window.daily = false;
    window.start = QDateTime::currentDateTime().addSecs(-3600);
    window.end = QDateTime::currentDateTime().addSecs(3600);
    center.setMaintenance({window});
    serve(QStringLiteral("a"), 500);
    serve(QStringLiteral("b"), 500);
    check(QStringLiteral("a"), 2);
    check(QStringLiteral("b"), 2);
    // Alarms are still raised during a window, one each for a and b on top of the one for c. What
    // changes is the mark they carry and that no sound is tried.
    QCOMPARE(alarms.size(), 3);
    for (int i = 1; i < 3; ++i) {
        alarm = alarms.at(i).first().value<AlarmRaised>();
        QVERIFY(alarm.inMaintenance);
        QVERIFY(!alarm.sounded);
        QVERIFY2(alarm.soundError.isEmpty(), qPrintable(alarm.soundError)); // never tried
    }
    QVERIFY(finished.last().first().value<CheckFinished>().inMaintenance);
    // Failures go on being counted during maintenance while alarms are not: two failed checks of a
    // leave failed at 2 and alarms at 0.
    QCOMPARE(rows.value(QStringLiteral("a"))->counters.alarms, 0);
    QCOMPARE(rows.value(QStringLiteral("a"))->counters.failed, 2);
    serve(QStringLiteral("b"), 200);
    serve(QStringLiteral("c"), 200);
    check(QStringLiteral("b"), 1);
    check(QStringLiteral("c"), 1);
    QVERIFY(finished.last().first().value<CheckFinished>().inMaintenance);
    center.tick();
    center.flush();
    QTest::qWait(100);
    QCOMPARE(texts().size(), 1);

    // After it: a is down and c is up, unlike before it; b is as it was.
    m_now = window.end.addSecs(60);
    center.tick();
    center.flush();
    QTRY_COMPARE(texts().size(), 3);
    const QString after = texts().at(1).value(QStringLiteral("text")).toString() +
                          texts().at(2).value(QStringLiteral("text")).toString();
    QVERIFY2(after.contains(QStringLiteral(u"维护站点a\n")), qPrintable(after));
    QVERIFY(after.contains(QStringLiteral(u"维护站点c\n")));
    QVERIFY(!after.contains(QStringLiteral(u"维护站点b\n")));
    QTest::qWait(100);
    QCOMPARE(texts().size(), 3);
}

// Windows are written in their text form, optionally with a site in front. The rows probe the
// edges: the start belongs to the window and the end does not, and a daily window whose end is
// earlier than its start runs over midnight, so 23:00-01:00 covers 00:30 but not 12:00.
void TestAlertCenter::maintenanceWindowTimes_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("inside");
    QTest::newRow("daily, inside") << "daily 02:00-03:30"
                                   << "2026-12-15T02:10" << true;
    QTest::newRow("daily, end excluded") << "daily 02:00-03:30"
                                         << "2026-12-15T03:30" << false;
    QTest::newRow("overnight, after midnight") << "daily 23:00-01:00"
                                               << "2026-12-16T00:30" << true;
    QTest::newRow("overnight, midday") << "daily 23:00-01:00"
                                       << "2026-12-16T12:00" << false;
    QTest::newRow("once, inside") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                  << "2026-12-25T00:10" << true;
    QTest::newRow("once, at its start") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                        << "2026-12-24T22:00" << true;
    QTest::newRow("once, a minute before its end") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                                   << "2026-12-25T00:59" << true;
    // The end is when work is over: a check then is watched again.
    QTest::newRow("once, end excluded") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                        << "2026-12-25T01:00" << false;
    QTest::newRow("once, a minute before its start") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                                     << "2026-12-24T21:59" << false;
    QTest::newRow("once, a day later") << "once 2026-12-24T22:00 2026-12-25T01:00"
                                       << "2026-12-26T00:10" << false;
    // The test always asks for site 101, so a window for 999 must not cover it although the time
    // fits.
    QTest::newRow("other site") << "site=999 daily 00:00-23:59"
                                << "2026-12-15T10:00" << false;
    QTest::newRow("this site") << "site=101 daily 00:00-23:59"
                               << "2026-12-15T10:00" << true;
}

void TestAlertCenter::maintenanceWindowTimes()
{
    QFETCH(QString, window);
    QFETCH(QString, at);
    QFETCH(bool, inside);
    bool ok = false;
    const MaintenanceWindow w = MaintenanceWindow::fromText(window, &ok);
    QVERIFY(ok);
    // Writing a window out, reading it back and writing it again must give the same text, so a
    // stored window does not drift each time it is saved.
    QCOMPARE(MaintenanceWindow::fromText(w.toText()).toText(), w.toText());
    QCOMPARE(w.covers(101, QDateTime::fromString(at, Qt::ISODate)), inside);
}

// A channel that is down for a while loses nothing: each try is told, with
// the pause before the next one growing, until one gets through.
void TestAlertCenter::retriesUntilDelivered_data()
{
    // The refusals are part of the robot's path, and the test expects one try more than that, the
    // last of which succeeds.
    QTest::addColumn<int>("refusals");
    QTest::newRow("one refusal") << 1;
    QTest::newRow("three refusals, the old give-up") << 3;
    QTest::newRow("six refusals") << 6;
}

void TestAlertCenter::retriesUntilDelivered()
{
    QFETCH(int, refusals);
    // Kept in a variable because the loop below computes the expected pause of each try from the
    // same list the center was given.
    const QList<int> pauses{20, 40, 80};
    auto center = makeCenter();
    center->setRetryPausesMs(pauses);
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/flaky/%1").arg(refusals),
                             RobotSender::Platform::WeCom, QString()));
    // Both spies are set before the alert is raised, so the first attempt is recorded as well.
    QSignalSpy attempts(center.get(), &AlertCenter::attempted);
    QSignalSpy failed(center.get(), &AlertCenter::deliveryFailed);
    down(m_ids[0], m_now);
    center->flush();
    QTRY_COMPARE_WITH_TIMEOUT(attempts.size(), refusals + 1, 10000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(center->waitingCount(), 0);
    // Counts requests rather than texts, so refused tries are included and must match the attempts
    // the center reported, one for one.
    QCOMPARE(m_server->received().size(), refusals + 1);
    QVERIFY(m_server->received().last().value(QStringLiteral("ok")).toBool());
    for (int i = 0; i < attempts.size(); ++i) {
        const AlertAttempt a = attempts.at(i).first().value<AlertAttempt>();
        QCOMPARE(a.attempt, i + 1);
        QCOMPARE(a.channel, QStringLiteral("robot1"));
        QCOMPARE(a.kind, AlertKind::SiteDown);
        QCOMPARE(a.sites, QList<SiteId>{m_ids[0]});
        QVERIFY2(!a.recipient.isEmpty() && !a.recipient.contains(kSecret), qPrintable(a.recipient));
        if (i < refusals) {
            QCOMPARE(a.result, AlertAttempt::Outcome::Failed);
            QVERIFY2(a.reason.contains(QStringLiteral("300001")), qPrintable(a.reason));
            // The pauses grow and then stay at the last one: six refusals are followed by 20, 40,
            // 80, 80, 80 and 80 ms. The gap is measured between the two times in the attempt
            // itself; m_now does not move in this test, so real elapsed time plays no part.
            QCOMPARE(a.at.msecsTo(a.nextTry), pauses.value(qMin(i, 2)));
        } else {
            QCOMPARE(a.result, AlertAttempt::Outcome::Delivered);
            QVERIFY(a.reason.isEmpty());
        }
    }
}

// Tries go on for a day of the clock, then the message is given up and said so.
void TestAlertCenter::givesUpAfterADay()
{
    auto center = makeCenter();
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/refuse")));
    // Emitted once the message is given up, not for each failed try; so the wait below ends only
    // after the last of them.
    QSignalSpy failed(center.get(), &AlertCenter::deliveryFailed);
    QList<AlertAttempt> attempts;
    const QDateTime raised = m_now;
    // Each try ends three hours after the one before.
    connect(center.get(), &AlertCenter::attempted, this, [&](const AlertAttempt& a) {
        // The attempt is stored before the clock moves, and it carries the time of its own try.
        // The real pauses stay at 20 and 40 ms, so a day of tries is over quickly.
        attempts.append(a);
        m_now = m_now.addSecs(3 * 3600);
    });
    down(m_ids[0], m_now);
    center->flush();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    // Tries at 0, 3, ... 24 hours: the ninth, a day after the alert, is the last.
    QCOMPARE(attempts.size(), 9);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(attempts.at(i).result, AlertAttempt::Outcome::Failed);
    // The ninth try fails like the others but is reported as GivenUp instead of Failed, which
    // tells a listener that no next try will follow.
    QCOMPARE(attempts.last().result, AlertAttempt::Outcome::GivenUp);
    QCOMPARE(attempts.last().attempt, 9);
    QCOMPARE(raised.secsTo(attempts.last().at), qint64(24 * 3600));
    QCOMPARE(m_server->received().size(), 9);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("robot1"));
    QVERIFY(failed.first().at(2).toString().contains(QStringLiteral("300001")));
    QCOMPARE(center->waitingCount(), 0);
    // Several times the longest pause, so a tenth try would have shown up by now.
    QTest::qWait(100);
    QCOMPARE(m_server->received().size(), 9);
}

// The robot reads the outbox when the request comes: the alert is there
// already, and it was there before the five seconds of gathering ended.
void TestAlertCenter::alertOnDiskBeforeItsFirstTry()
{
    TestFolder folder;
    const QString outbox = folder.path() + QStringLiteral("/outbox.json");
    // The server started by init() does not know the outbox path. The script reads it from the
    // environment it is started with, so a new server has to be started while the variable is set.
    m_server.reset();
    qputenv("ROBOT_OUTBOX", outbox.toUtf8());
    m_server = std::make_unique<ScriptServer>(
        QStringLiteral("robot_server.py"),
        QStringList{ScriptServer::certificate(), ScriptServer::key(), kSecret});
    // The result is kept and checked only after the variable has been removed, since a failing
    // QVERIFY2 leaves the function at once and would leave the variable set for the tests that
    // follow.
    const bool started = m_server->start();
    qunsetenv("ROBOT_OUTBOX");
    QVERIFY2(started, qPrintable(m_server->error()));
    {
        auto center = makeCenter();
        center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                                 RobotSender::Platform::WeCom, QString()));
        // The number returned is that of messages still waiting in the file. There is no file yet,
        // so it is 0, but the call also tells the center where to write from now on.
        QCOMPARE(center->loadOutbox(outbox), 0);
        QTest::qWait(100); // whatever loading wrote is written
        down(m_ids[2], m_now);
        // Gathering: nothing sent yet, and the alert on disk all the same.
        QTRY_VERIFY(AlertOutbox::read(outbox).entries.size() == 1);
        QCOMPARE(AlertOutbox::read(outbox).entries.first().message.sites, QList<SiteId>{m_ids[2]});
        QCOMPARE(m_server->received().size(), 0);
        center->flush();
        QTRY_COMPARE(texts().size(), 1);
        // The server stores with each request what the outbox file held when the request came.
        // This shows the order, file first and sending second, which reading the file from here
        // afterwards could not.
        const QString held =
            m_server->received().first().value(QStringLiteral("outbox")).toString();
        QVERIFY2(held.contains(QStringLiteral("robot1")), qPrintable(held));
        QCOMPARE(AlertOutbox::fromBytes(held.toUtf8()).entries.size(), 1);
        QVERIFY(texts()
                    .first()
                    .value(QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral(u"站点3")));
        // Sent: the file keeps only the outage told.
        QTRY_VERIFY(AlertOutbox::read(outbox).entries.isEmpty());
        // The outage stays in the file after its message has gone, so that a later start knows it
        // was already told.
        QCOMPARE(AlertOutbox::read(outbox).outages.size(), 1);
        // Gathered and sent at once: on disk all the same when the robot hears of it.
        down(m_ids[4], m_now);
        center->flush();
        QTRY_COMPARE(texts().size(), 2);
        const QString second =
            m_server->received().last().value(QStringLiteral("outbox")).toString();
        // The file may hold other entries at that moment, so the entry for 站点5, m_ids[4], is
        // searched for rather than expected in a certain place.
        bool held5 = false;
        for (const AlertOutbox::Entry& e : AlertOutbox::fromBytes(second.toUtf8()).entries)
            held5 = held5 || e.message.sites == QList<SiteId>{m_ids[4]};
        QVERIFY2(held5, qPrintable(second));
    }
    // A crash while gathering: the next start sends what was on disk.
    {
        auto center = makeCenter();
        center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                                 RobotSender::Platform::WeCom, QString()));
        // Zero even though the file still lists outages already told: they are remembered but are
        // not messages waiting to be sent.
        QCOMPARE(center->loadOutbox(outbox), 0);
        QTest::qWait(100);
        down(m_ids[3], m_now);
        QTRY_VERIFY(AlertOutbox::read(outbox).entries.size() == 1);
        // The copy is taken while the alert is still being gathered. The center then ends in the
        // normal way at the end of the block, and the copy put back afterwards replaces whatever
        // it wrote, leaving the file as a crash would.
        QVERIFY(QFile::copy(outbox, outbox + QStringLiteral(".crash")));
    }
    // QFile::rename does not overwrite, so the file in the way has to be removed first.
    QFile::remove(outbox);
    QVERIFY(QFile::rename(outbox + QStringLiteral(".crash"), outbox));
    auto center = makeCenter();
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                             RobotSender::Platform::WeCom, QString()));
    QCOMPARE(center->loadOutbox(outbox), 1);
    // Two messages from the first block and one from the outbox. No flush() is needed: loading the
    // file with its channel present is enough to send it.
    QTRY_COMPARE(texts().size(), 3);
    QVERIFY(
        texts().last().value(QStringLiteral("text")).toString().contains(QStringLiteral(u"站点4")));
}

// The same outage rings again in the next run: its down alert is not sent
// again, its reminders go on from the last one, and its recovery counts from
// its first failure.
void TestAlertCenter::oneOutageOneAlertAcrossRestarts_data()
{
    QTest::addColumn<bool>("deliveredFirst"); // else the outbox delivers it after the restart
    QTest::newRow("delivered, then a restart") << true;
    QTest::newRow("delivered from the outbox after the restart") << false;
}

void TestAlertCenter::oneOutageOneAlertAcrossRestarts()
{
    // Both rows must end with the same four messages: the alert, the second site's alert, one
    // reminder and the recovery. Only the run in which the first of them is delivered differs.
    QFETCH(bool, deliveredFirst);
    TestFolder folder;
    const QString outbox = folder.path() + QStringLiteral("/outbox.json");
    const QDateTime since = m_now;
    {
        auto center = makeCenter();
        if (deliveredFirst) {
            center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                                     RobotSender::Platform::WeCom, QString()));
        } else {
            RobotSender::Settings s;
            s.platform = RobotSender::Platform::WeCom;
            // Nothing is expected to answer on this port, so the first try fails. The key is still
            // "robot1", as the next run's working channel has the same key and must pick up this
            // entry.
            s.url = QStringLiteral("https://127.0.0.1:1/wecom");
            // With a minute until the next try, the failed message is surely still waiting when
            // this run ends.
            center->setRetryPausesMs({60000});
            center->addChannel(
                new RobotSender(QStringLiteral("robot1"), s, m_jobs.get(), m_jobs.get()));
        }
        center->loadOutbox(outbox);
        down(m_ids[0], m_now);
        center->flush();
        if (deliveredFirst)
            QTRY_COMPARE(texts().size(), 1);
        else
            QTRY_VERIFY(AlertOutbox::read(outbox).entries.value(0).tries == 1);
        // Ends the run in good order, so the file is complete before the second center reads it.
        center->finishOutbox();
    }
    m_now = m_now.addSecs(120);
    auto center = makeCenter();
    center->setReminderMinutes(10);
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                             RobotSender::Platform::WeCom, QString()));
    center->loadOutbox(outbox);
    // The outage is known from the file alone, before any check of this run has reported it.
    QCOMPARE(center->outagesTold(), QList<SiteId>{m_ids[0]});
    // In the first row this message is the one sent before the restart, and it must not be sent
    // again. In the second row it arrives only now, from the outbox.
    QTRY_COMPARE(texts().size(), 1);
    // This run's checks find it down again, and another site down too.
    down(m_ids[0], m_now);
    down(m_ids[1], m_now);
    center->flush();
    // Two sites report down but only one message is added, for 站点2; 站点1 is the outage already
    // told.
    QTRY_COMPARE(texts().size(), 2);
    QTest::qWait(100);
    QCOMPARE(texts().size(), 2);
    QVERIFY(texts()
                .last()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QStringLiteral(u"站点2\n")));
    // Ten minutes after the first alert, one reminder; none at the next tick.
    m_now = since.addSecs(10 * 60);
    center->tick();
    center->flush();
    QTRY_COMPARE(texts().size(), 3);
    const QString reminder = texts().last().value(QStringLiteral("text")).toString();
    QVERIFY2(reminder.contains(QStringLiteral(u"站点1\n")), qPrintable(reminder));
    QVERIFY2(reminder.contains(QStringLiteral(u"已故障：10 分钟")), qPrintable(reminder));
    // Its first success in this run tells the whole outage.
    m_now = since.addSecs(25 * 60);
    SiteStateChange change;
    change.site = m_ids[0];
    change.at = m_now;
    // A new run does not know the site's earlier state, so the change comes from Unknown and has
    // no downSince. The 25 minutes in the text must come from the outage kept in the outbox.
    change.from = SiteHealth::Unknown;
    change.to = SiteHealth::Up;
    emit m_events->stateChanged(change);
    center->flush();
    QTRY_COMPARE(texts().size(), 4);
    const QString recovery = texts().last().value(QStringLiteral("text")).toString();
    QVERIFY2(recovery.contains(QStringLiteral(u"恢复正常")), qPrintable(recovery));
    QVERIFY2(recovery.contains(QStringLiteral(u"故障持续：25 分钟")), qPrintable(recovery));
    // The recovery closes the first outage only; 站点2 is still down and has to stay listed, here
    // and in the file.
    QCOMPARE(center->outagesTold(), QList<SiteId>{m_ids[1]});
    center->finishOutbox();
    QCOMPARE(AlertOutbox::read(outbox).outages.size(), 1);
}

// Follows one undelivered alert through two possible next starts: after half an hour it is still
// sent, after more than a day it is dropped. The same saved file serves both, so only the age
// differs.
void TestAlertCenter::outboxAfterRestart()
{
    TestFolder folder;
    const QString outbox = folder.path() + QStringLiteral("/outbox.json");
    {
        // A robot nobody answers for: the alert is still waiting at exit.
        auto center = makeCenter();
        // Long pauses keep the message waiting after its first failed try, so there is something
        // to save.
        center->setRetryPausesMs({60000, 60000});
        RobotSender::Settings s;
        s.platform = RobotSender::Platform::DingTalk;
        s.url = QStringLiteral("https://127.0.0.1:1/dingtalk");
        s.secret = kSecret;
        center->addChannel(
            new RobotSender(QStringLiteral("robot1"), s, m_jobs.get(), m_jobs.get()));
        down(m_ids[0], m_now);
        center->flush();
        QTRY_VERIFY(center->waitingCount() == 1);
        QVERIFY(center->saveOutbox(outbox));
    }
    QVERIFY(QFile::exists(outbox));
    // Nothing secret in what was written.
    for (QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(kSecret.toUtf8()));
    }
    {
        // Set aside for the second start below, because the first one delivers the message and
        // empties the file.
        QFile copy(outbox);
        QVERIFY(copy.copy(outbox + QStringLiteral(".old")));
    }
    // The next start, half an hour later, sends it.
    m_now = m_now.addSecs(1800);
    {
        auto center = makeCenter();
        center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
        QCOMPARE(center->loadOutbox(outbox), 1);
        QTRY_COMPARE(texts().size(), 1);
        QVERIFY(texts().first().value(QStringLiteral("ok")).toBool());
        QVERIFY(texts()
                    .first()
                    .value(QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral(u"站点1")));
        QTRY_VERIFY(AlertOutbox::read(outbox).entries.isEmpty());
    }
    // A day on, the same alert is too old to send.
    m_now = m_now.addSecs(24 * 3600);
    QVERIFY(QFile::remove(outbox));
    QVERIFY(QFile::rename(outbox + QStringLiteral(".old"), outbox));
    {
        auto center = makeCenter();
        center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
        QCOMPARE(center->loadOutbox(outbox), 0);
    }
}

// A robot that takes its time to answer: a try given up after the message
// went whole is not sent again, and the history hears "unknown". The real
// give-up time is well above the platforms' answer times.
void TestAlertCenter::robotAnsweringLateGetsNoDuplicate()
{
    RobotSender::Settings defaults;
    // Built from default settings only to read the time that real senders use; the senders of
    // robot() have theirs changed and could not show it.
    QVERIFY(RobotSender(QStringLiteral("robot9"), defaults, m_jobs.get()).tryTimeoutMs() >= 90000);
    auto center = makeCenter();
    RobotSender* sender = robot(QStringLiteral("robot1"), QStringLiteral("/slow/1500"),
                                RobotSender::Platform::WeCom, QString());
    // Gives up after 400 ms while the robot takes 1500 ms to answer. The request has been sent
    // whole by then, so the sender cannot know whether it arrived.
    sender->setTryTimeoutMs(400);
    center->addChannel(sender);
    QSignalSpy attempts(center.get(), &AlertCenter::attempted);
    down(m_ids[0], m_now);
    center->flush();
    QTRY_COMPARE(attempts.size(), 1);
    const AlertAttempt a = attempts.first().first().value<AlertAttempt>();
    QCOMPARE(a.result, AlertAttempt::Outcome::Unknown);
    QVERIFY2(a.reason.contains(QStringLiteral(u"不再重发")), qPrintable(a.reason));
    // An unknown outcome ends the message as a delivery does: it leaves the queue. Keeping it for
    // another try would risk telling the same outage twice.
    QCOMPARE(center->waitingCount(), 0);
    // The robot got it once, and nothing more comes.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->received().size(), 1, 5000);
    // Longer than the robot's 1500 ms and far longer than the retry pauses, so both a late answer
    // and a repeated request would have happened by now.
    QTest::qWait(1800);
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(attempts.size(), 1);
}

// At start the channels wait for the secrets: an outage told in the last run
// is known at once, and an alarm meanwhile is on disk and goes once they are there.
void TestAlertCenter::alarmBeforeTheChannelsAreReady()
{
    TestFolder folder;
    const QString outbox = folder.path() + QStringLiteral("/outbox.json");
    // The last run is stood in for by a file written by hand, with one outage told ten minutes ago
    // and no message waiting.
    AlertOutbox::Contents before;
    before.outages.append(
        {m_ids[0], m_now.addSecs(-600), QStringLiteral(u"连接超时"), m_now.addSecs(-600)});
    QVERIFY(AlertOutbox::writeFile(outbox, AlertOutbox::toBytes(before)));
    auto center = makeCenter();
    // Opens the file without any channel present. Messages raised from here on are kept in it
    // until claimOutbox() is called, so the order is open, add the channels, then claim.
    center->openOutbox(outbox);
    QCOMPARE(center->outagesTold(), QList<SiteId>{m_ids[0]});
    down(m_ids[0], m_now); // the same outage: nothing new
    down(m_ids[1], m_now);
    center->flush();
    // Of the two sites reported down, only 站点2 makes an entry. Both are listed as outages: 站点1
    // from the earlier run and 站点2 from this one.
    QTRY_COMPARE(AlertOutbox::read(outbox).entries.size(), 1);
    QCOMPARE(AlertOutbox::read(outbox).entries.first().message.sites, QList<SiteId>{m_ids[1]});
    QCOMPARE(AlertOutbox::read(outbox).outages.size(), 2);
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/wecom"),
                             RobotSender::Platform::WeCom, QString()));
    // Only now do the waiting messages go to the channels. Called before addChannel(), it would
    // find no robot to give them to.
    center->claimOutbox();
    QTRY_COMPARE(texts().size(), 1);
    QVERIFY(texts()
                .first()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QStringLiteral(u"站点2\n")));
    QTest::qWait(100);
    QCOMPARE(texts().size(), 1);
    QTRY_VERIFY(AlertOutbox::read(outbox).entries.isEmpty());
}

// The county's sites reach the county's robot only, a company's its own; a
// site in no group, and the network alarm, reach every channel, the mail
// server among them.
void TestAlertCenter::groupsRouteTheirSites_data()
{
    // For each channel a row lists one word per expected message. The length of the list is the
    // number of messages, so a site told twice, as in the recovery row, has to be listed twice.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("county");    // texts' sites at /dingtalk
    QTest::addColumn<QStringList>("companies"); // at /wecom
    QTest::addColumn<QStringList>("mail");      // subjects' sites by mail
    // Sites 0, 1: 县政府 (robot1); 2: 企业客户 (robot2 and the mail);
    // 3: a group with the default; 4: in no group.
    QTest::newRow("a county site reaches only the county's robot")
        << QStringList{"down 0", "flush"} << QStringList{"站点1"} << QStringList() << QStringList();
    QTest::newRow("a company site reaches its robot and the mail")
        << QStringList{"down 2", "flush"} << QStringList() << QStringList{"站点3"}
        << QStringList{"站点3"};
    QTest::newRow("default group and no group reach every channel")
        << QStringList{"down 3", "down 4", "flush"} << QStringList{"站点4", "站点5"}
        << QStringList{"站点4", "站点5"} << QStringList{"站点4", "站点5"};
    QTest::newRow("a recovery goes where the outage went")
        << QStringList{"down 1", "flush", "up 1", "flush"} << QStringList{"站点2", "站点2"}
        << QStringList() << QStringList();
    // The first alarm comes from 站点1, whose group has robot1 alone, yet all three channels must
    // get it: this alarm is about the computer and is not routed by its site.
    QTest::newRow("the network alarm reaches everyone")
        << QStringList{"network 0", "network 2", "flush"}
        << QStringList{QStringLiteral(u"本机网络")} << QStringList{QStringLiteral(u"本机网络")}
        << QStringList{QStringLiteral(u"本机网络")};
}

void TestAlertCenter::groupsRouteTheirSites()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, county);
    QFETCH(QStringList, companies);
    QFETCH(QStringList, mail);
    // A second server for the mail. The user and password given here must match those in the mail
    // settings below, or the login would fail.
    ScriptServer smtp(QStringLiteral("smtp_server.py"),
                      {QStringLiteral("plain"), ScriptServer::certificate(), ScriptServer::key(),
                       QStringLiteral("u"), QStringLiteral("p")});
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    SmtpSender::Settings mailSettings;
    mailSettings.host = QStringLiteral("127.0.0.1");
    mailSettings.port = smtp.port();
    mailSettings.security = SmtpSender::Security::None;
    mailSettings.auth = SmtpSender::Auth::Login;
    mailSettings.user = QStringLiteral("u");
    mailSettings.password = QStringLiteral("p");
    mailSettings.from = QStringLiteral("alerts@example.test");
    mailSettings.to = {QStringLiteral("ops@example.test")};
    auto* email = new SmtpSender(QStringLiteral("email"), mailSettings, m_jobs.get(), m_jobs.get());
    email->setTryTimeoutMs(10000);

    // A list names the channels of a site's group, and std::nullopt stands for the default, every
    // channel. The fifth site is left out on purpose: value() then returns an empty optional, so a
    // site in no group is routed just like the default group.
    const QHash<SiteId, std::optional<QStringList>> routes{
        {m_ids[0], QStringList{"robot1"}},
        {m_ids[1], QStringList{"robot1"}},
        {m_ids[2], QStringList{"robot2", "email"}},
        {m_ids[3], std::nullopt},
    };
    auto center = makeCenter();
    // The routing keeps a reference to the table above. The table is declared before the center
    // and so outlives it, an order to keep when moving these lines.
    center->setRouting(AlertRouting([&routes](SiteId site) { return routes.value(site); }));
    center->addChannel(robot(QStringLiteral("robot1"), QStringLiteral("/dingtalk")));
    center->addChannel(robot(QStringLiteral("robot2"), QStringLiteral("/wecom"),
                             RobotSender::Platform::WeCom, QString()));
    center->addChannel(email);
    play(center.get(), steps);

    const auto textsAt = [this](const QString& path) {
        QStringList found;
        for (const QJsonObject& t : texts())
            if (t.value(QStringLiteral("path")).toString() == path)
                found.append(t.value(QStringLiteral("text")).toString());
        return found;
    };
    // Subject and body are joined, so a site's name counts wherever in the mail it stands.
    const auto subjects = [&smtp] {
        QStringList found;
        for (const QJsonObject& m : smtp.receivedWith(QStringLiteral("subject")))
            found.append(m.value(QStringLiteral("subject")).toString() +
                         m.value(QStringLiteral("body")).toString());
        return found;
    };
    // Waits for each channel in turn. The compares after the pause are what prove the quiet
    // channels quiet, since for an expected 0 the wait here ends at once.
    QTRY_COMPARE(textsAt(QStringLiteral("/dingtalk")).size(), county.size());
    QTRY_COMPARE(textsAt(QStringLiteral("/wecom")).size(), companies.size());
    QTRY_COMPARE(subjects().size(), mail.size());
    QTest::qWait(200); // nothing more comes
    QCOMPARE(textsAt(QStringLiteral("/dingtalk")).size(), county.size());
    QCOMPARE(textsAt(QStringLiteral("/wecom")).size(), companies.size());
    QCOMPARE(subjects().size(), mail.size());
    // Asks only that each wanted word occurs somewhere, in any order. It is true for an empty list
    // and does not notice repeats or extra messages; the counts compared before it take care of
    // those.
    const auto covers = [](const QStringList& got, const QStringList& want) {
        const QString all = got.join(u'\n');
        for (const QString& w : want)
            if (!all.contains(w))
                return false;
        return true;
    };
    QVERIFY2(covers(textsAt(QStringLiteral("/dingtalk")), county),
             qPrintable(textsAt(QStringLiteral("/dingtalk")).join(u'|')));
    QVERIFY2(covers(textsAt(QStringLiteral("/wecom")), companies),
             qPrintable(textsAt(QStringLiteral("/wecom")).join(u'|')));
    QVERIFY2(covers(subjects(), mail), qPrintable(subjects().join(u'|')));
}

// Runs the tests with a QCoreApplication and no window system, so they work on a machine without a
// display. The moc file is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAlertCenter)
#include "tst_alertcenter.moc"
