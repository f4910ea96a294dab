// The alarms the operator quiets: a site's alarm acknowledged, all of them
// muted for a while. Real checks of a loopback site ring through SDL's disk
// driver; the reminders and alerts go to a loopback HTTPS robot that checks
// their signature. The clock of the alert policy is the test's.
#include "alerts/AlarmQuiet.h"
#include "alerts/AlertCenter.h"
#include "alerts/AlertOutbox.h"
#include "alerts/CurlJobs.h"
#include "alerts/RobotSender.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/AlarmPlayer.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/ScriptServer.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

const QString kSecret = QStringLiteral("SECquiet-robot-secret");
const QString kUser = QStringLiteral(u"值班员");

QByteArray le(quint32 v, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// Two seconds of 16-bit mono at 8 kHz: long enough to be still playing
// when the operator acknowledges it.
QByteArray alarmWave()
{
    QByteArray pcm;
    for (int i = 0; i < 16000; ++i)
        pcm += le(quint16(qint16((i % 40) * 500 - 10000)), 2);
    return "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
}

} // namespace

class TestAlarmQuiet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void policy_data();
    void policy();
    void acknowledgeStopsTheSoundNow();
    void outboxKeepsTheQuiet();
    void localUserIsTheAccount();

private:
    // One run of the program: a session with its one tamper-checked site,
    // and the alerts wired as the program wires them.
    struct Run
    {
        std::unique_ptr<MonitorSession> session;
        std::unique_ptr<AlertCenter> center;
        SiteRowRef row;
        QList<AlarmRaised> alarms;
    };
    void startRun(bool addSite);
    void serve(int status, const QByteArray& body);
    void step(const QString& step);
    int textsWith(const QString& part) const;

    QTemporaryDir m_audio;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<CurlJobs> m_jobs;
    std::unique_ptr<Run> m_run;
    QDateTime m_now;
    int m_changes = 0;
};

void TestAlarmQuiet::initTestCase()
{
    QVERIFY(m_audio.isValid());
}

void TestAlarmQuiet::init()
{
    // No run ever reaches a sound card: every alarm lands in a file.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_audio.filePath(QStringLiteral("out.raw"))));
    m_server = std::make_unique<ScriptServer>(
        QStringLiteral("robot_server.py"),
        QStringList{ScriptServer::certificate(), ScriptServer::key(), kSecret});
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    m_folder = std::make_unique<TestFolder>();
    QFile wave(m_folder->alarmWav());
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.write(alarmWave());
    wave.close();
    m_http = std::make_unique<HttpFixture>();
    m_jobs = std::make_unique<CurlJobs>();
    // The checks stamp their events with the real time; the policy's clock
    // starts there and is moved on by the steps.
    m_now = QDateTime::currentDateTime();
    m_changes = 0;
    serve(200, "<p>k base</p>");
    startRun(true);
}

void TestAlarmQuiet::cleanup()
{
    m_run.reset();
    m_jobs.reset();
    m_server.reset();
    m_http.reset();
    m_folder.reset();
}

void TestAlarmQuiet::serve(int status, const QByteArray& body)
{
    HttpRoute route;
    route.status = status;
    route.body = body;
    route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    m_http->setRoute(QStringLiteral("/a"), route);
}

