// "确认报警" from the three places it is offered (the row menu, the tray's
// menu and the desktop notification's action, on a private session bus with
// a notification service of the test's own), and "全部静音 N 分钟" from the two
// menus, on the offscreen main window checking a loopback site. Alarms sound
// through SDL's disk driver.
#include "AlarmQuietUi.h"
#include "AlertHistory.h"
#include "AlertService.h"
#include "DesktopIntegration.h"
#include "DesktopNotifier.h"
#include "FakeNotificationService.h"
#include "MainStatusBar.h"
#include "MainWindow.h"
#include "ModelCells.h"
#include "PrivateBus.h"
#include "SiteTableModel.h"
#include "TrayIcon.h"
#include "alerts/AlarmQuiet.h"
#include "alerts/AlertCenter.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "history/HistoryStore.h"
#include "history/SqliteConnection.h"
#include "history/SqliteStatement.h"
#include "monitor/AlarmPlayer.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

namespace {
// How the end of a mute is told: its time, with its day when that is not
// today's (a mute begun at half past eleven at night ends tomorrow).
QString untilShown(const QDateTime& until, const QDateTime& now)
{
    return until.date() == now.date() ? until.toString(u"HH:mm"_s)
                                      : until.toString(u"MM-dd HH:mm"_s);
}
} // namespace

