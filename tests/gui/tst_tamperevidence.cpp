#include "ChangeWindow.h"
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "dialogs/EditSitesWindow.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

namespace {

// A GBK page of news; `change` adds a hidden foreign frame ("iframe"), edits a
// paragraph ("paragraph") or both ("both").
QByteArray page(const QString& change = {})
{
    QString text = u"<html><head><meta charset=\"gbk\"></head><body>\n<p>ok</p>\n"_s;
    text += change == u"paragraph"_s || change == u"both"_s ? u"<p>新闻：已更正</p>\n"_s
                                                            : u"<p>新闻</p>\n"_s;
    if (change == u"iframe"_s || change == u"both"_s)
        text += u"<iframe src=\"http://evil.example/\" width=\"0\" height=\"0\"></iframe>\n"_s;
    text += u"<p>完</p>\n</body></html>\n"_s;
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// What the tamper check keeps of a changed page, and the window that shows
// it, on the main window against a real server on 127.0.0.1.
class TestTamperEvidence : public MainWindowTest
{
    Q_OBJECT

    QTreeView* view() const { return m_form->findChild<QTreeView*>(u"ListView1"_s); }
    const TamperEvidence& evidence(int row) const { return w()->table()->at(row)->evidence; }

    void serve(int site, const QByteArray& body, int delayMs = 0)
    {
        HttpRoute r;
        r.body = body;
        r.headers = {{"Content-Type", "text/html; charset=gbk"}};
        r.delayMs = delayMs;
        m_http->setRoute(u"/p%1"_s.arg(site), r);
    }

    // The main window over `sites` sites serving the unchanged page, every row
    // ticked, monitoring on and the tamper check switched on for all of them.
    void start(int sites, int delayMs = 0)
    {
        QStringList values;
        for (int i = 1; i <= sites; ++i) {
            serve(i, page(), delayMs);
            values << u"site%1"_s.arg(i) << m_http->url(u"/p%1"_s.arg(i)) << u"ok"_s;
        }
        m_folder->writeWebIni(SiteFile::serialize(values));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        w()->fetcher()->setRequestTimeoutMs(2000);
        w()->cycle()->setPacingMs(10);
        w()->setState(MonitorState::On);
        for (int r = 1; r <= sites; ++r)
            setTicked(*model(), r, true);
        m_form->toolbarClicked(u"gm"_s);
        QVERIFY(MonitorWaits::tamperDone(w()));
        for (int r = 1; r <= sites; ++r)
            QCOMPARE(cell(r, M::ColTamper), u"已激活"_s);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void check(int row) { MonitorWaits::check(w()->check(), w()->table()->at(row)); }

    // Row 2 of two reported tampered with: its page now has a hidden frame.
    void tamperRow2(const QString& change = u"iframe"_s)
    {
        start(2);
        serve(2, page(change));
        check(1);
        check(2);
        QCOMPARE(cell(1, M::ColTamper), u"正常"_s);
        QCOMPARE(cell(2, M::ColTamper), u"有木马"_s);
    }

    void doubleClickTamperCell(int row)
    {
        const QRect rect = view()->visualRect(view()->model()->index(row - 1, M::ColTamper));
        QVERIFY(rect.isValid());
        // QTest's double-click is only the second click of a pair.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Opens the row's context menu; returns its "查看页面变化…" action.
    QAction* menuAction(int row)
    {
        const QRect rect = view()->visualRect(view()->model()->index(row - 1, M::ColName));
        emit view()->customContextMenuRequested(rect.center());
        QMenu* menu = m_form->rowMenu();
        for (QAction* a : menu->actions()) {
            if (a->text() == u"查看页面变化…"_s)
                return a;
        }
        return nullptr;
    }

    ChangeWindow* openWindow(int row)
    {
        doubleClickTamperCell(row);
        return m_form->changeWindow(row);
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The window opens on a row whose page differed, from its tamper cell or
    // its context menu, and on no other row.
    void opening_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("opens");
        QTest::newRow("double-click, tampered row") << u"click"_s << 2 << true;
        QTest::newRow("double-click, clean row") << u"click"_s << 1 << false;
        QTest::newRow("menu, tampered row") << u"menu"_s << 2 << true;
        QTest::newRow("menu, clean row") << u"menu"_s << 1 << false;
    }
    void opening()
    {
        QFETCH(QString, way);
        QFETCH(int, row);
        QFETCH(bool, opens);
        tamperRow2();
        if (way == u"click"_s) {
            doubleClickTamperCell(row);
        } else {
            QAction* action = menuAction(row);
            QVERIFY(action);
            QCOMPARE(action->isEnabled(), opens);
            if (action->isEnabled())
                action->trigger();
            m_form->rowMenu()->close();
        }
        ChangeWindow* window = m_form->changeWindow(row);
        QCOMPARE(window != nullptr, opens);
        QVERIFY(!m_form->findChild<ChangeWindow*>()); // no owner: it goes with the main window
        if (!opens)
            return;
        QCOMPARE(window->objectName(), u"ChangeWindow"_s);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        QCOMPARE(window->evidence().baseline().bytes(), page());
        QCOMPARE(window->evidence().firstChanged().bytes(), page(u"iframe"_s));
        const QPoint place =
            m_form->frameGeometry().topLeft() + QPoint(m_form->twips(1500), m_form->twips(1500));
        QCOMPARE(window->frameGeometry().topLeft(), place);
        // Moved away and asked for again, the same window comes back.
        window->move(5, 5);
        doubleClickTamperCell(row);
        QCOMPARE(m_form->changeWindow(row), window);
        QCOMPARE(window->frameGeometry().topLeft(), place);
        // It goes with the main window.
        QPointer<ChangeWindow> kept = window;
        m_form.reset();
        QVERIFY(!kept);
    }

    // "设为新基准": the changed page is the baseline from now on, and the tool
    // tip follows the next change rather than the accepted one.
    void newBaseline()
    {
        tamperRow2();
        const SiteCounters before = w()->table()->at(2)->counters;
        QTRY_VERIFY(cellToolTip(*model(), 2, M::ColTamper).contains(u"新增隐藏的外部框架"_s));
        ChangeWindow* window = openWindow(2);
        QVERIFY(window);
        const QDateTime firstTime = evidence(2).firstChangedTime();
        QPointer<ChangeWindow> kept = window;
        window->setConfirmer([](QWidget*, const QString&) { return true; });
        window->findChild<QPushButton*>(u"acceptButton"_s)->click();
        QTRY_VERIFY(!kept);
        QCOMPARE(cell(2, M::ColTamper), u"已激活"_s);
        QCOMPARE(cellInk(*model(), 2, M::ColTamper), CellInk::Green);
        QCOMPARE(evidence(2).baseline().bytes(), page(u"iframe"_s));
        QCOMPARE(evidence(2).baselineTime(), firstTime);
        QVERIFY(!evidence(2).hasChange());
        QCOMPARE(w()->table()->at(2)->counters.failed, before.failed);
        QVERIFY(!menuAction(2)->isEnabled());
        m_form->rowMenu()->close();

        check(2);
        QCOMPARE(cell(2, M::ColTamper), u"正常"_s);
        QCOMPARE(cell(2, M::ColStatus), u"正常"_s);
        QVERIFY(cellToolTip(*model(), 2, M::ColTamper).isEmpty());

        serve(2, page(u"both"_s)); // the frame stays; only the paragraph is new
        check(2);
        QCOMPARE(cell(2, M::ColTamper), u"有木马"_s);
        QTRY_COMPARE(cellToolTip(*model(), 2, M::ColTamper).section(u'\n', 1), u"页面内容有变化"_s);
    }

    // "保存页面…" writes the pages as their bytes came; a failure is told.
    void savePages_data()
    {
        QTest::addColumn<bool>("intoFile");
        QTest::newRow("into a folder") << false;
        QTest::newRow("into a file's place") << true;
    }
    void savePages()
    {
        QFETCH(bool, intoFile);
        tamperRow2();
        ChangeWindow* window = openWindow(2);
        QVERIFY(window);
        QTemporaryDir dir;
        QString folder = dir.path();
        if (intoFile) {
            folder = dir.filePath(u"not-a-folder"_s);
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        window->setFolderChooser([folder](QWidget*) { return folder; });
        QTRY_VERIFY(window->isReady());
        window->findChild<QPushButton*>(u"saveButton"_s)->click();
        if (intoFile) {
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages.first().startsWith(u"保存页面失败"_s),
                     qPrintable(m_messages.first()));
            return;
        }
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(readFile(dir.filePath(ChangeWindow::fileNameBaseline())), page());
        QCOMPARE(readFile(dir.filePath(ChangeWindow::fileNameChanged())), page(u"iframe"_s));
        const QByteArray diff = readFile(dir.filePath(ChangeWindow::fileNameDiff()));
        QVERIFY2(diff.contains("\n+<iframe src=\"http://evil.example/\""), diff.constData());
    }

    // Later checks replace the latest page, never the first differing one;
    // switching the check off and on again starts afresh.
    void laterChecks()
    {
        tamperRow2();
        const QDateTime firstTime = evidence(2).firstChangedTime();
        QVERIFY(firstTime.isValid());
        const quint64 id = evidence(2).changeId();
        serve(2, page(u"paragraph"_s));
        check(2);
        QCOMPARE(evidence(2).firstChanged().bytes(), page(u"iframe"_s));
        QCOMPARE(evidence(2).firstChangedTime(), firstTime);
        QCOMPARE(evidence(2).latest().bytes(), page(u"paragraph"_s));
        QCOMPARE(evidence(2).changeId(), id);
        // The page back as it was: the row is clean, the evidence stays.
        serve(2, page());
        check(2);
        QCOMPARE(cell(2, M::ColTamper), u"正常"_s);
        QCOMPARE(evidence(2).firstChanged().bytes(), page(u"iframe"_s));
        QVERIFY(menuAction(2)->isEnabled());
        m_form->rowMenu()->close();

        setTicked(*model(), 1, false);
        serve(2, page(u"paragraph"_s));
        m_form->toolbarClicked(u"gm"_s); // off
        QCOMPARE(evidence(2).firstChanged().bytes(), page(u"iframe"_s));
        m_form->toolbarClicked(u"gm"_s); // on: a new snapshot
        QVERIFY(MonitorWaits::tamperDone(w()));
        QCOMPARE(evidence(2).baseline().bytes(), page(u"paragraph"_s));
        QVERIFY(!evidence(2).hasChange());
        QVERIFY(!m_form->openChangeWindow(2));
    }

    // Commands given while a pass waits in a fetch leave the evidence with its row.
    void commandsDuringAPass_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("delete another row") << u"delete"_s;
        QTest::newRow("edit another row") << u"edit"_s;
        QTest::newRow("tamper command on another row") << u"tamper"_s;
    }
    void commandsDuringAPass()
    {
        QFETCH(QString, command);
        start(4, 150);
        serve(2, page(u"iframe"_s), 150);
        check(2);
        const QDateTime firstTime = evidence(2).firstChangedTime();
        serve(2, page(u"paragraph"_s), 150);
        if (command == u"tamper"_s) {
            // Row 4 off, so that the command switches it on and takes a snapshot.
            for (int r : {1, 2, 3})
                setTicked(*model(), r, false);
            m_form->toolbarClicked(u"gm"_s);
            QVERIFY(MonitorWaits::tamperDone(w()));
            QCOMPARE(cell(4, M::ColTamper), u"未激活"_s);
            for (int r : {1, 2, 3})
                setTicked(*model(), r, true);
        }
        setTicked(*model(), 4, false);
        const SiteRowRef site2 = w()->table()->at(2);
        bool fired = false;
        connect(w()->cycle(), &MonitorCycle::checkStarted, this, [&](int row) {
            if (row != 1 || fired)
                return;
            fired = true;
            QTimer::singleShot(50, this, [&] {
                for (int r : {1, 2, 3})
                    setTicked(*model(), r, false);
                setTicked(*model(), 4, true);
                if (command == u"delete"_s) {
                    m_form->toolbarClicked(u"del"_s);
                } else if (command == u"edit"_s) {
                    m_form->toolbarClicked(u"edit"_s);
                    EditSitesWindow* dlg = m_form->editWindow();
                    dlg->findChild<QLineEdit*>(u"Text1"_s)->setText(u"改名"_s);
                    dlg->okClicked();
                } else {
                    m_form->toolbarClicked(u"gm"_s);
                }
                if (w()->table()->count() == 4)
                    setTicked(*model(), 4, false);
                for (int r : {1, 2, 3})
                    setTicked(*model(), r, true);
            });
        });
        w()->cycle()->runPass();
        QVERIFY(MonitorWaits::passEnded(w()->cycle()));
        QVERIFY(MonitorWaits::tamperDone(w()));
        QVERIFY(fired);
        QCOMPARE(w()->table()->numberOf(site2), 2);
        QCOMPARE(evidence(2).firstChanged().bytes(), page(u"iframe"_s));
        QCOMPARE(evidence(2).firstChangedTime(), firstTime);
        QCOMPARE(evidence(2).latest().bytes(), page(u"paragraph"_s));
        QCOMPARE(cell(2, M::ColTamper), u"有木马"_s);
        for (int r : {1, 3})
            QVERIFY(!evidence(r).hasChange());
        if (command == u"tamper"_s)
            QCOMPARE(cell(4, M::ColTamper), u"已激活"_s);
        QVERIFY(m_form->openChangeWindow(2));
        QCOMPARE(m_form->changeWindow(2)->evidence().firstChanged().bytes(), page(u"iframe"_s));
    }

    // The tamper cell's tip names the first suspicious change, or says that
    // the content changed.
    void toolTip_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("words");
        QTest::newRow("hidden frame")
            << u"iframe"_s << u"第 4 行：新增隐藏的外部框架（width=0）：http://evil.example/"_s;
        QTest::newRow("changed paragraph") << u"paragraph"_s << u"页面内容有变化"_s;
    }
    void toolTip()
    {
        QFETCH(QString, change);
        QFETCH(QString, words);
        tamperRow2(change);
        const QString firstTime = evidence(2).firstChangedTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        const QString tip = u"首次变化时间：%1\n%2"_s.arg(firstTime, words);
        // The pages are analysed off the window's thread; till then the tip says so.
        const QString early = cellToolTip(*model(), 2, M::ColTamper);
        QVERIFY2(early == u"正在分析…"_s || early == tip, qPrintable(early));
        QTRY_COMPARE(cellToolTip(*model(), 2, M::ColTamper), tip);
        QCOMPARE(model()->data(model()->index(1, M::ColTamper), Qt::ToolTipRole).toString(), tip);
        QVERIFY(cellToolTip(*model(), 1, M::ColTamper).isEmpty());
    }

    // Kept last: closing the main window asks the application to quit.
    void closingMainWindowClosesIt()
    {
        tamperRow2();
        QPointer<ChangeWindow> window = openWindow(2);
        QVERIFY(window);
        QVERIFY(m_form->close());
        QTRY_VERIFY(!window);
    }
};

QTEST_MAIN(TestTamperEvidence)
#include "tst_tamperevidence.moc"