void TestAlarmQuiet::startRun(bool addSite)
{
    m_run = std::make_unique<Run>();
    Run& run = *m_run;
    run.session = std::make_unique<MonitorSession>(m_folder->path());
    MonitorSession* session = run.session.get();
    session->fetcher()->setRequestTimeoutMs(5000);
    session->setAlarmSound(m_folder->alarmWav());
    if (addSite) {
        QVERIFY(session->sites()
                    ->addSite(QStringLiteral(u"县政府网"), m_http->url(QStringLiteral("/a")),
                              QStringLiteral("k"))
                    .ok());
    } else {
        QVERIFY(session->sites()->load().ok());
    }
    QCOMPARE(session->table()->count(), 1);
    run.row = session->table()->at(1);
    connect(session->events(), &SiteEvents::alarmRaised, session,
            [this](const AlarmRaised& alarm) { m_run->alarms.append(alarm); });

    run.center = std::make_unique<AlertCenter>(session->events(), session->table());
    AlertCenter* center = run.center.get();
    center->setClock([this] { return m_now; });
    center->setCoalesceMs(60000); // the steps flush themselves
    center->setRetryPausesMs({20, 40});
    center->setReminderMinutes(5);
    // As the program wires it.
    AlarmQuiet* quiet = center->quiet();
    session->check()->setSoundTest([quiet](SiteId site) { return quiet->soundsFor(site); });
    connect(
        quiet, &AlarmQuiet::acknowledged, session,
        [session](const AlarmQuiet::Acknowledgement& a) { session->check()->stopAlarm(a.site); });
    center->openOutbox(m_folder->path() + QStringLiteral("/outbox.json"));
    RobotSender::Settings s;
    s.platform = RobotSender::Platform::DingTalk;
    s.url = QStringLiteral("https://127.0.0.1:%1/dingtalk").arg(m_server->port());
    s.secret = kSecret;
    s.caFile = ScriptServer::certificate();
    auto* sender = new RobotSender(QStringLiteral("robot1"), s, m_jobs.get(), center);
    sender->setTryTimeoutMs(10000);
    center->addChannel(sender);
    center->claimOutbox();

    // The page as its baseline: a changed page reads "有木马".
    serve(200, "<p>k base</p>");
    MonitorWaits::snapshot(session->check(), run.row);
    session->table()->armTamper(run.row);
}

int TestAlarmQuiet::textsWith(const QString& part) const
{
    int n = 0;
    for (const QJsonObject& m : m_server->receivedWith(QStringLiteral("text")))
        n += m.value(QStringLiteral("text")).toString().contains(part) ? 1 : 0;
    return n;
}

