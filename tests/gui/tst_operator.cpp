#include "LinkOpener.h"
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "MessageBox.h"
#include "ProductInfo.h"
#include "RowMenu.h"
#include "SiteTableModel.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "support/MonitorWaits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

// What an operator meets first: deleting and taking it back, the actions on one row in its
// menu and on the keyboard, and what the status bar tells.
class TestOperator : public MainWindowTest
{
    Q_OBJECT

    QStringList m_opened;
    // The handler found in place by init; the one installed for the test captures this, so it must
    // not outlast the test.
    LinkOpener::Handler m_previousOpener;

    // Five sites on the loopback server, each page carrying its keyword.
    void makeWindow(int sites = 5)
    {
        // A flat list with three values per site: name, address, keyword. Site 2 gives "站2", the
        // address of /p2 and "ok 2", and the body served there contains that keyword, so a check
        // of it counts as normal.
        QStringList values;
        for (int i = 1; i <= sites; ++i) {
            const QString path = u"/p%1"_s.arg(i);
            HttpRoute r;
            r.body = "<html>ok " + QByteArray::number(i) + "</html>";
            m_http->setRoute(path, r);
            values << u"站%1"_s.arg(i) << m_http->url(path) << u"ok %1"_s.arg(i);
        }
        m_folder->writeWebIni(SiteFile::serialize(values));
        // The window reads the sites while it is being constructed, so web.ini has to be written
        // before this.
        m_form = std::make_unique<MainWindow>(m_folder->path());
        // Short pacing keeps a pass quick, while the timeout stays far above the 400 ms that the
        // slowest route here takes to answer.
        w()->cycle()->setPacingMs(1);
        w()->fetcher()->setRequestTimeoutMs(5000);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // The key tests send their keys to the list, so it takes the focus once the window is
        // active.
        view()->setFocus();
    }

    QTreeView* view() const { return m_form->findChild<QTreeView*>(u"ListView1"_s); }
    QStringList names() const
    {
        QStringList n;
        for (int r = 1; r <= model()->rowCount(); ++r)
            n << cell(r, M::ColName);
        return n;
    }
    void setCurrent(int row)
    {
        view()->setCurrentIndex(view()->model()->index(row - 1, M::ColName));
    }
    QAction* menuAction(int row, const QString& name)
    {
        const QRect rect = view()->visualRect(view()->model()->index(row - 1, M::ColName));
        emit view()->customContextMenuRequested(rect.center());
        QAction* action = m_form->rowAction(name);
        if (!action || !m_form->rowMenu()->actions().contains(action))
            qFatal("no row action %s", qPrintable(name));
        return action;
    }
    QToolButton* undoButton() const { return m_form->findChild<QToolButton*>(u"undoDelete"_s); }

private slots:
    void init()
    {
        setUp();
        m_opened.clear();
        m_previousOpener =
            LinkOpener::setHandler([this](const QUrl& url) { m_opened << url.toString(); });
    }
    void cleanup()
    {
        // Restored before the check below, which leaves cleanup early when it fails.
        LinkOpener::setHandler(m_previousOpener);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
        tearDown();
    }

    // Ticking is how sites are chosen, so a delete usually takes them all: it is said in the
    // status bar and taken back by "撤销" or Ctrl+Z, rows and file both.
    void deleteIsUndoable_data()
    {
        // "how" picks the way to delete, "undo" the way to take it back, and "left" holds the
        // names that remain in between.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("toolbar, all ticked, button")
            << u"toolbar"_s << u"button"_s << QStringList();
        QTest::newRow("toolbar, all ticked, Ctrl+Z") << u"toolbar"_s << u"key"_s << QStringList();
        QTest::newRow("row menu on row 3")
            << u"menu"_s << u"button"_s << QStringList{u"站1"_s, u"站2"_s, u"站4"_s, u"站5"_s};
        QTest::newRow("Delete key on row 5")
            << u"key"_s << u"key"_s << QStringList{u"站1"_s, u"站2"_s, u"站3"_s, u"站4"_s};
    }

