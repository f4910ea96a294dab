/*
 * Sends alarms, recoveries and expiry warnings through the notifier over a private D-Bus session
 * bus and compares what arrives at a fake notification service. One bus serves the whole run,
 * while init() puts a new service on it before each test function and data row, so recorded calls
 * and closed ids start empty. The service answers asynchronously, so an id or a closing is usually
 * waited for, not read at once. Later tests join a main window, a tray icon and the notifier
 * through the desktop integration, and follow failed checks, running-out certificates and the
 * start/stop command to what the user sees.
 */
#include "DesktopIntegration.h"
#include "DesktopNotifier.h"
#include "FakeNotificationService.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SiteTableModel.h"
#include "TrayIcon.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestAuthority.h"
#include "support/TestFolder.h"
#include "support/WireBytes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// Desktop notifications against a private session bus with a notification
// service of the test's own, and the tray icon's state.
class tst_Notifier : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase() and dropped in cleanupTestCase(). Declared before the service, so
    // that if both are still set when the object goes, the service is destroyed first.
    std::unique_ptr<PrivateBus> m_bus;
    // Belongs to one test at a time. A test that needs the service gone or restarted resets this
    // pointer itself; the reset in cleanup() then does nothing on an empty pointer.
    std::unique_ptr<FakeNotificationService> m_service;
    // Counts up over the whole run and is not set back between tests, because Qt keeps bus
    // connections by name: a repeated name would give back the earlier connection.
    int m_connections = 0;
    // Where SDL's disk driver writes the alarms these tests sound.
    QTemporaryDir m_sound;

    // A fresh client connection, as the program's session bus would be.
    QDBusConnection client()
    {
        // The counter is raised first, so the names run client1, client2 and so on. Each call
        // gives a separate client on the bus, which lets one test stand for two program runs.
        return QDBusConnection::connectToBus(m_bus->address(),
                                             QStringLiteral("client%1").arg(++m_connections));
    }