// Steps as words:
//   "fail X", "change X", "same X", "ok X": the page answers 500, a new
//     planted script, the latest planted script again, or the baseline;
//     X says what the check's alarm did: "sound", "silent" (rang, not
//     heard) or "-" (no alarm);
//   "ack" / "ack refused": 确认报警 by the operator, taken or not;
//   "mute N" / "mute+alerts N": 全部静音 N 分钟, the alerts held too or not;
//   "later N": N minutes pass (the policy's clock; its timers looked at);
//   "restart": the program ends and starts again on the same folder;
//   "sent KIND N": N messages of KIND ("down", "remind", "up", "tamper")
//     reached the robot so far.
void TestAlarmQuiet::step(const QString& step)
{
    const QStringList words = step.split(u' ');
    const QString verb = words.value(0);
    Run& run = *m_run;
    if (verb == QLatin1String("fail") || verb == QLatin1String("change") ||
        verb == QLatin1String("same") || verb == QLatin1String("ok")) {
        if (verb == QLatin1String("fail"))
            serve(500, "down");
        else if (verb == QLatin1String("ok"))
            serve(200, "<p>k base</p>");
        else
            serve(200, "<p>k base</p><script src=\"http://evil.example.test/x" +
                           QByteArray::number(verb == QLatin1String("change") ? ++m_changes
                                                                              : m_changes) +
                           ".js\"></script>");
        const qsizetype before = run.alarms.size();
        MonitorWaits::check(run.session->check(), run.row);
        const QString want = words.value(1);
        if (want == QLatin1String("-")) {
            QCOMPARE(run.alarms.size(), before);
            return;
        }
        QCOMPARE(run.alarms.size(), before + 1);
        const AlarmRaised& alarm = run.alarms.last();
        if (want == QLatin1String("sound")) {
            QVERIFY2(alarm.sounded, qPrintable(alarm.soundError));
            QVERIFY(!alarm.quieted);
            QVERIFY(run.session->player()->isPlaying());
        } else {
            QCOMPARE(want, QStringLiteral("silent"));
            QVERIFY(alarm.quieted);
            QVERIFY(!alarm.sounded);
            QVERIFY2(alarm.soundError.isEmpty(), qPrintable(alarm.soundError)); // never tried
        }
        return;
    }
    AlarmQuiet* quiet = run.center->quiet();
    if (verb == QLatin1String("ack")) {
        const AlarmQuiet::Acknowledge got = quiet->acknowledge(run.row->id, kUser);
        if (words.value(1) == QLatin1String("refused")) {
            QVERIFY(got != AlarmQuiet::Acknowledge::Acknowledged);
            return;
        }
        QCOMPARE(got, AlarmQuiet::Acknowledge::Acknowledged);
        QCOMPARE(quiet->acknowledgement(run.row->id).by, kUser);
        QCOMPARE(quiet->acknowledgement(run.row->id).since, m_now);
        QVERIFY(!run.session->player()->isPlaying());
    } else if (verb == QLatin1String("mute") || verb == QLatin1String("mute+alerts")) {
        quiet->mute(words.value(1).toInt(), verb == QLatin1String("mute+alerts"), kUser);
        QCOMPARE(quiet->muteAt(m_now).until, m_now.addSecs(words.value(1).toInt() * 60));
    } else if (verb == QLatin1String("later")) {
        m_now = m_now.addSecs(words.value(1).toInt() * 60);
        run.center->tick();
        run.center->flush();
    } else if (verb == QLatin1String("restart")) {
        run.center->finishOutbox();
        m_run.reset();
        startRun(false);
    } else if (verb == QLatin1String("sent")) {
        static const QHash<QString, QString> kinds{
            {QStringLiteral("down"), QStringLiteral(u"状态：网站故障")},
            {QStringLiteral("remind"), QStringLiteral(u"仍然故障")},
            {QStringLiteral("up"), QStringLiteral(u"状态：恢复正常")},
            {QStringLiteral("tamper"), QStringLiteral(u"状态：有木马")}};
        QVERIFY2(kinds.contains(words.value(1)), qPrintable(step));
        const QString part = kinds.value(words.value(1));
        const int want = words.value(2).toInt();
        run.center->flush();
        QTRY_COMPARE(textsWith(part), want);
        QTest::qWait(100); // and no more
        QCOMPARE(textsWith(part), want);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

void TestAlarmQuiet::policy_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("unquieted: rings and reminds") << QStringList{
        "fail -", "fail sound", "sent down 1", "fail sound", "later 6", "sent remind 1"};
    QTest::newRow("acknowledged: silent, no reminder, recovery told and clears")
        << QStringList{"fail -",    "fail sound", "sent down 1", "ack",           "fail silent",
                       "later 5",   "later 5",    "fail silent", "sent remind 0", "ok -",
                       "sent up 1", "fail -",     "fail sound",  "sent down 2"};
    QTest::newRow("nothing to acknowledge before the alarm")
        << QStringList{"ack refused", "fail -", "ack refused", "fail sound", "ack", "ack refused"};
    QTest::newRow("a new change after acknowledging rings again") << QStringList{
        "change -", "change sound",  "sent tamper 2", "ack",        "same silent",  "same silent",
        "later 6",  "sent remind 0", "change sound",  "same sound", "sent tamper 3"};
    QTest::newRow("a failure is no new change")
        << QStringList{"change -", "change sound", "ack", "fail silent", "same silent"};
    QTest::newRow("acknowledged across a restart")
        << QStringList{"fail -",      "fail sound",  "sent down 1", "ack",         "restart",
                       "fail -",      "fail silent", "later 6",     "fail silent", "sent remind 0",
                       "sent down 1", "ok -",        "sent up 1",   "fail -",      "fail sound"};
    QTest::newRow("recovered while the program was off")
        << QStringList{"fail -", "fail sound", "ack", "restart", "ok -", "fail -", "fail sound"};
    QTest::newRow("mute silences, alerts still go out, ends by itself")
        << QStringList{"mute 15",     "fail -",        "fail silent", "sent down 1", "later 10",
                       "fail silent", "sent remind 1", "later 6",     "fail sound"};
    QTest::newRow("mute with the alerts held: they go out at its end") << QStringList{
        "mute+alerts 30", "fail -",   "fail silent", "later 10",      "sent down 0", "later 10",
        "sent remind 0",  "later 11", "sent down 1", "sent remind 0", "fail sound"};
    QTest::newRow("mute over a restart")
        << QStringList{"mute+alerts 30", "fail -",      "fail silent", "restart",     "fail -",
                       "fail silent",    "sent down 0", "later 31",    "sent down 1", "fail sound"};
    QTest::newRow("mute ends, the acknowledgement stays")
        << QStringList{"fail -",   "fail sound",  "ack",  "mute 15", "fail silent",
                       "later 16", "fail silent", "ok -", "fail -",  "fail sound"};
}

void TestAlarmQuiet::policy()
{
    QFETCH(QStringList, steps);
    for (const QString& s : std::as_const(steps)) {
        step(s);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("at step: ") + s));
    }
}

