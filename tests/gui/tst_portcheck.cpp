#include "MainWindow.h"
#include "MainWindowTest.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/CheckKind.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

namespace {

// A loopback server that greets each connection with `banner` after
// `delayMs` (nothing when empty), then keeps the connection open.
class Greeter : public QObject
{
public:
    Greeter(QByteArray banner, int delayMs) : m_banner(std::move(banner)), m_delayMs(delayMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                if (m_banner.isEmpty())
                    continue;
                QTimer::singleShot(m_delayMs, s, [s, banner = m_banner] { s->write(banner); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void close() { m_server.close(); }

private:
    QTcpServer m_server;
    QByteArray m_banner;
    int m_delayMs = 0;
};

} // namespace

// A tcp:// site in the main window: checked as a port, shown as any site.
class TestPortCheck : public MainWindowTest
{
    Q_OBJECT

    void open(const QString& url, const QString& keyword)
    {
        m_folder->writeWebIni(SiteFile::serialize({u"端口"_s, url, keyword}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        // Time-outs in tests are short; the program's are the site's own.
        w()->fetcher()->setRequestTimeoutMs(400);
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void shownAsAnySite_data()
    {
        QTest::addColumn<QByteArray>("banner"); // empty: the server says nothing
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tip"); // the start of the status cell's tip
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("failed");

        QTest::newRow("banner") << "SSH-2.0-OpenSSH_9.2\r\n"_ba << 0 << true << u"SSH-2.0"_s
                                << u"正常"_s << u"端口已连通，收到的内容中有关键词"_s << 1 << 0;
        QTest::newRow("no keyword: the connection is the check")
            << QByteArray() << 0 << true << QString() << u"正常"_s << u"端口已连通"_s << 1 << 0;
        QTest::newRow("slow banner within the time-out")
            << "+PONG\r\n"_ba << 150 << true << u"+PONG"_s << u"正常"_s
            << u"端口已连通，收到的内容中有关键词"_s << 1 << 0;
        QTest::newRow("banner without the keyword")
            << "220 mail ESMTP\r\n"_ba << 0 << true << u"SSH-2.0"_s << u"故障"_s
            << u"收到的内容中没有关键词（收到：220 mail ESMTP…）"_s << 0 << 1;
        QTest::newRow("silent") << QByteArray() << 0 << true << u"220"_s << u"超时"_s
                                << u"没有收到服务器发来的内容"_s << 0 << 1;
        QTest::newRow("refused") << QByteArray() << 0 << false << u"220"_s << u"连接失败"_s
                                 << u"拒绝连接"_s << 0 << 1;
    }

    // The row's status, tip and counters, and the check event every other
    // listener (history, alerts, metrics) reads.
    void shownAsAnySite()
    {
        QFETCH(QByteArray, banner);
        QFETCH(int, delayMs);
        QFETCH(bool, listening);
        QFETCH(QString, keyword);
        QFETCH(QString, status);
        QFETCH(QString, tip);
        QFETCH(int, normal);
        QFETCH(int, failed);

        Greeter server(banner, delayMs);
        const quint16 port = server.port();
        if (!listening)
            server.close();
        const QString url = u"tcp://127.0.0.1:%1"_s.arg(port);
        open(url, keyword);
        QSignalSpy finished(w()->events(), &SiteEvents::checkFinished);
        const std::unique_ptr<CheckJob> job(
            w()->check()->start(w()->table()->at(1), false, nullptr));
        QVERIFY(job);
        QTRY_COMPARE(finished.count(), 1);

        QCOMPARE(cell(1, M::ColUrl), url); // as typed, never made a web address
        QCOMPARE(cell(1, M::ColStatus), status);
        const QString shownTip = cellToolTip(*model(), 1, M::ColStatus);
        QVERIFY2(shownTip.startsWith(tip), qPrintable(shownTip));
        QCOMPARE(cell(1, M::ColNormal), QString::number(normal));
        QCOMPARE(cell(1, M::ColErrors), QString::number(failed));
        QCOMPARE(finished.count(), 1);
        const auto event = finished.first().first().value<CheckFinished>();
        QCOMPARE(event.site, w()->table()->at(1)->id);
        QCOMPARE(event.kind == CheckOutcome::Kind::Success, normal == 1);
        QCOMPARE(event.httpStatus, 0L);
        QCOMPARE(event.bytes, qint64(keyword.isEmpty() ? 0 : banner.size()));
        QCOMPARE(folderWebIni(), SiteFile::serialize({u"端口"_s, url, keyword}));
    }

    // A port has no page to compare: its tamper check is refused with the
    // reason, from the toolbar and from the row menu alike, and a page's
    // site ticked beside it is switched on all the same.
    void tamperSwitchRefused()
    {
        Greeter server("220 ready\r\n", 0);
        HttpRoute page;
        page.body = "<p>ok</p>";
        m_http->setRoute(u"/p"_s, page);
        m_folder->writeWebIni(
            SiteFile::serialize({u"端口"_s, u"tcp://127.0.0.1:%1"_s.arg(server.port()), u"220"_s,
                                 u"网页"_s, m_http->url(u"/p"_s), u"ok"_s}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        w()->fetcher()->setRequestTimeoutMs(2000);
        w()->cycle()->setPacingMs(0);
        setTicked(*model(), 1, true);
        setTicked(*model(), 2, true);
        m_form->buttonByKey(u"ks"_s)->trigger(); // 开始监测
        QTRY_VERIFY(w()->isMonitoring());
        QCOMPARE(w()->tamper()->tamperCommand(), TamperSwitch::Command::PortRefused);
        QCOMPARE(w()->table()->at(1)->tamper, TamperState::Off);
        QVERIFY(w()->table()->at(2)->tamper != TamperState::Off);
        QCOMPARE(w()->tamper()->tamperRow(w()->table()->at(1)), TamperSwitch::Command::PortRefused);
        QCOMPARE(w()->table()->at(1)->tamper, TamperState::Off);

        QTRY_VERIFY(!w()->tamperBusy()); // the page's snapshot taken
        m_messages.clear();
        m_form->buttonByKey(u"gm"_s)
            ->trigger(); // 挂马检测: the page's goes off, the port's is refused
        QCOMPARE(m_messages, QStringList{u"端口检查不能开启挂马检测"_s});
        QCOMPARE(w()->table()->at(1)->tamper, TamperState::Off);
    }

    void typedAsIs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("IPv4 with a keyword") << u"tcp://127.0.0.1:22"_s << u"SSH-2.0"_s;
        QTest::newRow("IPv6 without a keyword") << u"tcp://[::1]:6379"_s << QString();
        QTest::newRow("a name, in capitals") << u"TCP://Mail.Example.COM:25"_s << u"220"_s;
    }

    // The add and edit windows keep a port check's address as typed, never
    // made a web address, and the add window takes it without a keyword.
    void typedAsIs()
    {
        QFETCH(QString, url);
        QFETCH(QString, keyword);
        m_folder->writeWebIni(SiteFile::serialize({u"旧"_s, u"http://127.0.0.1/"_s, u"ok"_s}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->toolbarClicked(u"add"_s);
        AddSiteWindow* add = m_form->addWindow();
        QVERIFY(add);
        add->findChild<QLineEdit*>(u"Text1"_s)->setText(u"端口"_s);
        add->findChild<QLineEdit*>(u"Text2"_s)->setText(url);
        add->findChild<QLineEdit*>(u"Text3"_s)->setText(keyword);
        add->findChild<QPushButton*>(u"OKButton"_s)->click();
        QCOMPARE(m_messages, QStringList());
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(cell(2, M::ColUrl), url);
        QCOMPARE(folderWebIni(), SiteFile::serialize({u"旧"_s, u"http://127.0.0.1/"_s, u"ok"_s,
                                                      u"端口"_s, url, keyword}));

        // The page's site edited into a port check.
        setTicked(*model(), 1, true);
        m_form->toolbarClicked(u"edit"_s);
        EditSitesWindow* edit = m_form->editWindow();
        QVERIFY(edit);
        edit->findChild<QLineEdit*>(u"Text2"_s)->setText(url);
        edit->findChild<QPushButton*>(u"OKButton"_s)->click();
        QCOMPARE(m_messages, QStringList());
        QCOMPARE(cell(1, M::ColUrl), url);
        QCOMPARE(folderWebIni(),
                 SiteFile::serialize({u"旧"_s, url, u"ok"_s, u"端口"_s, url, keyword}));
    }

private:
    QByteArray folderWebIni() const { return m_folder->readWebIni(); }
};

QTEST_MAIN(TestPortCheck)
#include "tst_portcheck.moc"