    void deleteIsUndoable()
    {
        QFETCH(QString, how);
        QFETCH(QString, undo);
        QFETCH(QStringList, left);
        makeWindow();
        const QStringList before = names();
        const QByteArray file = m_folder->readWebIni();
        // With all five rows ticked, the menu and Delete key cases show that they remove one row
        // whatever the ticks say, while the toolbar removes every ticked row.
        w()->selectAll(true);
        if (how == u"toolbar"_s) {
            m_form->toolbarClicked(u"del"_s);
        } else if (how == u"menu"_s) {
            menuAction(3, u"deleteRow"_s)->trigger();
            m_form->rowMenu()->close();
        } else {
            setCurrent(5);
            QTest::keyClick(view(), Qt::Key_Delete);
        }
        QCOMPARE(names(), left);
        // 5 - 0 = 5 for the toolbar cases, 5 - 4 = 1 for the menu and the Delete key.
        const int gone = static_cast<int>(before.size() - left.size());
        QCOMPARE(m_form->statusText(), u"已删除 %1 个网站"_s.arg(gone));
        QVERIFY(undoButton()->isVisible());
        QCOMPARE(undoButton()->text(), u"撤销"_s);
        // The backup holds the site file byte for byte as it was before the delete.
        QFile backup(m_folder->webIni() + u".bak"_s);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), file);

        if (undo == u"button"_s)
            undoButton()->click();
        else
            QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(names(), before);
        QCOMPARE(m_folder->readWebIni(), file);
        // An undo can be used once: afterwards the button is hidden and the action disabled.
        QVERIFY(!undoButton()->isVisible());
        QVERIFY(!m_form->undoAction()->isEnabled());
        // The ticks come back with the rows, including those of rows that had been deleted.
        for (int r = 1; r <= 5; ++r)
            QVERIFY(w()->table()->isChecked(r));
    }

    // A site a Linux editor appended in UTF-8 reads as typed, the status bar
    // names it and UTF-8, and a delete and its undo write it back in GB18030,
    // never as the mojibake GB18030 would have made of it.
    void utf8SiteDeletedAndUndone()
    {
        const QStringList gbSite{u"县人民政府"_s, m_http->url(u"/gov"_s), u"政府"_s};
        const QStringList utf8Site{u"县交通运输局"_s, m_http->url(u"/jt"_s), u"交通运输"_s};
        QByteArray bytes = SiteFile::serialize(gbSite);
        for (const QString& v : utf8Site)
            bytes += "\"" + v.toUtf8() + "\"\n";
        m_folder->writeWebIni(bytes);
        const QByteArray gbWhole = SiteFile::serialize(gbSite + utf8Site);

        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(
            m_form->statusText(),
            u"网站列表文件 web.ini 中 县交通运输局 是 UTF-8 编码，已按 UTF-8 读取并改存为 GB18030"_s);
        QCOMPARE(names(), (QStringList{u"县人民政府"_s, u"县交通运输局"_s}));
        QCOMPARE(cell(2, M::ColKeyword), u"交通运输"_s);
        QCOMPARE(m_folder->readWebIni(), gbWhole);

        menuAction(2, u"deleteRow"_s)->trigger();
        m_form->rowMenu()->close();
        QCOMPARE(names(), QStringList{u"县人民政府"_s});
        undoButton()->click();
        QCOMPARE(names(), (QStringList{u"县人民政府"_s, u"县交通运输局"_s}));
        QCOMPARE(m_folder->readWebIni(), gbWhole);

        // Told once: the next start finds GB18030 alone.
        m_form.reset();
        m_form = std::make_unique<MainWindow>(m_folder->path());
        QVERIFY(!m_form->statusText().contains(u"UTF-8"_s));
        QCOMPARE(names(), (QStringList{u"县人民政府"_s, u"县交通运输局"_s}));
    }

    // The row menu acts on its own row, ticked or not, and keeps each command's rules.
    void rowMenuActsOnItsRow()
    {
        makeWindow(3);
        w()->table()->setChecked(1, true);

        menuAction(2, u"checkNow"_s)->trigger();
        m_form->rowMenu()->close();
        QVERIFY(MonitorWaits::checksDone(w()->cycle()));
        QCOMPARE(cell(2, M::ColNormal), u"1"_s);
        QCOMPARE(cell(1, M::ColNormal), u"0"_s);
        QCOMPARE(m_http->hits(u"/p2"_s), 1);

        menuAction(3, u"editRow"_s)->trigger();
        m_form->rowMenu()->close();
        EditSitesWindow* edit = m_form->editWindow();
        QVERIFY(edit);
        QCOMPARE(edit->editRow(), 3);
        edit->findChild<QLineEdit*>(u"Text1"_s)->setText(u"第三站"_s);
        QPointer<EditSitesWindow> kept = edit;
        edit->okClicked();
        QTRY_VERIFY(!kept);
        QCOMPARE(names(), (QStringList{u"站1"_s, u"站2"_s, u"第三站"_s}));
        QCOMPARE(SiteFile::parse(SiteFile::decode(m_folder->readWebIni())).at(6), u"第三站"_s);

        // As on the toolbar, the tamper switch needs monitoring on.
        menuAction(2, u"tamperRow"_s)->trigger();
        m_form->rowMenu()->close();
        QCOMPARE(m_messages, QStringList{u"激活挂马检测前，必须先激活监测状态！"_s});
        m_messages.clear();

        // Shown in the menu, with the keys that do the same.
        QCOMPARE(m_form->rowAction(u"checkNow"_s)->text(), u"立即检查"_s);
        QCOMPARE(m_form->rowAction(u"checkNow"_s)->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(m_form->rowAction(u"editRow"_s)->text(), u"编辑…"_s);
        QCOMPARE(m_form->rowAction(u"deleteRow"_s)->text(), u"删除"_s);
        QCOMPARE(m_form->rowAction(u"deleteRow"_s)->shortcut(), QKeySequence(QKeySequence::Delete));
        QCOMPARE(m_form->rowAction(u"tamperRow"_s)->text(), u"挂马检测 开/关"_s);
        QCOMPARE(m_form->rowAction(u"viewChanges"_s)->text(), u"查看页面变化…"_s);
    }

    // The menu keeps its parts in order, and an item added later by whoever owns it lands in
    // its part: a row's command among the rows' (on the selected rows when it takes several),
    // a window key among the keys, above "设置"; its key is heard in the window.
    void rowMenuPartsTakeLaterItems()
    {
        makeWindow(3);
        const auto shape = [this] {
            QStringList names;
            for (QAction* a : m_form->rowMenu()->actions())
                names << (a->isSeparator() ? u"|"_s : a->menu() ? a->text() : a->objectName());
            return names;
        };
        QCOMPARE(shape(), (QStringList{u"viewChanges"_s, u"|"_s, u"checkNow"_s, u"editRow"_s,
                                       u"deleteRow"_s, u"tamperRow"_s, u"siteSettings"_s,
                                       u"moveToGroup"_s, u"acknowledgeRow"_s, u"|"_s, u"tickRow"_s,
                                       u"tickAll"_s, u"addSite"_s, u"findSites"_s, u"undo"_s,
                                       u"help"_s, u"overview"_s, u"全部静音"_s, u"设置"_s}));

        std::vector<SiteRowRef> acted;
        RowMenu* menu = m_form->rowCommands();
        menu->addRowsAction(
            RowMenu::Part::Rows, "laterRows", u"多行"_s, QKeySequence(Qt::CTRL | Qt::Key_M),
            [&acted](const std::vector<SiteRowRef>& rows) { acted = rows; },
            [](const SiteRowRef& row) { return row != nullptr; });
        int keyHeard = 0;
        menu->addWindowKey("laterKey", u"键"_s, QKeySequence(Qt::CTRL | Qt::Key_J),
                           [&keyHeard] { ++keyHeard; });
        QCOMPARE(shape(), (QStringList{u"viewChanges"_s,  u"|"_s,           u"checkNow"_s,
                                       u"editRow"_s,      u"deleteRow"_s,   u"tamperRow"_s,
                                       u"siteSettings"_s, u"moveToGroup"_s, u"acknowledgeRow"_s,
                                       u"laterRows"_s,    u"|"_s,           u"tickRow"_s,
                                       u"tickAll"_s,      u"addSite"_s,     u"findSites"_s,
                                       u"undo"_s,         u"help"_s,        u"overview"_s,
                                       u"laterKey"_s,     u"全部静音"_s,    u"设置"_s}));

        QTest::keyClick(view(), Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(keyHeard, 1);
        // The current row alone, then the selected rows in the file's order.
        setCurrent(2);
        QTest::keyClick(view(), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(acted, (std::vector<SiteRowRef>{w()->table()->at(2)}));
        view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view()->selectionModel()->select(view()->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        menuAction(3, u"laterRows"_s)->trigger();
        m_form->rowMenu()->close();
        QCOMPARE(acted, (std::vector<SiteRowRef>{w()->table()->at(2), w()->table()->at(3)}));
        // Opened on a row outside the selection, the menu acts on that row alone.
        menuAction(1, u"laterRows"_s)->trigger();
        m_form->rowMenu()->close();
        QCOMPARE(acted, (std::vector<SiteRowRef>{w()->table()->at(1)}));
        // Below the last row there is none to act on.
        emit view()->customContextMenuRequested(QPoint(5, view()->viewport()->height() - 2));
        QVERIFY(!m_form->rowAction(u"laterRows"_s)->isEnabled());
        m_form->rowMenu()->close();
    }

    // During a pass the row checked now waits for the fetch under way, then goes before the
    // pass's next row.
    void checkNowWaitsItsTurn()
    {
        makeWindow(3);
        HttpRoute slow;
        slow.body = "<html>ok 1</html>";
        slow.delayMs = 400;
        m_http->setRoute(u"/p1"_s, slow);
        w()->table()->setChecked(1, true);
        w()->table()->setChecked(2, true);
        QList<int> order;
        connect(w()->cycle(), &MonitorCycle::checkStarted, this,
                [&order](int row) { order << row; });
        int waiting = -1;
        QTimer::singleShot(100, this, [&] {
            m_form->checkRowNow(w()->table()->at(3));
            waiting = w()->cycle()->waitingChecks();
        });
        m_form->toolbarClicked(u"ks"_s);
        QVERIFY(MonitorWaits::started(w()));
        QCOMPARE(waiting, 1);
        QCOMPARE(order, (QList<int>{1, 3, 2}));
        QCOMPARE(cell(3, M::ColNormal), u"1"_s);
        QCOMPARE(w()->cycle()->waitingChecks(), 0);
        m_form->toolbarClicked(u"ks"_s);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Space ticks the current row") << int(Qt::Key_Space) << 0 << u"tick"_s;
        QTest::newRow("Ctrl+A ticks all") << int(Qt::Key_A) << int(Qt::ControlModifier) << u"all"_s;
        QTest::newRow("F5 checks the current row") << int(Qt::Key_F5) << 0 << u"check"_s;
        QTest::newRow("Ctrl+N adds") << int(Qt::Key_N) << int(Qt::ControlModifier) << u"add"_s;
        QTest::newRow("F1 opens the user guide") << int(Qt::Key_F1) << 0 << u"help"_s;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        makeWindow(3);
        setCurrent(2);
        QTest::keyClick(view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (effect == u"tick"_s) {
            QVERIFY(w()->table()->isChecked(2));
            QVERIFY(!w()->table()->isChecked(1));
            QTest::keyClick(view(), Qt::Key_Space);
            QVERIFY(!w()->table()->isChecked(2));
        } else if (effect == u"all"_s) {
            for (int r = 1; r <= 3; ++r)
                QVERIFY(w()->table()->isChecked(r));
        } else if (effect == u"check"_s) {
            QVERIFY(MonitorWaits::checksDone(w()->cycle()));
            QCOMPARE(cell(2, M::ColNormal), u"1"_s);
            QCOMPARE(cell(1, M::ColNormal), u"0"_s);
        } else if (effect == u"add"_s) {
            QVERIFY(m_form->addWindow());
            QVERIFY(m_form->addWindow()->isVisible());
        } else if (effect == u"help"_s) {
            QCOMPARE(m_opened.size(), 1);
            QVERIFY2(m_opened.first().startsWith(u"file:///"_s) &&
                         m_opened.first().endsWith(u"/guide/index.html"_s),
                     qPrintable(m_opened.first()));
        }
    }

    // Esc closes the secondary windows.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("about") << u"me"_s;
        QTest::newRow("add") << u"add"_s;
    }

    void escapeCloses()
    {
        QFETCH(QString, command);
        makeWindow(1);
        m_form->toolbarClicked(command);
        QWidget* window = command == u"me"_s ? static_cast<QWidget*>(m_form->aboutWindow())
                                             : static_cast<QWidget*>(m_form->addWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<QWidget> kept = window;
        QTest::keyClick(window, Qt::Key_Escape);
        // Closed may mean deleted or only hidden; either passes.
        QTRY_VERIFY(!kept || !kept->isVisible());
    }

    // "连续输入网站" keeps the window as it was: the status bar tells that the site went in.
    void addTellsInStatusBar()
    {
        makeWindow(1);
        m_form->toolbarClicked(u"add"_s);
        AddSiteWindow* add = m_form->addWindow();
        // This box is what keeps the window open after OK.
        add->findChild<QCheckBox*>(u"Check1"_s)->setChecked(true);
        add->findChild<QLineEdit*>(u"Text1"_s)->setText(u"新站"_s);
        add->findChild<QLineEdit*>(u"Text2"_s)->setText(u"http://127.0.0.1:9/"_s);
        add->findChild<QLineEdit*>(u"Text3"_s)->setText(u"k"_s);
        add->okClicked();
        QVERIFY(add->isVisible());
        QCOMPARE(m_form->statusText(), u"已增加网站“新站”，共 2 个网站"_s);
    }

    // A last site missing values is shown with them empty, and said once.
    void incompleteLastSiteIsTold()
    {
        // Four values make one whole site and a second that has only its name "b", so two rows are
        // expected.
        m_folder->writeWebIni("\"a\"\r\n\"http://a.example/\"\r\n\"k\"\r\n\"b\"\r\n");
        m_form = std::make_unique<MainWindow>(m_folder->path());
        QCOMPARE(model()->rowCount(), 2);
        // Told in the status bar only: a message box would be caught by cleanup.
        QCOMPARE(m_form->statusText(),
                 u"网站列表文件 web.ini 的最后一个网站不完整，缺少的项显示为空"_s);
    }

    // Nothing a user could act on points at a made-up address: without configured addresses
    // the status bar's panel names the user guide, and the about window shows the version.
    void noPlaceholders()
    {
        makeWindow(1);
        const QString panel = m_form->findChild<QLabel*>(u"js"_s)->text();
        // The exact text is checked only when no support group is configured; the label checks
        // below run either way.
        if (QString::fromUtf8(ProductInfo::kSupportGroup).isEmpty())
            QCOMPARE(panel, u"使用说明：按 F1 打开用户指南"_s);
        for (QLabel* label : m_form->findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(u"example.org"_s), qPrintable(label->text()));
            QVERIFY2(!label->text().contains(u"100000001"_s), qPrintable(label->text()));
        }
        m_form->toolbarClicked(u"me"_s);
        AboutWindow* about = m_form->aboutWindow();
        QVERIFY(about);
        QStringList texts;
        for (QLabel* label : about->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains(u"版本 %1"_s.arg(QString::fromUtf8(ProductInfo::kVersion))),
                 qPrintable(texts.join(u'|')));
        for (const QString& text : texts)
            QVERIFY2(!text.contains(u"example.org"_s), qPrintable(text));
        m_form->toolbarClicked(u"help"_s);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY2(m_opened.first().endsWith(u"/guide/index.html"_s), qPrintable(m_opened.first()));
        // The guide must really exist on disk, not just have a well-formed address.
        QVERIFY(QFile::exists(QUrl(m_opened.first()).toLocalFile()));
    }
};

// Supplies main() and runs the private slots, each one with a _data twin once per row of it. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestOperator)
#include "tst_operator.moc"