private slots:
    // The order matters: the bus has to be up before its address can be exported, and init(),
    // which runs next, registers a service on it.
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->error()));
        // The program's own notifier finds the session bus where any program does.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        // Alarms are heard (on SDL's disk driver), so that only what a test
        // makes fail adds a word about the sound.
        QVERIFY(m_sound.isValid());
        // SDL reads its driver from the environment when audio is opened, so both variables must
        // be set before the first alarm sounds. The disk driver writes to a file and needs no
        // sound device.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE",
                QFile::encodeName(m_sound.filePath(QStringLiteral("sdl.raw"))));
    }
    // Qt Test calls this before each test function, and again before each row of a data-driven
    // one.
    void init()
    {
        m_service = std::make_unique<FakeNotificationService>(m_bus->address());
        // Checked here because without an owner for the service's name a later test would only run
        // into a time-out, far from the cause.
        QVERIFY(m_service->isRegistered());
    }
    // The old service must let go of its bus name before the next init() makes a new one:
    // assigning over the pointer would construct the new service while the old one still held the
    // name.
    void cleanup() { m_service.reset(); }
    void cleanupTestCase() { m_bus.reset(); }

    // A recovery withdraws the site's alarm and says so in a transient
    // notification of its own, which the next alarm withdraws in turn.
    void recoveryWithdrawsTheAlarm()
    {
        DesktopNotifier notifier(client());
        // The spy is connected before anything can invoke an action, so no request to open the
        // window is missed.
        QSignalSpy opened(&notifier, &DesktopNotifier::openRequested);
        // No alarm on screen for this site: a recovery says nothing.
        notifier.notifyRecovery(QStringLiteral("quiet"), QStringLiteral("首页"));
        notifier.notifyAlarm(QStringLiteral("k1"), QStringLiteral("首页"), QStringLiteral("故障"),
                             QStringLiteral("连接超时"));
        // The id stays 0 until the service has answered, so a nonzero id means both that the call
        // arrived and that the notifier knows what to close.
        QTRY_VERIFY(notifier.notificationId(QStringLiteral("k1")) != 0);
        const uint id = notifier.notificationId(QStringLiteral("k1"));
        // Exactly one call also proves the silence for "quiet": that recovery came first on the
        // same connection, so a notification for it would be counted here.
        QCOMPARE(m_service->calls().size(), 1);
        QVERIFY(m_service->calls().at(0).actions.contains(QStringLiteral("打开")));
        // With -1 the service decides how long the alarm stays; the recovery further down asks for
        // a time of its own.
        QCOMPARE(m_service->calls().at(0).timeout, -1);

        // "打开" on it brings the window; another program's notification does not.
        m_service->invokeAction(id + 100, QStringLiteral("打开"));
        // The foreign id was invoked first. If the notifier did not compare ids, both invocations
        // would raise the signal and the count would reach 2.
        m_service->invokeAction(id, QStringLiteral("打开"));
        QTRY_COMPARE(opened.size(), 1);
        // The wait above ends as soon as the count is 1, so this leaves time for a second, wrong
        // signal to show up before the count is compared again.
        QTest::qWait(50);
        QCOMPARE(opened.size(), 1);

        // One recovery has two effects on the bus: a new notification and the closing of the
        // alarm. Each is waited for by itself, so their order is left open.
        notifier.notifyRecovery(QStringLiteral("k1"), QStringLiteral("首页"));
        QTRY_COMPARE(m_service->calls().size(), 2);
        QTRY_COMPARE(m_service->closed(), QList<uint>{id});
        // The key stands for the alarm only. It reads 0 again although the recovery's own
        // notification is now on screen.
        QCOMPARE(notifier.notificationId(QStringLiteral("k1")), 0u);
        const FakeNotificationService::Call recovery = m_service->calls().at(1);
        // A replaced id of 0 asks for a new notification. The recovery does not rewrite the alarm
        // in place; the alarm is closed separately.
        QCOMPARE(recovery.replacesId, 0u);
        QCOMPARE(recovery.body, QStringLiteral("首页：恢复正常"));
        QVERIFY(recovery.timeout > 0);
        QVERIFY(recovery.hints.value(QStringLiteral("transient")).toBool());
        // Urgency 1 is the normal level, so a recovery does not claim the attention of a critical
        // notice.
        QCOMPARE(recovery.hints.value(QStringLiteral("urgency")).toInt(), 1);

        // Down again: the recovery goes, a new alarm comes.
        notifier.notifyAlarm(QStringLiteral("k1"), QStringLiteral("首页"), QStringLiteral("故障"),
                             QStringLiteral("连接超时"));
        QTRY_COMPARE(m_service->calls().size(), 3);
        // The list of closed ids only grows within a test: first the alarm, then the recovery's
        // id, taken from the answer the service gave to that call.
        QTRY_COMPARE(m_service->closed(), (QList<uint>{id, recovery.answeredId}));
        QCOMPARE(m_service->calls().at(2).replacesId, 0u);

        // At exit the program's notifications are withdrawn.
        QTRY_VERIFY(notifier.notificationId(QStringLiteral("k1")) != 0);
        // Read before withdrawAll(), which has to close this id; it is a new one, since the first
        // alarm's notification is gone.
        const uint again = notifier.notificationId(QStringLiteral("k1"));
        notifier.withdrawAll();
        QTRY_COMPARE(m_service->closed(), (QList<uint>{id, recovery.answeredId, again}));
    }

    // A site that recovers before the service has answered its alarm: the
    // alarm is withdrawn as soon as its id is known.
    void recoveryBeforeTheAnswer()
    {
        DesktopNotifier notifier(client());
        // While holding, the service records calls but does not answer them, so the notifier has
        // sent an alarm without learning its id.
        m_service->setHold(true);
        notifier.notifyAlarm(QStringLiteral("k1"), QStringLiteral("首页"), QStringLiteral("故障"),
                             QStringLiteral("连接超时"));
        // Waits for the alarm to arrive before the recovery is sent, so that call 0 below is
        // surely the alarm.
        QTRY_COMPARE(m_service->calls().size(), 1);
        notifier.notifyRecovery(QStringLiteral("k1"), QStringLiteral("首页"));
        // The recovery is announced without waiting for the alarm's answer: both calls are in
        // while the hold is still on.
        QTRY_COMPARE(m_service->calls().size(), 2);
        m_service->release();
        m_service->setHold(false);
        // Only the alarm's id is closed, after the late answer made it known. The recovery was
        // answered by the same release and stays on screen.
        QTRY_COMPARE(m_service->closed(), QList<uint>{m_service->calls().at(0).answeredId});
        QCOMPARE(notifier.notificationId(QStringLiteral("k1")), 0u);
    }

    // Monitoring stopped: the alarms go (what they say is no longer
    // watched); a certificate's warning stays.
    void stopWithdrawsTheAlarms()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        DesktopNotifier notifier(client());
        // The integration works without a tray icon; passing null here leaves only the window and
        // the notifier joined.
        DesktopIntegration desktop(&form, &notifier, nullptr);
        notifier.notifyAlarm(QStringLiteral("k1"), QStringLiteral("首页"), QStringLiteral("故障"),
                             QStringLiteral("连接超时"));
        notifier.notifyAlarm(QStringLiteral("k2"), QStringLiteral("新闻"), QStringLiteral("故障"),
                             QStringLiteral("连接超时"));
        // Uses the same site key as the first alarm. The warning is kept under "certificate:k1",
        // apart from the alarm's "k1", so neither replaces the other and they can be withdrawn
        // separately.
        notifier.notifyCertificate(QStringLiteral("k1"), QStringLiteral("首页"), 13,
                                   QDateTime::currentDateTime().addDays(13));
        // Kept in a variable because the expected text further down is built from the same date.
        const QDateTime domainEnd = QDateTime::currentDateTime().addDays(20);
        notifier.notifyDomain(QStringLiteral("k2"), QStringLiteral("新闻"), 20, domainEnd);
        QTRY_VERIFY(notifier.notificationId(QStringLiteral("k2")) != 0);
        QTRY_VERIFY(notifier.notificationId(QStringLiteral("certificate:k1")) != 0);
        QTRY_VERIFY(notifier.notificationId(QStringLiteral("domain:k2")) != 0);
        // The domain warning was sent last of the four, and its answer has been seen, so the last
        // recorded call is this one.
        const FakeNotificationService::Call domain = m_service->calls().last();
        QCOMPARE(domain.summary, QStringLiteral("域名即将到期"));
        QCOMPARE(domain.body, QStringLiteral("新闻：域名还有 20 天到期（%1）")
                                  .arg(domainEnd.toString(QStringLiteral("yyyy-MM-dd"))));
        // The ids are noted before the stop, since withdrawing an alarm makes the notifier forget
        // its id.
        const QList<uint> alarms{notifier.notificationId(QStringLiteral("k1")),
                                 notifier.notificationId(QStringLiteral("k2"))};
        // The state change is emitted by hand, so the integration's reaction is tested without a
        // monitoring pass having to run and end.
        emit form.session()->stateChanged(MonitorState::Off);
        QTRY_COMPARE(m_service->closed().size(), 2);
        QList<uint> closed = m_service->closed();
        // The order in which the alarms are closed is not part of the rule, so the ids are sorted.
        // The expected list is ascending already, as k1 was shown before k2.
        std::sort(closed.begin(), closed.end());
        QCOMPARE(closed, alarms);
        QVERIFY(notifier.notificationId(QStringLiteral("certificate:k1")) != 0);
        QVERIFY(notifier.notificationId(QStringLiteral("domain:k2")) != 0);
    }

    // A run that ended without withdrawing (a crash, kill -9): the next one
    // withdraws what it left, if the service that showed it still runs;
    // another service's ids belong to other programs.
    void previousRunWithdrawn_data()
    {
        // Both rows leave the same record behind; they differ only in whether the service that
        // gave out the ids is still the one on the bus.
        QTest::addColumn<bool>("serviceRestarted");
        QTest::newRow("same service") << false;
        QTest::newRow("service started since") << true;
    }
    // Two notifiers on separate connections play the killed run and the next one. All that passes
    // between them is the record file, so both must be given the same path.
    void previousRunWithdrawn()
    {
        QFETCH(bool, serviceRestarted);
        QTemporaryDir folder;
        const QString record = folder.filePath(QStringLiteral("notifications.json"));
        QList<uint> left;
        {
            // Leaves the scope without withdrawAll(), which is what sets a crash apart from an
            // ordinary exit: the ids stay in the record and the notifications on screen.
            DesktopNotifier crashed(client());
            crashed.setRecordPath(record);
            crashed.notifyAlarm(QStringLiteral("k1"), QStringLiteral("首页"),
                                QStringLiteral("故障"), QStringLiteral("证书无效"));
            crashed.notifyCertificate(QStringLiteral("k2"), QStringLiteral("新闻"), 6,
                                      QDateTime::currentDateTime().addDays(6));
            // The certificate's warning was sent second. Its id is waited for because both ids are
            // read on the next line and have to be known to the notifier by then.
            QTRY_VERIFY(crashed.notificationId(QStringLiteral("certificate:k2")) != 0);
            left = {crashed.notificationId(QStringLiteral("k1")),
                    crashed.notificationId(QStringLiteral("certificate:k2"))};
        }
        // The record must outlive the notifier that wrote it; without it the next run would have
        // nothing to go by.
        QVERIFY(QFile::exists(record));
        if (serviceRestarted) {
            // The old service is destroyed first so that the name is free. The new one has a
            // different unique name on the bus, and that is how the record's ids can be told to be
            // foreign.
            m_service.reset();
            m_service = std::make_unique<FakeNotificationService>(m_bus->address());
            QVERIFY(m_service->isRegistered());
        }
        DesktopNotifier next(client());
        next.setRecordPath(record);
        // Connected before withdrawPrevious() starts. The signal marks the end of the work and
        // carries how many notifications were withdrawn.
        QSignalSpy done(&next, &DesktopNotifier::previousWithdrawn);
        next.withdrawPrevious();
        QVERIFY(done.wait(5000));
        QList<uint> closed = m_service->closed();
        std::sort(closed.begin(), closed.end());
        if (serviceRestarted) {
            // The end is still signalled when nothing matched, with a count of 0, and the
            // restarted service has not been asked to close anything.
            QCOMPARE(done.first().first().toInt(), 0);
            QVERIFY(closed.isEmpty());
        } else {
            QCOMPARE(done.first().first().toInt(), 2);
            // The notifier may report its count before the service has handled both closings, so
            // the service's list is waited for and then read afresh.
            QTRY_COMPARE(m_service->closed().size(), 2);
            closed = m_service->closed();
            std::sort(closed.begin(), closed.end());
            QCOMPARE(closed, left);
        }
        // Nothing of this run on screen: nothing kept.
        QTRY_VERIFY(!QFile::exists(record));
    }

    // The program itself, started after a run that was killed with its alarm
    // on screen: the window is up, and the alarm is withdrawn.
    void programStartWithdrawsWhatACrashLeft()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("sites"));
        // The program is started on this folder with --folder, so the record has to lie in it
        // before the start.
        QVERIFY(QDir().mkpath(folder));
        // The owner is the unique bus name of the running service. Written into the record, it
        // makes the program take the ids for ones this service gave out.
        const QString owner =
            client().interface()->serviceOwner(QString::fromLatin1(DesktopNotifier::kService));
        QVERIFY(!owner.isEmpty());
        QFile record(QDir(folder).filePath(QStringLiteral("notifications.json")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        // The test writes the record itself, in the form the notifier reads. The fake service
        // never showed 7 or 9, so a request to close them can only come from this file.
        record.write(QJsonDocument(QJsonObject{{QStringLiteral("service"), owner},
                                               {QStringLiteral("ids"), QJsonArray{7, 9}}})
                         .toJson());
        // Closing flushes the data, so the child process finds a complete record.
        record.close();
        QProcessEnvironment env = ProgramRun::environment(root.path());
        // Inserting replaces whatever value the environment had for this variable, so the child
        // talks to the private bus and not to the user's own session.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(ProgramRun::executable(), {QStringLiteral("--folder"), folder});
        QVERIFY(program.waitForStarted());
        // The limit is generous because a whole program has to start, reach the bus and read its
        // record before the first closing can arrive.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->closed().size(), 2, 30000);
        QList<uint> closed = m_service->closed();
        std::sort(closed.begin(), closed.end());
        QCOMPARE(closed, (QList<uint>{7, 9}));
        // The existence check looks at the disk each time, so this sees the program delete the
        // file once nothing is left to withdraw.
        QTRY_VERIFY_WITH_TIMEOUT(!record.exists(), 10000);
        program.terminate();
        // Waits for the process to end before the locals go: QProcess kills a child that is still
        // running when it is destroyed, and the folder in use is removed as well.
        QVERIFY(program.waitForFinished(30000));
    }

    void alarmText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("keyword missing") << "新闻中心"
                                         << "故障"
                                         << "关键词未找到"
                                         << "新闻中心：故障，关键词未找到";
        QTest::newRow("time-out") << "首页"
                                  << "超时"
                                  << "连接超时"
                                  << "首页：超时，连接超时";
        // With an empty reason the comma goes too: "首页", "超时" and "" give "首页：超时", not a text that
        // ends in a dangling "，".
        QTest::newRow("no reason") << "首页"
                                   << "超时"
                                   << ""
                                   << "首页：超时";
    }
    // The text is made by a static function, so these rows need neither a notifier nor an answer
    // from the service.
    void alarmText()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        QCOMPARE(DesktopNotifier::alarmText(name, status, reason), text);
    }

    // Each alarm's answer is waited for before the next is sent. That matters for the third one,
    // which can name the notification it replaces only if the first one's id is known.
    void notifiesAndReplacesPerSite()
    {
        DesktopNotifier notifier(client());
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);

        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("故障"), QStringLiteral("关键词未找到"));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 1);
        const FakeNotificationService::Call first = m_service->calls().at(0);
        QCOMPARE(first.body, QStringLiteral("新闻中心：故障，关键词未找到"));
        QCOMPARE(first.appName, QStringLiteral("Duvidar"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.example.Duvidar"));
        // The notifier keeps the id the service answered with; it does not choose one of its own.
        QCOMPARE(notifier.notificationId(QStringLiteral("a")), first.answeredId);

        // Another site: a notification of its own.
        notifier.notifyAlarm(QStringLiteral("b"), QStringLiteral("首页"), QStringLiteral("超时"),
                             QStringLiteral("连接超时"));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().at(1).replacesId, 0u);
        QVERIFY(m_service->calls().at(1).answeredId != first.answeredId);

        // The first site again: its notification is replaced, not piled up.
        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("超时"), QStringLiteral("连接被拒绝"));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 3);
        // Three calls but two notifications on screen: the third carries the id of the first,
        // found by the site key "a", and the alarm of "b" in between does not disturb it.
        QCOMPARE(m_service->calls().at(2).replacesId, first.answeredId);
        QCOMPARE(m_service->calls().at(2).body, QStringLiteral("新闻中心：超时，连接被拒绝"));
    }

    // Two sites that cannot be reached, one after the other: the second's
    // alarm is the streak all sites share. Its notification names the kind of
    // failure as the status cell does, and says why it rang at one failure.
    void sharedErrorStreakIsToldAsSuch()
    {
        TestFolder folder;
        // Nothing listens on this port of the local machine, so each fetch fails by refusal and
        // needs neither a network nor the time-out set below.
        const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(WireBytes::closedPort());
        // Two serialized sites are simply joined into one file. They become rows 1 and 2, as the
        // table is counted from 1.
        folder.writeWebIni(SiteFile::serialize({QStringLiteral("新闻中心"), closed, u"头条"_s}) +
                           SiteFile::serialize({QStringLiteral("首页"), closed, u"头条"_s}));
        MainWindow form(folder.path());
        MonitorSession* session = form.session();
        session->fetcher()->setRequestTimeoutMs(5000);
        DesktopNotifier notifier(client());
        DesktopIntegration desktop(&form, &notifier, nullptr);
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);

        // First failure overall: the row shows the kind of failure, but the shared streak stands
        // at one, so there is no note about several sites.
        MonitorWaits::check(session->check(), session->table()->at(1));
        QCOMPARE(cellText(*form.model(), 1, SiteTableModel::ColStatus), u"连接失败"_s);
        QVERIFY(!cellToolTip(*form.model(), 1, SiteTableModel::ColStatus).contains(u"多个网站"_s));
        MonitorWaits::check(session->check(), session->table()->at(2));
        // The second site has failed only once itself, yet it has an alarm: with the first site's
        // failure the shared streak is at two. The alarm is counted on the row that completed the
        // streak.
        QCOMPARE(session->table()->at(2)->counters.alarms, 1);
        QCOMPARE(cellText(*form.model(), 2, SiteTableModel::ColStatus), u"连接失败"_s);
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 1);
        const QString body = m_service->calls().first().body;
        // Compared only up to the opening bracket; what stands inside it is left out of the check.
        // The name, the kind of failure and the reason come before it.
        QVERIFY2(body.startsWith(u"首页：连接失败，无法连接到服务器（"_s), qPrintable(body));
        // (The folder has no 01.wav: a line on the silent alarm follows.)
        QVERIFY2(body.contains(u"）\n多个网站连续出错（可能是本机网络故障）\n"_s),
                 qPrintable(body));

        // The site's own second failure: its own alarm, without the note.
        MonitorWaits::check(session->check(), session->table()->at(2));
        // The note belongs to the outcome that rang through the shared streak, so the next outcome
        // of the same row replaces it.
        QVERIFY(!cellToolTip(*form.model(), 2, SiteTableModel::ColStatus).contains(u"多个网站"_s));
    }

    // Sending, arriving and being answered are three separate moments here: neither signal at
    // first, then only the service's, then the notifier's after the release.
    void serviceThatHoldsItsAnswerDoesNotBlock()
    {
        m_service->setHold(true);
        DesktopNotifier notifier(client());
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);
        QSignalSpy received(m_service.get(), &FakeNotificationService::received);
        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("故障"), QStringLiteral("关键词未找到"));
        // The call returned although the service has not even seen it yet.
        QCOMPARE(received.count(), 0);
        // No event loop has run since the alarm was sent, so a nonzero count would mean that the
        // notifier had waited for the answer inside the call.
        QCOMPARE(notified.count(), 0);
        QVERIFY(received.wait(10000));
        // Arrival is not enough: the notifier reports success only when the service has answered,
        // and the hold is still on.
        QCOMPARE(notified.count(), 0);
        m_service->release();
        QVERIFY(notified.wait(10000));
    }

    void noServiceOnTheBus()
    {
        // Takes away the service but leaves the bus running, so the connection is good and it is
        // the bus that has to report that nobody owns the name.
        m_service.reset();
        DesktopNotifier notifier(client());
        QSignalSpy failed(&notifier, &DesktopNotifier::notifyFailed);
        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("故障"), QStringLiteral("关键词未找到"));
        QCOMPARE(failed.count(), 0); // the answer comes later, from the bus
        QVERIFY(failed.wait(10000));
        // A failed alarm leaves no id, so a later alarm or recovery has nothing on screen to
        // replace or withdraw.
        QCOMPARE(notifier.notificationId(QStringLiteral("a")), 0u);
        m_service = std::make_unique<FakeNotificationService>(m_bus->address());
    }

    void sessionBusIsReachedAtTheFirstAlarm()
    {
        // Made without a connection: this notifier finds the bus through the session address that
        // initTestCase() put into the environment.
        DesktopNotifier notifier;
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);
        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("故障"), QString());
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 1);
        QCOMPARE(m_service->calls().at(0).body, QStringLiteral("新闻中心：故障"));
    }

    void noBusAtAll()
    {
        // Nothing is at this path, so the connection is not open from the start. No reply can come
        // from a bus that was not reached.
        DesktopNotifier notifier(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/duvidar-test-bus"), QStringLiteral("nobus")));
        QSignalSpy failed(&notifier, &DesktopNotifier::notifyFailed);
        notifier.notifyAlarm(QStringLiteral("a"), QStringLiteral("新闻中心"),
                             QStringLiteral("故障"), QStringLiteral("关键词未找到"));
        // Counted at once, without a wait: with no connection the failure is reported inside
        // notifyAlarm(), unlike the missing service, which the bus reports later.
        QCOMPARE(failed.count(), 1);
    }

    // The tray's count of rows at fault follows each row's outcome as it
    // changes, and rows that leave or come back, without a walk of the list.
    void faultCountFollowsTheRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("faulty");
        // The starting point of the rows below: fault, success and error make 2, because a row in
        // error counts as faulty just like one with a fault.
        QTest::newRow("as the outcomes were") << QString() << 2;
        QTest::newRow("a fault recovers") << QStringLiteral("recover") << 1;
        QTest::newRow("a faulty row removed") << QStringLiteral("remove") << 1;
        QTest::newRow("and put back") << QStringLiteral("restore") << 2;
        QTest::newRow("every row removed") << QStringLiteral("clear") << 0;
        // Row 2 is the only fine one, so its failure takes the count from 2 to 3.
        QTest::newRow("a fine row fails") << QStringLiteral("fail") << 3;
    }
    void faultCountFollowsTheRows()
    {
        QFETCH(QString, change);
        QFETCH(int, faulty);
        TestFolder folder;
        // The outcomes are put in by hand below, so nothing has to answer at these addresses.
        folder.writeWebIni(SiteFile::serialize(
            {QStringLiteral("一"), QStringLiteral("http://127.0.0.1:9/1"), QStringLiteral("a"),
             QStringLiteral("二"), QStringLiteral("http://127.0.0.1:9/2"), QStringLiteral("b"),
             QStringLiteral("三"), QStringLiteral("http://127.0.0.1:9/3"), QStringLiteral("c")}));
        MainWindow form(folder.path());
        SiteTable* table = form.session()->table();
        // Gives a row an outcome without a check. The row's present counters are handed back with
        // it, so only the kind of outcome differs.
        const auto set = [table](int number, CheckOutcome::Kind kind) {
            CheckOutcome outcome;
            outcome.kind = kind;
            table->applyOutcome(table->at(number), outcome, table->at(number)->counters);
        };
        TrayIcon tray;
        // Made before the outcomes are set, so its count must come from following the changes and
        // not from reading a finished table.
        DesktopIntegration desktop(&form, nullptr, &tray);
        set(1, CheckOutcome::Kind::Fault);
        set(2, CheckOutcome::Kind::Success);
        set(3, CheckOutcome::Kind::Error);
        if (change == QStringLiteral("recover")) {
            set(3, CheckOutcome::Kind::Success);
        } else if (change == QStringLiteral("remove") || change == QStringLiteral("restore")) {
            // Only row 3 is in error, so it alone leaves: the fault in row 1 remains and the count
            // is 1. Putting the removed row back brings its outcome with it, which makes 2 again.
            const auto removed = table->removeIf(
                [](const SiteRow& row) { return row.outcome.kind == CheckOutcome::Kind::Error; });
            if (change == QStringLiteral("restore"))
                table->restore(removed);
        } else if (change == QStringLiteral("clear")) {
            table->clear();
        } else if (change == QStringLiteral("fail")) {
            set(2, CheckOutcome::Kind::Fault);
        }
        // The integration's own count is right as soon as the table has changed, while the tray is
        // told later and is therefore waited for.
        QCOMPARE(desktop.faultCount(), faulty);
        QTRY_COMPARE(tray.faultCount(), faulty);
    }

    // The whole path: a site fails twice in a row, the alarm sounds (with no
    // sound file at all) and the desktop hears of it once per alarm.
    void alarmOfTheMainWindowBecomesANotification()
    {
        QStringList messages;
        MessageBox::setHandler([&](const QString& t) { messages << t; });
        HttpFixture http;
        HttpRoute page;
        // Serves both sites: the text holds "nothing", so the first site succeeds, but not "头条",
        // so the second fails for its missing keyword.
        page.body = QByteArrayLiteral("<html>nothing here</html>");
        http.setRoute(QStringLiteral("/news"), page);
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("首页"), http.url(QStringLiteral("/news")),
                                 QStringLiteral("nothing"), QStringLiteral("新闻中心"),
                                 http.url(QStringLiteral("/news")), QStringLiteral("头条")}));
        MainWindow form(folder.path());
        // Gives the alarm a sound to play. Without one the notification would end with a line on
        // the silent alarm, and the exact comparison of its body below would fail.
        form.session()->setAlarmSound(QStringLiteral(DUVIDAR_ALARM_WAV));
        form.session()->fetcher()->setRequestTimeoutMs(5000);
        DesktopNotifier notifier(client());
        TrayIcon tray;
        DesktopIntegration desktop(&form, &notifier, &tray);
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);

        MonitorWaits::check(form.session()->check(), form.session()->table()->at(2));
        QCOMPARE(desktop.faultCount(), 1);
        QTRY_COMPARE(tray.faultCount(), 1);
        QCOMPARE(notified.count(), 0); // a first failure is no alarm
        // The good site is checked between the two failures of the other. The fault count stays 1,
        // as a success in one row does not hide the fault in another.
        MonitorWaits::check(form.session()->check(), form.session()->table()->at(1));
        QTRY_COMPARE(tray.faultCount(), 1);

        // Second failure in a row for this site. The other site's success in between has not
        // broken its streak, so this one raises the alarm.
        MonitorWaits::check(form.session()->check(), form.session()->table()->at(2));
        QCOMPARE(cellText(*form.model(), 2, SiteTableModel::ColAlarms), QStringLiteral("1"));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 1);
        QCOMPARE(m_service->calls().at(0).body, QStringLiteral("新闻中心：故障，关键词未找到"));

        // A third failure alarms again, so the desktop hears of it again, but in place of the
        // earlier notification.
        MonitorWaits::check(form.session()->check(), form.session()->table()->at(2));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 2);
        QCOMPARE(m_service->calls().at(1).replacesId, m_service->calls().at(0).answeredId);
        QVERIFY(messages.isEmpty());
    }

    // A certificate near its end is told once per mark, on the desktop and
    // by the events the alert channels follow; the next pass tells nothing.
    void certificateRunningOut_data()
    {
        QTest::addColumn<int>("days"); // the server certificate's days, made now
        QTest::addColumn<int>("mark");
        // Made a moment ago: as many days left as it was made for, counted
        // on the calendar, and the nearest mark at or above that.
        QTest::newRow("29 days: the 30-day mark") << 29 << 30;
        // Both the 30-day and the 14-day mark lie above 13; the nearest one, 14, is told, and the
        // wider one is not told besides.
        QTest::newRow("13 days: the 14-day mark") << 13 << 14;
        QTest::newRow("5 days: the 7-day mark") << 5 << 7;
        QTest::newRow("2 days: the 3-day mark") << 2 << 3;
        QTest::newRow("1 day: the 1-day mark") << 1 << 1;
        // 90 days lie above the widest mark in these rows. A mark of 0 stands for no warning, and
        // the test then returns early.
        QTest::newRow("90 days: none") << 90 << 0;
    }
    // Follows one warning from a real HTTPS fetch to the event, the notification and the tool tip,
    // then starts a second session on the same folder to see that the mark was remembered.
    void certificateRunningOut()
    {
        QFETCH(int, days);
        QFETCH(int, mark);
        QTemporaryDir authority;
        QVERIFY(authority.isValid());
        QVERIFY(TestAuthority::make(authority.path()));
        QVERIFY(TestAuthority::makeServer(authority.path(), QStringLiteral("soon"), days));
        HttpFixture https(authority.filePath(QStringLiteral("soon.pem")),
                          authority.filePath(QStringLiteral("soon.key")));
        HttpRoute page;
        page.body = QByteArrayLiteral("<html>头条</html>");
        https.setRoute(QStringLiteral("/news"), page);
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("新闻中心"), https.url(QStringLiteral("/news")),
                                 QStringLiteral("头条")}));
        MainWindow form(folder.path());
        MonitorSession* session = form.session();
        session->fetcher()->setRequestTimeoutMs(5000);
        // The server's certificate comes from the authority just made. The fetcher must know that
        // authority, or the handshake would fail and the row would show an error in place of a
        // success.
        session->fetcher()->setCaFile(authority.filePath(QStringLiteral("ca.pem")));
        DesktopNotifier notifier(client());
        DesktopIntegration desktop(&form, &notifier, nullptr);
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);
        QSignalSpy warned(session->events(), &SiteEvents::certificateExpiring);

        const SiteRowRef row = session->table()->at(1);
        // The event names its site by id, so the row needs a real one before the first check.
        QVERIFY(row->id != kNoSite);
        // Three passes over the same certificate must give one warning, so the mark has to be
        // remembered between passes within the run.
        for (int pass = 0; pass < 3; ++pass) {
            MonitorWaits::check(session->check(), row);
            QCOMPARE(row->outcome.kind, CheckOutcome::Kind::Success);
        }
        // A certificate that is running out is no failure: the checks succeeded and the row's
        // alarm count stays at 0.
        QCOMPARE(session->table()->at(1)->counters.alarms, 0);
        if (mark == 0) {
            QCOMPARE(warned.count(), 0);
            QCOMPARE(m_service->calls().size(), 0);
            return;
        }
        QCOMPARE(warned.count(), 1);
        const auto warning = warned.first().first().value<CertificateExpiring>();
        QCOMPARE(warning.site, row->id);
        QCOMPARE(warning.mark, mark);
        QCOMPARE(warning.daysLeft, qint64(days));
        // The date in the event is the one read from the certificate during the fetch, not one
        // reckoned back from the days left.
        QCOMPARE(warning.notAfter, row->lastFetch->certificateExpiry);
        // The service may have answered during a later pass's fetch.
        QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, 10000);
        QCOMPARE(m_service->calls().size(), 1);
        const FakeNotificationService::Call call = m_service->calls().first();
        QCOMPARE(call.summary, QStringLiteral("证书即将到期"));
        // The time of expiry is turned into local time before it is shown, so the expected text
        // makes the same conversion.
        QCOMPARE(call.body, QStringLiteral("新闻中心：证书还有 %1 天到期（到期时间 %2）")
                                .arg(days)
                                .arg(warning.notAfter.toLocalTime().toString(
                                    QStringLiteral("yyyy-MM-dd HH:mm"))));
        QVERIFY(cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                    .endsWith(QStringLiteral("证书还有 %1 天到期").arg(days)));

        // The next run on the folder knows the mark was told.
        session->check()->waitForWrites();
        // A second session on the same folder plays the next program run. The first one's writes
        // were waited out just before, so the mark that was told can be read from disk.
        MonitorSession restarted(folder.path());
        // There is no main window around this session, so the test loads the site list itself;
        // until then the table has no row to check.
        restarted.sites()->load();
        restarted.fetcher()->setRequestTimeoutMs(5000);
        restarted.fetcher()->setCaFile(authority.filePath(QStringLiteral("ca.pem")));
        QSignalSpy warnedAgain(restarted.events(), &SiteEvents::certificateExpiring);
        const SiteRowRef again = restarted.table()->at(1);
        QVERIFY(again);
        // The id survives the restart, so what was remembered about a site can be matched to the
        // same site.
        QCOMPARE(again->id, row->id);
        MonitorWaits::check(restarted.check(), again);
        QCOMPARE(again->outcome.kind, CheckOutcome::Kind::Success);
        // The certificate still lies within its mark, so this silence can only come from the
        // record of the first run.
        QCOMPARE(warnedAgain.count(), 0);
    }

    // An alarm that could not be heard still counts; the status bar, the tray's tip and the
    // site's notification say why. The next alarm that is heard clears the tray's line.
    void soundFailureIsTold()
    {
        QStringList messages;
        // The handler that was in place is kept, and is put back before the end because this one
        // refers to a local list.
        const MessageBox::Handler previous =
            MessageBox::setHandler([&messages](const QString& text) { messages << text; });
        HttpFixture http;
        HttpRoute page;
        page.body = QByteArrayLiteral("<html>nothing here</html>");
        http.setRoute(QStringLiteral("/news"), page);
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("新闻中心"), http.url(QStringLiteral("/news")),
                                 QStringLiteral("头条")}));
        MainWindow form(folder.path());
        form.session()->setAlarmSound(QStringLiteral(DUVIDAR_ALARM_WAV));
        form.session()->fetcher()->setRequestTimeoutMs(5000);
        DesktopNotifier notifier(client());
        TrayIcon tray;
        DesktopIntegration desktop(&form, &notifier, &tray);
        QSignalSpy notified(&notifier, &DesktopNotifier::notified);
        const SiteRowRef row = form.session()->table()->at(1);
        // A known id is given to the row so that the events made by hand below can name it.
        form.session()->table()->setId(row, 7);

        MonitorWaits::check(form.session()->check(), row);
        // Two failures in a row bring about a real alarm, heard on the disk driver. It supplies
        // the first notification, which the silent alarm must then replace.
        MonitorWaits::check(form.session()->check(), row);
        QCOMPARE(cellText(*form.model(), 1, SiteTableModel::ColAlarms), QStringLiteral("1"));
        QVERIFY(notified.wait(10000));

        // Finding no sound device cannot be arranged through the disk driver, so the event is
        // built by hand and sent out through the session's own events.
        AlarmRaised silent;
        silent.site = 7;
        silent.at = QDateTime::currentDateTime();
        silent.sounded = false;
        silent.soundError = QStringLiteral("没有可用的声音设备（Audio device not found）");
        emit form.session()->events()->alarmRaised(silent);
        const QString told =
            QStringLiteral("无法播放报警声音：没有可用的声音设备（Audio device not found）");
        QCOMPARE(form.statusText(), told);
        // The tray adds the reason as the last line of its tip, below the usual text about
        // monitoring and faults.
        QVERIFY2(tray.toolTip().endsWith(QStringLiteral("\n") + told), qPrintable(tray.toolTip()));
        QVERIFY(notified.wait(10000));
        QCOMPARE(m_service->calls().size(), 2);
        const FakeNotificationService::Call& call = m_service->calls().at(1);
        QVERIFY2(call.body.startsWith(QStringLiteral("新闻中心：故障，关键词未找到")),
                 qPrintable(call.body));
        // The start and the end are checked apart: the ordinary alarm text comes first, taken from
        // the row's last outcome, and the reason for the silence closes the body.
        QVERIFY2(call.body.endsWith(told), qPrintable(call.body));
        QCOMPARE(call.replacesId, m_service->calls().at(0).answeredId);
        // Still 1: the event only tells of an alarm. Counting belongs to the check, and none has
        // run since.
        QCOMPARE(cellText(*form.model(), 1, SiteTableModel::ColAlarms), QStringLiteral("1"));

        // The same site and time, but heard and without an error text, so the sound is all that
        // differs from the silent alarm.
        AlarmRaised heard = silent;
        heard.sounded = true;
        heard.soundError.clear();
        emit form.session()->events()->alarmRaised(heard);
        // Read right after the event, without a wait: the tray's line is removed while the event
        // is being handled.
        QVERIFY(!tray.toolTip().contains(QStringLiteral("无法播放")));
        QCOMPARE(m_service->calls().size(), 2);
        MessageBox::setHandler(previous);
        QVERIFY(messages.isEmpty());
    }

    void trayToolTip_data()
    {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<int>("faults");
        QTest::addColumn<QString>("toolTip");
        // No faults at all has wording of its own, "没有站点故障"; a number is shown only from 1 on.
        QTest::newRow("idle") << false << 0 << "Duvidar：未在监控，没有站点故障";
        QTest::newRow("monitoring, all well") << true << 0 << "Duvidar：正在监控，没有站点故障";
        QTest::newRow("monitoring, faults") << true << 3 << "Duvidar：正在监控，3 个站点故障";
        // Monitoring and faults are independent of each other: a stopped program still tells of
        // the faults it last found.
        QTest::newRow("stopped with faults") << false << 1 << "Duvidar：未在监控，1 个站点故障";
    }
    // The tray icon stands alone here. The state is set on it directly, and the tip must be up to
    // date at once.
    void trayToolTip()
    {
        QFETCH(bool, monitoring);
        QFETCH(int, faults);
        QFETCH(QString, toolTip);
        TrayIcon tray;
        tray.setMonitoring(monitoring);
        tray.setFaultCount(faults);
        QCOMPARE(tray.toolTip(), toolTip);
    }

    void trayFollowsTheStartStopCommand()
    {
        // Swallows messages, since a real box would wait for a user who is not there.
        MessageBox::setHandler([](const QString&) {});
        HttpFixture http;
        HttpRoute page;
        page.body = QByteArrayLiteral("<html>ok</html>");
        http.setRoute(QStringLiteral("/"), page);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(
            {QStringLiteral("首页"), http.url(QStringLiteral("/")), QStringLiteral("ok")}));
        MainWindow form(folder.path());
        // Shortens the pause between checks so that the first pass ends quickly.
        form.session()->cycle()->setPacingMs(1);
        setTicked(*form.model(), 1, true);
        TrayIcon tray;
        DesktopIntegration desktop(&form, nullptr, &tray);
        QVERIFY(!tray.monitoring());
        QSignalSpy changed(&tray, &TrayIcon::stateChanged);

        form.toolbarClicked(QStringLiteral("ks")); // runs the first pass, then monitors
        QVERIFY(MonitorWaits::started(form.session()));
        QCOMPARE(form.session()->isMonitoring(), 1);
        // The tray may have followed already while the start was being waited for. Only a new
        // signal ends the spy's wait, so waiting without this test could run into the time-out.
        if (!tray.monitoring())
            QVERIFY(changed.wait(10000));
        QVERIFY(tray.monitoring());
        // The page holds the keyword "ok", so monitoring is on without a fault.
        QCOMPARE(tray.faultCount(), 0);

        // The same toolbar command stops when monitoring is running. The session has stopped by
        // the time the call returns, while the tray may follow later.
        form.toolbarClicked(QStringLiteral("ks"));
        QCOMPARE(form.session()->isMonitoring(), 0);
        if (tray.monitoring())
            QVERIFY(changed.wait(10000));
        QVERIFY(!tray.monitoring());
    }

    void trayClickRaisesTheWindow()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        TrayIcon tray;
        DesktopIntegration desktop(&form, nullptr, &tray);
        // Starts from a minimized window, so the click must restore it as well as show it; being
        // visible alone would not prove that.
        form.showMinimized();
        tray.activate();
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
    }
};

// Supplies main() with an application object, which the windows and the tray need. The generated
// moc code is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(tst_Notifier)
#include "tst_notifier.moc"