void TestAlarmQuiet::acknowledgeStopsTheSoundNow()
{
    Run& run = *m_run;
    step(QStringLiteral("fail -"));
    step(QStringLiteral("fail sound"));
    AlarmPlayer* player = run.session->player();
    QVERIFY(player->isPlaying());
    // Another site's acknowledgement leaves this one's sound alone.
    run.session->check()->stopAlarm(run.row->id + 1);
    QVERIFY(player->isPlaying());
    QSignalSpy acknowledged(run.center->quiet(), &AlarmQuiet::acknowledged);
    QCOMPARE(run.center->quiet()->acknowledge(run.row->id, kUser),
             AlarmQuiet::Acknowledge::Acknowledged);
    QCOMPARE(acknowledged.size(), 1);
    QVERIFY(!player->isPlaying());
    QVERIFY(!player->isOpen());
}

// What the file keeps of the quiet, read back as a restart reads it.
void TestAlarmQuiet::outboxKeepsTheQuiet()
{
    Run& run = *m_run;
    step(QStringLiteral("fail -"));
    step(QStringLiteral("fail sound"));
    step(QStringLiteral("ack"));
    step(QStringLiteral("mute+alerts 60"));
    const AlertOutbox::Contents stored = AlertOutbox::fromBytes(run.center->outboxBytes());
    QCOMPARE(stored.acknowledged.size(), 1);
    QCOMPARE(stored.acknowledged.first().site, run.row->id);
    QCOMPARE(stored.acknowledged.first().by, kUser);
    QCOMPARE(stored.acknowledged.first().since, m_now);
    QCOMPARE(stored.mute.until, m_now.addSecs(3600));
    QVERIFY(stored.mute.alertsToo);
    // A mute that is over is not kept; the acknowledgement is, until recovery.
    m_now = m_now.addSecs(3601);
    QVERIFY(!AlertOutbox::fromBytes(run.center->outboxBytes()).mute.until.isValid());
    step(QStringLiteral("ok -"));
    QVERIFY(AlertOutbox::fromBytes(run.center->outboxBytes()).acknowledged.isEmpty());
}

void TestAlarmQuiet::localUserIsTheAccount()
{
    // Whatever the environment says, the account the program runs as.
    const QByteArray saved = qgetenv("USER");
    qputenv("USER", "someone-else");
    const QString user = AlarmQuiet::localUser();
    qputenv("USER", saved);
    QVERIFY(!user.isEmpty());
    QVERIFY(user != QLatin1String("someone-else"));
}

QTEST_GUILESS_MAIN(TestAlarmQuiet)
#include "tst_alarmquiet.moc"