class tst_Acknowledge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotificationService> m_service;
    QTemporaryDir m_sound;
    int m_connections = 0;

    // One window with its desktop, over one loopback site.
    struct World
    {
        TestFolder folder;
        HttpFixture http;
        std::unique_ptr<MainWindow> form;
        std::unique_ptr<DesktopNotifier> notifier;
        std::unique_ptr<TrayIcon> tray;
        std::unique_ptr<DesktopIntegration> desktop;
        SiteRowRef row;
        QList<AlarmRaised> alarms;
        QDateTime now = QDateTime::currentDateTime();

        void serve(int status)
        {
            HttpRoute route;
            route.status = status;
            route.body = "<p>k</p>";
            http.setRoute(u"/a"_s, route);
        }
        void check() { MonitorWaits::check(form->session()->check(), row); }
        AlarmQuiet* quiet() const { return form->quietUi()->quiet(); }
    };

    std::unique_ptr<World> makeWorld()
    {
        auto w = std::make_unique<World>();
        w->folder.installAlarm();
        w->form = std::make_unique<MainWindow>(w->folder.path());
        MonitorSession* session = w->form->session();
        session->setAlarmSound(w->folder.alarmWav());
        session->fetcher()->setRequestTimeoutMs(5000);
        // The policy's clock is the test's; the checks keep the real one.
        w->form->alerts()->center()->setClock([world = w.get()] { return world->now; });
        w->notifier = std::make_unique<DesktopNotifier>(client());
        w->tray = std::make_unique<TrayIcon>();
        w->desktop =
            std::make_unique<DesktopIntegration>(w->form.get(), w->notifier.get(), w->tray.get());
        w->serve(200);
        if (!session->sites()->addSite(u"县政府网"_s, w->http.url(u"/a"_s), u"k"_s).ok())
            qFatal("site not added");
        w->row = session->table()->at(1);
        connect(session->events(), &SiteEvents::alarmRaised, session,
                [world = w.get()](const AlarmRaised& alarm) { world->alarms.append(alarm); });
        w->form->show();
        return w;
    }

    QDBusConnection client()
    {
        return QDBusConnection::connectToBus(m_bus->address(),
                                             QStringLiteral("client%1").arg(++m_connections));
    }

    // Two failures in a row: the site's alarm rings and is on the screen.
    uint ring(World& w)
    {
        w.serve(500);
        w.check();
        w.check();
        if (w.alarms.size() != 1 || !w.alarms.last().sounded)
            return 0;
        if (!QTest::qWaitFor([&] { return w.notifier->notificationId(key(w)) != 0; }, 10000))
            return 0;
        return w.notifier->notificationId(key(w));
    }
    static QString key(const World& w) { return QString::number(w.row->id); }

    // The row's context menu opened on the site, as the operator opens it.
    static QMenu* openRowMenu(World& w)
    {
        QTreeView* view = w.form->listView();
        const QRect rect = view->visualRect(view->model()->index(0, M::ColName));
        emit view->customContextMenuRequested(rect.center());
        return w.form->rowMenu();
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        QVERIFY(m_sound.isValid());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_sound.filePath(u"sdl.raw"_s)));
    }
    void init()
    {
        m_service = std::make_unique<FakeNotificationService>(m_bus->address());
        QVERIFY(m_service->isRegistered());
    }
    void cleanup() { m_service.reset(); }
    void cleanupTestCase() { m_bus.reset(); }

    void acknowledgeFromEachPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("row menu") << u"row"_s;
        QTest::newRow("tray menu") << u"tray"_s;
        QTest::newRow("notification") << u"notification"_s;
    }

    // Acknowledged from any place, the site's alarm stops, leaves the
    // screen, rings silently from then on, its row says by whom and since
    // when, the history keeps it; the recovery ends it.
    void acknowledgeFromEachPlace()
    {
        QFETCH(QString, place);
        auto w = makeWorld();
        HistoryStore history;
        history.open(w->folder.path());
        QSignalSpy historyReady(&history, &HistoryStore::statusChanged);
        QVERIFY(historyReady.wait(10000));
        AlertHistory::follow(w->form->alerts()->center(), &history);
        const M* model = w->form->model();

        const uint id = ring(*w);
        QVERIFY(id != 0);
        const FakeNotificationService::Call shown = m_service->calls().last();
        QVERIFY(shown.actions.contains(u"acknowledge"_s));
        QVERIFY(shown.actions.contains(u"确认报警"_s));
        QVERIFY(w->form->session()->player()->isPlaying());
        QCOMPARE(cellInk(*model, 1, M::ColAlarms), CellInk::Red);

        if (place == u"row"_s) {
            QMenu* menu = openRowMenu(*w);
            QAction* action = w->form->rowAction(u"acknowledgeRow"_s);
            QVERIFY(action && menu->actions().contains(action));
            QCOMPARE(action->text(), u"确认报警"_s);
            QVERIFY(action->isEnabled());
            action->trigger();
            menu->hide();
        } else if (place == u"tray"_s) {
            QMenu* menu = w->tray->menu();
            emit menu->aboutToShow();
            QAction* action = menu->findChild<QAction*>(u"trayAcknowledge"_s);
            QVERIFY(action);
            QCOMPARE(action->text(), u"确认报警"_s);
            QVERIFY(action->isEnabled());
            action->trigger();
        } else {
            m_service->invokeAction(id, u"acknowledge"_s);
        }
        QTRY_VERIFY(w->quiet()->isAcknowledged(w->row->id));
        const QString user = AlarmQuiet::localUser();
        QCOMPARE(w->quiet()->acknowledgement(w->row->id).by, user);
        QVERIFY(!w->form->session()->player()->isPlaying());
        QVERIFY2(w->form->statusText().contains(u"已确认“县政府网”的报警"_s),
                 qPrintable(w->form->statusText()));
        // The row's mark: the count in the list's own colour, who and since when in the tips.
        QCOMPARE(cellInk(*model, 1, M::ColAlarms), CellInk::Default);
        const QString mark = u"已确认报警：%1，%2 起"_s.arg(user, w->now.toString(u"HH:mm"_s));
        QVERIFY2(cellToolTip(*model, 1, M::ColStatus).contains(mark),
                 qPrintable(cellToolTip(*model, 1, M::ColStatus)));
        QVERIFY(cellToolTip(*model, 1, M::ColAlarms).contains(mark));
        QTRY_VERIFY(m_service->closed().contains(id));
        // Nothing more to acknowledge, anywhere.
        openRowMenu(*w);
        QVERIFY(!w->form->rowAction(u"acknowledgeRow"_s)->isEnabled());
        w->form->rowMenu()->hide();
        emit w->tray->menu()->aboutToShow();
        QVERIFY(!w->tray->menu()->findChild<QAction*>(u"trayAcknowledge"_s)->isEnabled());

        // Still failing: counted, not heard, not put on the screen again.
        const qsizetype calls = m_service->calls().size();
        const int alarmsBefore = w->row->counters.alarms;
        w->check();
        QCOMPARE(w->alarms.size(), 2);
        QVERIFY(w->alarms.last().quieted);
        QVERIFY(!w->alarms.last().sounded);
        QCOMPARE(w->row->counters.alarms, alarmsBefore + 1);
        QVERIFY(!w->form->session()->player()->isPlaying());
        QTest::qWait(100);
        QCOMPARE(m_service->calls().size(), calls);

        // Who and when, in the history.
        history.flush();
        {
            SqliteConnection db;
            QVERIFY(db.open(history.path(), true));
            SqliteStatement row(db, "SELECT site, at, user FROM acknowledgements");
            QCOMPARE(row.step(), SqliteStatement::Row);
            QCOMPARE(row.integer(0), qint64(w->row->id));
            QCOMPARE(row.integer(1), w->now.toMSecsSinceEpoch());
            QCOMPARE(row.text(2), user);
            QCOMPARE(row.step(), SqliteStatement::Done);
        }
        history.close();

        // Up again: the acknowledgement is over, the next outage rings.
        w->serve(200);
        w->check();
        QVERIFY(!w->quiet()->isAcknowledged(w->row->id));
        QCOMPARE(cellInk(*model, 1, M::ColAlarms), CellInk::Red);
        QVERIFY(!cellToolTip(*model, 1, M::ColStatus).contains(u"已确认报警"_s));
        w->serve(500);
        w->check();
        w->check();
        QCOMPARE(w->alarms.size(), 3);
        QVERIFY(w->alarms.last().sounded);
    }

    void muteFromEachMenu_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("alertsToo");
        QTest::newRow("row menu") << u"row"_s << false;
        QTest::newRow("row menu, alerts paused") << u"row"_s << true;
        QTest::newRow("tray menu") << u"tray"_s << false;
        QTest::newRow("tray menu, alerts paused") << u"tray"_s << true;
    }

    // "全部静音 30 分钟": every alarm silent, still on the screen; the status
    // bar says until when and whether the alerts wait; it ends by itself,
    // and "取消静音" ends it at once.
    void muteFromEachMenu()
    {
        QFETCH(QString, place);
        QFETCH(bool, alertsToo);
        auto w = makeWorld();
        const QString idle = w->form->noticeText();
        QMenu* menu = nullptr;
        if (place == u"row"_s) {
            openRowMenu(*w);
            const QList<QAction*> items = w->form->rowMenu()->actions();
            for (QAction* item : items)
                if (item->menu() && item->text() == u"全部静音"_s)
                    menu = item->menu();
        } else {
            menu = w->tray->menu()->findChild<QMenu*>(u"trayMute"_s);
        }
        QVERIFY(menu);
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                texts << item->text();
        QCOMPARE(texts,
                 (QStringList{u"全部静音 15 分钟"_s, u"全部静音 30 分钟"_s, u"全部静音 60 分钟"_s,
                              u"全部静音 120 分钟"_s, u"取消静音"_s, u"静音时也暂停报警消息"_s}));
        QVERIFY(!menu->findChild<QAction*>(u"unmute"_s)->isEnabled());
        menu->findChild<QAction*>(u"muteAlertsToo"_s)->setChecked(alertsToo);
        menu->findChild<QAction*>(u"mute30"_s)->trigger();
        if (place == u"row"_s)
            w->form->rowMenu()->hide();

        const AlarmQuiet::Mute mute = w->quiet()->muteAt(w->now);
        QCOMPARE(mute.until, w->now.addSecs(30 * 60));
        QCOMPARE(mute.alertsToo, alertsToo);
        QCOMPARE(
            w->form->noticeText(),
            u"全部静音至 %1（%2）"_s.arg(untilShown(w->now.addSecs(30 * 60), w->now),
                                         alertsToo ? u"报警消息也暂停"_s : u"报警消息照常发送"_s));
        QVERIFY2(w->tray->toolTip().endsWith(u'\n' + w->form->noticeText()),
                 qPrintable(w->tray->toolTip()));
        // Silent, but on the screen: the mute is the sound's.
        w->serve(500);
        w->check();
        w->check();
        QCOMPARE(w->alarms.size(), 1);
        QVERIFY(w->alarms.last().quieted);
        QVERIFY(!w->form->session()->player()->isPlaying());
        QTRY_VERIFY(w->notifier->notificationId(key(*w)) != 0);

        // It ends by itself.
        w->now = w->now.addSecs(31 * 60);
        w->form->alerts()->center()->tick();
        QCOMPARE(w->form->noticeText(), idle);
        QVERIFY(!w->tray->toolTip().contains(u"静音"_s));
        w->check();
        QVERIFY(w->alarms.last().sounded);

        // "取消静音" ends one at once.
        emit menu->aboutToShow();
        menu->findChild<QAction*>(u"mute15"_s)->trigger();
        QVERIFY(w->quiet()->isMuted(w->now));
        emit menu->aboutToShow();
        QVERIFY(menu->findChild<QAction*>(u"unmute"_s)->isEnabled());
        menu->findChild<QAction*>(u"unmute"_s)->trigger();
        QVERIFY(!w->quiet()->isMuted(w->now));
        QCOMPARE(w->form->noticeText(), idle);
        w->check();
        QVERIFY(w->alarms.last().sounded);
    }
};

QTEST_MAIN(tst_Acknowledge)
#include "tst_acknowledge.moc"
