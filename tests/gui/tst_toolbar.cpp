/*
 * Runs a real main window over a site file in a temporary folder and checks what the toolbar
 * commands do to the table, the stored bytes, the session state and the windows they open.
 * Commands enter as key strings through toolbarClicked(), and results are read back from the model
 * and from the file, so a change that reaches only one of the two is noticed. Messages, opened
 * links and exits go to static handlers that record them in the test object. init() clears those
 * records and makes a new folder before each test function and data row, so counts never carry
 * over. The file has to be written before the window is built, as the window loads its sites while
 * it is constructed.
 */
#include "LinkOpener.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "ProductInfo.h"
#include "SiteTableModel.h"
#include "UserGuide.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <memory>

// The toolbar commands, the add and edit windows and the about window, each
// driven the way the operator drives them, against a real site file.
class TestToolbar : public QObject
{
    Q_OBJECT

    QStringList m_messages;
    // Filled by the handler set in init(). Tests compare the whole list, so a link opened twice
    // fails as well as a wrong one.
    QList<QUrl> m_links;
    // Counts calls of the exit handler. The test process goes on after an exit command, which is
    // why the state can still be checked afterwards.
    int m_exits = 0;
    // Replaced for every test run, so no site file is left over from the run before. Windows are
    // locals of the test functions and are gone before cleanup() removes the folder.
    std::unique_ptr<TestFolder> m_folder;

    // Starts a main window over `n` stored sites named s1..sn.
    std::unique_ptr<MainWindow> startWith(int n)
    {
        QStringList values;
        for (int i = 1; i <= n; ++i)
            values << QStringLiteral("s%1").arg(i) << QStringLiteral("http://h%1/").arg(i)
                   << QStringLiteral("k%1").arg(i);
        // Must come before the window is made, otherwise the window would start from a folder
        // without these sites.
        m_folder->writeWebIni(SiteFile::serialize(values));
        return std::make_unique<MainWindow>(m_folder->path());
    }

    // Collects the name column from the table as it stands now. Table rows count from 1, so the
    // loop includes rowCount() itself; an empty table gives an empty list.
    static QStringList names(MainWindow& form)
    {
        QStringList out;
        SiteTableModel* m = form.model();
        for (int r = 1; r <= m->rowCount(); ++r)
            out << cellText(*m, r, SiteTableModel::ColName);
        return out;
    }

    // The file's counterpart to names(): it reads the bytes from disk again and never asks the
    // window, so it shows what the next start would load.
    QStringList storedNames() const
    {
        const QStringList v = SiteFile::parse(SiteFile::decode(m_folder->readWebIni()));
        QStringList out;
        // A step of 3 lands on the name of each site: index 0 for the first, 3 for the second, 6
        // for the third.
        for (int i = 0; i < v.size(); i += 3)
            out << v.at(i);
        return out;
    }

    // Only adds ticks. Rows that were ticked before stay ticked, which tests calling it twice rely
    // on.
    static void tick(MainWindow& form, std::initializer_list<int> rows)
    {
        for (int r : rows)
            setTicked(*form.model(), r, true);
    }

    // Issues the command and returns the window belonging to it. A key other than "add" or "edit"
    // falls through to the about window. For "edit" a row has to be ticked first, or the result is
    // null.
    static QWidget* openWindow(MainWindow& form, const QString& key)
    {
        form.toolbarClicked(key);
        // The casts give the three branches one common type; the window classes are unrelated to
        // each other as far as the conditional operator is concerned.
        return key == "add"    ? static_cast<QWidget*>(form.addWindow())
               : key == "edit" ? static_cast<QWidget*>(form.editWindow())
                               : static_cast<QWidget*>(form.aboutWindow());
    }

    // Makes `w` the active window with `target` holding the focus, as the operator's Tab does.
    static bool focusOn(QWidget* w, QWidget* target)
    {
        // Activation comes first because hasFocus() is true only inside the active window. If the
        // platform does not activate it in time, the result is false and the caller's QVERIFY
        // fails instead of a key going astray.
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return false;
        target->setFocus(Qt::TabFocusReason);
        return target->hasFocus();
    }

private slots:
    // Qt Test calls this before every test function, and again for every data row. The handlers
    // are static and capture this object, which lives for the whole run.
    void init()
    {
        m_messages.clear();
        m_links.clear();
        m_exits = 0;
        m_folder = std::make_unique<TestFolder>();
        MessageBox::setHandler([this](const QString& t) { m_messages << t; });
        LinkOpener::setHandler([this](const QUrl& u) { m_links << u; });
        MainWindow::setExitHandler([this] { ++m_exits; });
    }

    // Called after a failed test too, so the folder goes away whatever the outcome.
    void cleanup() { m_folder.reset(); }

    // Keys that must leave the sites alone, whether or not they open something. "KS" is here
    // because keys are matched by case: the toolbar's own key is "ks", so the capitals count as
    // unknown.
    void everyKeyResetsSharedState_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("separator") << "x1";
        QTest::newRow("other separator") << "x";
        QTest::newRow("unknown") << "nope";
        QTest::newRow("wrong case") << "KS";
        QTest::newRow("photo") << "photo";
        QTest::newRow("email") << "email";
    }
    void everyKeyResetsSharedState()
    {
        QFETCH(QString, key);
        auto form = startWith(3);
        tick(*form, {2});
        // Both values are set to something other than 0 first, so the zeros checked after the
        // command can only come from a reset.
        form->session()->setCurrentRow(2);
        form->session()->setAnyChecked(1);
        const QByteArray before = m_folder->readWebIni();
        form->toolbarClicked(key);
        QCOMPARE(form->session()->currentRow(), 0);
        QCOMPARE(form->session()->anyChecked(), 0);
        QCOMPARE(names(*form), QStringList({"s1", "s2", "s3"}));
        QCOMPARE(m_folder->readWebIni(), before);
        // The tick itself survives although anyChecked() was reset: the session's flag and the
        // ticks in the table are separate state.
        QVERIFY(isTicked(*form->model(), 2));
        QCOMPARE(form->session()->isMonitoring(), 0);
        QVERIFY(m_messages.isEmpty());
        // The alert buttons open their windows.
        if (key == "email")
            QVERIFY(form->emailAlertWindow() && form->emailAlertWindow()->isVisible());
        if (key == "photo")
            QVERIFY(form->pushAlertWindow() && form->pushAlertWindow()->isVisible());
    }

    void toolbarButtons()
    {
        auto form = startWith(0);
        // The keys in toolbar order. button() counts from 1 while the list counts from 0, so
        // "edit" at index 7 is button 8, and "help" at index 9 is button 10.
        const QStringList keys = {"x1",  "ks",   "x",   "gm",   "email", "photo",
                                  "add", "edit", "del", "help", "me",    "exit"};
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(form->button(i + 1)->objectName(), keys.at(i));
        QVERIFY(form->button(1)->isSeparator());
        QVERIFY(form->button(3)->isSeparator());
        QCOMPARE(form->button(8)->text(), QStringLiteral("编辑网站"));
        QCOMPARE(form->button(10)->toolTip(),
                 QStringLiteral("将打开官方网站最新软件使用说明及升级信息"));
        QCOMPARE(form->button(11)->property("image").toString(), QStringLiteral("gy"));
        // Clicking the action routes through the same handler.
        form->buttonByKey("email")->trigger();
        QVERIFY(form->emailAlertWindow());
        QCOMPARE(form->emailAlertWindow()->objectName(), QStringLiteral("EmailAlertWindow"));
    }

    // The cases cover gaps, neighbours and the last row, where deleting while walking the rows
    // goes wrong most easily. With rows 2 and 3 of four ticked, a walk that moves on after
    // removing row 2 would pass over the old row 3, which has just moved up.
    void deleteTicked_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("rows 2 and 4 of five")
            << 5 << QList<int>{2, 4} << QStringList{"s1", "s3", "s5"};
        QTest::newRow("none ticked") << 3 << QList<int>{} << QStringList{"s1", "s2", "s3"};
        QTest::newRow("all ticked") << 3 << QList<int>{1, 2, 3} << QStringList{};
        QTest::newRow("empty table") << 0 << QList<int>{} << QStringList{};
        QTest::newRow("neighbours") << 4 << QList<int>{2, 3} << QStringList{"s1", "s4"};
        QTest::newRow("last row") << 3 << QList<int>{3} << QStringList{"s1", "s2"};
    }
    void deleteTicked()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, ticked);
        QFETCH(QStringList, left);
        auto form = startWith(count);
        for (int r : ticked)
            setTicked(*form->model(), r, true);
        // Something else in the file proves that it is rewritten even when nothing goes.
        m_folder->writeWebIni("stale");
        form->toolbarClicked("del");
        QCOMPARE(names(*form), left);
        QCOMPARE(storedNames(), left);
        // After a delete the current row equals the number of sites left: 3 when two of five go, 0
        // when none remain.
        QCOMPARE(form->session()->currentRow(), left.size());
        SiteTableModel* m = form->model();
        // The number column has to be closed up again. When rows 2 and 4 of five go, s3 moves from
        // number 3 to 2 and s5 from 5 to 3.
        for (int r = 1; r <= m->rowCount(); ++r)
            QCOMPARE(cellText(*m, r, SiteTableModel::ColNumber), QString::number(r));
        // No sites means a file of zero bytes, not one with an empty record or a line end.
        if (left.isEmpty())
            QCOMPARE(m_folder->readWebIni().size(), 0);
        QVERIFY(m_messages.isEmpty());
    }

    // A change the site file cannot take is taken back from the table, and
    // the message says so: the next start shows what this run showed.
    void failedSaveIsTakenBack_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete") << "del" << QStringLiteral("网站未删除");
        QTest::newRow("edit") << "edit" << QStringLiteral("修改未保存");
        QTest::newRow("add") << "add" << QStringLiteral("网站未加入");
    }
    // Runs the same failure through delete, edit and add. Table, ticks and file must end exactly
    // as they began, with a single message naming the command that failed.
    void failedSaveIsTakenBack()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        auto form = startWith(3);
        tick(*form, {2});
        const QByteArray before = m_folder->readWebIni();
        // A hook that returns false makes the write fail without touching permissions or the disk.
        // It is set after the starting file is in place and the window has loaded it.
        SiteFile::setWriteHook([](qint64) { return false; });
        // Stays null for delete, which has no window; the last check of the test depends on that.
        QWidget* window = command == "del" ? nullptr : openWindow(*form, command);
        if (command == "del") {
            form->toolbarClicked("del");
        } else {
            // All three boxes are filled because the add window turns down an empty one before it
            // gets as far as saving.
            for (const char* box : {"Text1", "Text2", "Text3"})
                window->findChild<QLineEdit*>(QString::fromLatin1(box))->setText("new");
            window->findChild<QPushButton*>("OKButton")->click();
        }
        // Cleared before the first comparison on purpose. A failing QCOMPARE returns from the
        // function at once, and a static hook left behind would make the writes of later tests
        // fail too.
        SiteFile::setWriteHook({});
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains(message), qPrintable(m_messages.first()));
        QCOMPARE(names(*form), QStringList({"s1", "s2", "s3"}));
        QCOMPARE(m_folder->readWebIni(), before);
        // A deleted row has to come back with its tick as well as its texts, so the operator can
        // simply repeat the command.
        QVERIFY(isTicked(*form->model(), 2));
        if (window)
            QVERIFY(window->isVisible()); // what was typed is still there to try again
    }

    void editShowsTextsFromTheirStart()
    {
        m_folder->writeWebIni(SiteFile::serialize(
            {QStringLiteral("一个名字很长很长很长很长很长很长很长很长的网站"),
             QStringLiteral(
                 "http://www.example.org/a/very/long/path/to/the/page/index.html?x=1&y=2"),
             QStringLiteral("一个很长很长很长很长很长很长很长很长的关键词")}));
        // Built directly, since startWith() would overwrite the file with its own short sites.
        MainWindow form(m_folder->path());
        tick(form, {1});
        auto* dlg = static_cast<EditSitesWindow*>(openWindow(form, "edit"));
        for (const char* name : {"Text1", "Text2", "Text3"}) {
            auto* box = dlg->findChild<QLineEdit*>(QString::fromLatin1(name));
            // QLineEdit::setText() leaves the cursor at the end, which scrolls a long text so that
            // only its tail shows. The window has to move the cursor back to 0 to show the
            // beginning.
            QCOMPARE(box->cursorPosition(), 0);
            QVERIFY(!box->hasSelectedText());
        }
    }

    void editWithoutTickedRow_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("nothing ticked") << 3;
        QTest::newRow("empty table") << 0;
    }
    // With no ticked row there is nothing to edit, so one message appears and no window is
    // created. An empty table takes the same path as a table without ticks.
    void editWithoutTickedRow()
    {
        QFETCH(int, count);
        auto form = startWith(count);
        form->toolbarClicked("edit");
        QCOMPARE(m_messages, QStringList{QStringLiteral("请选择需要编辑的网站！")});
        QVERIFY(!form->editWindow());
    }

    void addDialogRefusesEmptyFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("name") << ""
                              << "u"
                              << "k";
        QTest::newRow("url") << "n"
                             << ""
                             << "k";
        QTest::newRow("keyword") << "n"
                                 << "u"
                                 << "";
        // Three empty fields still give one message, not three, as the comparison with a one-item
        // list shows.
        QTest::newRow("all") << ""
                             << ""
                             << "";
    }
    // A refused OK must change nothing: no row, no write, the window still open and the typed name
    // still in its box.
    void addDialogRefusesEmptyFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, keyword);
        auto form = startWith(1);
        const QByteArray before = m_folder->readWebIni();
        form->toolbarClicked("add");
        AddSiteWindow* dlg = form->addWindow();
        QVERIFY(dlg && dlg->isVisible());
        dlg->findChild<QLineEdit*>("Text1")->setText(name);
        dlg->findChild<QLineEdit*>("Text2")->setText(url);
        dlg->findChild<QLineEdit*>("Text3")->setText(keyword);
        QTest::mouseClick(dlg->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        QCOMPARE(m_messages, QStringList{QStringLiteral("输入数据为空，请重新输入！")});
        QCOMPARE(form->model()->rowCount(), 1);
        QCOMPARE(m_folder->readWebIni(), before);
        QVERIFY(form->addWindow() && form->addWindow()->isVisible());
        QCOMPARE(dlg->findChild<QLineEdit*>("Text1")->text(), name);
    }

    void addDialogContinuousInput()
    {
        auto form = startWith(0);
        setTicked(*form->model(), 1, true);
        form->toolbarClicked("add");
        QPointer<AddSiteWindow> dlg = form->addWindow();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("网站增加"));
        // With Check1 ticked, OK adds the site and leaves the window open with its texts; without
        // it, OK closes the window.
        dlg->findChild<QCheckBox*>("Check1")->setChecked(true);
        // Blanks at the ends, a comma and, in the keyword, double quotes are characters a text
        // format could trim or split on. They have to come back unchanged.
        dlg->findChild<QLineEdit*>("Text1")->setText(QStringLiteral(" 甲,站 "));
        // Three blanks count as input: the check for empty fields does not trim.
        dlg->findChild<QLineEdit*>("Text2")->setText(QStringLiteral("   "));
        dlg->findChild<QLineEdit*>("Text3")->setText(QStringLiteral("id=\"beian\""));
        auto* ok = dlg->findChild<QPushButton*>("OKButton");
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(dlg && dlg->isVisible());
        // A second OK with the same texts adds a second, identical row, so duplicates are
        // accepted.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(names(*form), QStringList({QStringLiteral(" 甲,站 "), QStringLiteral(" 甲,站 ")}));
        SiteTableModel* m = form->model();
        QCOMPARE(cellText(*m, 2, SiteTableModel::ColUrl), QStringLiteral("   "));
        QCOMPARE(cellText(*m, 2, SiteTableModel::ColKeyword), QStringLiteral("id=\"beian\""));
        QCOMPARE(cellText(*m, 2, SiteTableModel::ColNumber), QStringLiteral("2"));
        QVERIFY(!isTicked(*m, 2));
        const QStringList stored = SiteFile::parse(SiteFile::decode(m_folder->readWebIni()));
        // Two sites of three strings make 6, and index 5 is the keyword of the second one.
        QCOMPARE(stored.size(), 6);
        QCOMPARE(stored.at(5), QStringLiteral("id=\"beian\""));
        // Cancel keeps what was added.
        QTest::mouseClick(dlg->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        // QPointer turns null when the window is destroyed. The retrying check keeps the event
        // loop running, so a deletion that is put off until then is seen too.
        QTRY_VERIFY(!dlg);
        QCOMPARE(m->rowCount(), 2);
    }

    // Check1 is left off here, so OK adds the site and destroys the window. The next add command
    // must build a new one without the old texts or setting.
    void addDialogClosesAndStartsAfresh()
    {
        auto form = startWith(0);
        form->toolbarClicked("add");
        QPointer<AddSiteWindow> dlg = form->addWindow();
        dlg->findChild<QLineEdit*>("Text1")->setText("n");
        dlg->findChild<QLineEdit*>("Text2")->setText("u");
        dlg->findChild<QLineEdit*>("Text3")->setText("k");
        QTest::mouseClick(dlg->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
        QCOMPARE(names(*form), QStringList{"n"});
        form->toolbarClicked("add");
        dlg = form->addWindow();
        QVERIFY(dlg->findChild<QLineEdit*>("Text1")->text().isEmpty());
        QVERIFY(!dlg->findChild<QCheckBox*>("Check1")->isChecked());
        // Focus can be judged only while the window is active. The check passes when nothing has
        // the focus or the window is inactive; otherwise the focus must be on OK.
        QCOMPARE(QApplication::focusWidget() == nullptr ||
                     dlg->findChild<QPushButton*>("OKButton")->hasFocus() || !dlg->isActiveWindow(),
                 true);
    }

    void placements_data()
    {
        // The offsets from the main window's corner, in the units that twips() takes. The order
        // here is top, then left, while QPoint wants the horizontal value first, so the two are
        // swapped where they are used.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("left");
        QTest::newRow("add") << "add" << 1800 << 1200;
        QTest::newRow("edit") << "edit" << 1800 << 1200;
        QTest::newRow("about") << "me" << 1500 << 1500;
    }
    void placements()
    {
        QFETCH(QString, key);
        QFETCH(int, top);
        QFETCH(int, left);
        auto form = startWith(2);
        // Needed by the "edit" case alone, which opens no window without a ticked row; it does not
        // matter to the others.
        tick(*form, {1});
        form->show();
        form->toolbarClicked(key);
        QWidget* w = key == "add"    ? static_cast<QWidget*>(form->addWindow())
                     : key == "edit" ? static_cast<QWidget*>(form->editWindow())
                                     : static_cast<QWidget*>(form->aboutWindow());
        QVERIFY(w && w->isVisible());
        QVERIFY(!w->parentWidget()); // no owner: the main window stays usable
        // The frame's corner counts, title bar included, on both windows. Using geometry() for one
        // of them would shift the result by the thickness of the frame.
        const QPoint origin = form->frameGeometry().topLeft();
        QCOMPARE(w->frameGeometry().topLeft(),
                 origin + QPoint(form->twips(left), form->twips(top)));
        // Moved away, a second command brings it back, the same window.
        w->move(5, 5);
        if (key == "edit")
            setTicked(*form->model(), 2, true);
        form->toolbarClicked(key);
        QWidget* again = key == "add"    ? static_cast<QWidget*>(form->addWindow())
                         : key == "edit" ? static_cast<QWidget*>(form->editWindow())
                                         : static_cast<QWidget*>(form->aboutWindow());
        // Comparing pointers shows that the open window is reused and moved back, not replaced by
        // a new one.
        QCOMPARE(again, w);
        QCOMPARE(w->frameGeometry().topLeft(),
                 origin + QPoint(form->twips(left), form->twips(top)));
    }

    // Follows one edit run: it starts at the first ticked row, each OK saves and moves to the next
    // ticked row, and the window closes after the last. With rows 2 and 5 ticked, rows 3 and 4 are
    // never shown.
    void editGoesThroughTickedRows()
    {
        auto form = startWith(6);
        tick(*form, {2, 5});
        form->toolbarClicked("edit");
        QPointer<EditSitesWindow> dlg = form->editWindow();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("网站编辑"));
        QCOMPARE(form->session()->currentRow(), 2);
        auto* t1 = dlg->findChild<QLineEdit*>("Text1");
        auto* t3 = dlg->findChild<QLineEdit*>("Text3");
        QCOMPARE(t1->text(), QStringLiteral("s2"));
        QCOMPARE(dlg->editRow(), 2);
        t1->setText(QStringLiteral("二号"));
        // The file is spoiled before each OK, so finding all six names afterwards proves that
        // every OK writes the complete list and does not wait for the end of the run.
        m_folder->writeWebIni("stale");
        dlg->okClicked();
        QCOMPARE(storedNames(),
                 QStringList({"s1", QStringLiteral("二号"), "s3", "s4", "s5", "s6"}));
        QCOMPARE(dlg->editRow(), 5);
        QCOMPARE(t1->text(), QStringLiteral("s5"));
        t3->clear(); // an emptied keyword is stored empty
        m_folder->writeWebIni("stale");
        dlg->okClicked();
        QTRY_VERIFY(!dlg);
        SiteTableModel* m = form->model();
        // The edit window accepts an empty field, unlike the add window, which refuses it.
        QCOMPARE(cellText(*m, 5, SiteTableModel::ColKeyword), QString());
        const QStringList v = SiteFile::parse(SiteFile::decode(m_folder->readWebIni()));
        QCOMPARE(v.size(), 18);
        // Row 5 starts at (5 - 1) * 3 = 12 and its keyword is two further on, at 14. The list
        // still has 18 entries, so the empty string keeps its place and the sites after it do not
        // shift.
        QCOMPARE(v.at(14), QString());
        QVERIFY(isTicked(*m, 2) && isTicked(*m, 5)); // rows stay ticked
        QCOMPARE(cellText(*m, 5, SiteTableModel::ColStatus), QStringLiteral("未知"));
    }

    void editCancelKeepsConfirmedRows()
    {
        auto form = startWith(3);
        tick(*form, {1, 2, 3});
        form->toolbarClicked("edit");
        QPointer<EditSitesWindow> dlg = form->editWindow();
        dlg->findChild<QLineEdit*>("Text1")->setText("A");
        dlg->okClicked();
        // The first OK has moved the window on to row 2, so this text belongs to s2. Cancel drops
        // it but leaves "A", which was saved with row 1.
        dlg->findChild<QLineEdit*>("Text1")->setText("B");
        QTest::mouseClick(dlg->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!dlg);
        QCOMPARE(names(*form), QStringList({"A", "s2", "s3"}));
        QCOMPARE(storedNames(), QStringList({"A", "s2", "s3"}));
    }

    // The table changes under an open edit window. The run has to look at the ticks again at each
    // step and must not write to a row number that now belongs to another site.
    void editFollowsTicksAndDeletions()
    {
        auto form = startWith(5);
        tick(*form, {2, 3, 5});
        form->toolbarClicked("edit");
        QPointer<EditSitesWindow> dlg = form->editWindow();
        QCOMPARE(dlg->editRow(), 2);
        // Unticked while the dialog shows row 2: skipped.
        setTicked(*form->model(), 3, false);
        // The row on show is deleted meanwhile (with row 1 ticked too).
        setTicked(*form->model(), 1, true);
        setTicked(*form->model(), 2, true);
        form->toolbarClicked("del"); // removes s1, s2, s5 (all ticked)
        QCOMPARE(names(*form), QStringList({"s3", "s4"}));
        // After the delete, row 2 is s4. Writing by the remembered number would rename s4 to
        // "ghost", which the comparisons below would catch.
        dlg->findChild<QLineEdit*>("Text1")->setText("ghost");
        dlg->okClicked(); // writes no row, finds no further ticked row
        QTRY_VERIFY(!dlg);
        QCOMPARE(names(*form), QStringList({"s3", "s4"}));
        QCOMPARE(storedNames(), QStringList({"s3", "s4"}));
    }

    void editDialogReopenKeepsContents()
    {
        auto form = startWith(3);
        tick(*form, {2});
        form->toolbarClicked("edit");
        EditSitesWindow* dlg = form->editWindow();
        dlg->findChild<QLineEdit*>("Text1")->setText("typed");
        // Row 1 now comes before the row on show. A second edit command still must not restart the
        // run there, nor throw away the text that was typed.
        tick(*form, {1});
        form->toolbarClicked("edit");
        QCOMPARE(form->editWindow(), dlg);
        QCOMPARE(dlg->findChild<QLineEdit*>("Text1")->text(), QStringLiteral("typed"));
        QCOMPARE(dlg->editRow(), 2);
    }

    // Enter and keypad Enter click a focused button, as Space does.
    void enterClicksFocusedButton_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        const struct
        {
            const char* window;
            const char* button;
        } buttons[] = {{"add", "OKButton"},
                       {"add", "CancelButton"},
                       {"edit", "OKButton"},
                       {"edit", "CancelButton"},
                       {"me", "Command1"}};
        for (const auto& b : buttons) {
            // addRow() formats the row name as printf does. Five buttons with two keys each make
            // ten rows, named so that a failure tells window, button and key.
            QTest::addRow("%s %s Return", b.window, b.button)
                << b.window << b.button << int(Qt::Key_Return);
            QTest::addRow("%s %s keypad Enter", b.window, b.button)
                << b.window << b.button << int(Qt::Key_Enter);
        }
    }
    void enterClicksFocusedButton()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, key);
        auto form = startWith(2);
        tick(*form, {1});
        form->show();
        QWidget* w = openWindow(*form, window);
        QVERIFY(w);
        // A click on OK or Cancel may close the window, and with it the button.
        QPointer<QPushButton> b = w->findChild<QPushButton*>(button);
        QVERIFY(b);
        QSignalSpy clicked(b.data(), &QAbstractButton::clicked);
        QVERIFY(focusOn(w, b));
        // The key goes to the native window, not straight to the button, so Qt's own focus
        // handling decides who receives it. That routing is part of what is tested.
        QTest::keyClick(w->windowHandle(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Exactly one click: a key handled both by the button and by the window would count two.
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!b || !b->isDefault());
    }

    // Enter in a text box clicks no button: none is a default button, not even one that had
    // the focus before.
    void enterInTextBoxClicksNothing_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        // Two windows, three boxes and two keys make twelve rows.
        for (const char* window : {"add", "edit"}) {
            for (const char* box : {"Text1", "Text2", "Text3"}) {
                QTest::addRow("%s %s Return", window, box) << window << box << int(Qt::Key_Return);
                QTest::addRow("%s %s keypad Enter", window, box)
                    << window << box << int(Qt::Key_Enter);
            }
        }
    }
    void enterInTextBoxClicksNothing()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(int, key);
        auto form = startWith(2);
        tick(*form, {1});
        form->show();
        QPointer<QWidget> w = openWindow(*form, window);
        QVERIFY(w);
        // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            spies << std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked);
        // Guards against an empty pass: with no buttons found, the loop over the spies would check
        // nothing.
        QVERIFY(spies.size() >= 2);
        // The OK button has had the focus: it must not have stayed a default button.
        QVERIFY(focusOn(w, w->findChild<QPushButton*>("OKButton")));
        auto* text = w->findChild<QLineEdit*>(box);
        QVERIFY(focusOn(w, text));
        const QByteArray before = m_folder->readWebIni();
        QTest::keyClick(w->windowHandle(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        for (const auto& spy : spies)
            QCOMPARE(spy->count(), 0);
        // Side effects are checked besides the clicks. A stray OK would bring up the empty-field
        // message in the add window, and would end the one-row run and close the edit window.
        QVERIFY(w && w->isVisible());
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_folder->readWebIni(), before);
    }

    void aboutWindow()
    {
        auto form = startWith(0);
        form->toolbarClicked("me");
        AboutWindow* about = form->aboutWindow();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("关于..."));
        QCOMPARE(about->findChild<QLabel*>("Label4")->text(), QStringLiteral("感谢您支持共享软件"));
        QCOMPARE(about->findChild<QPushButton*>("Command1")->text(), QStringLiteral("升级检查"));
        QCOMPARE(about->findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("版本 ") + QString::fromUtf8(ProductInfo::kVersion));
        // An address the build does not name is not shown.
        QCOMPARE(about->findChild<QLabel*>("Label7")->isVisibleTo(about),
                 !QString::fromUtf8(ProductInfo::kMakerSite).isEmpty());
        QCOMPARE(about->findChild<QLabel*>("Label6")->isVisibleTo(about),
                 !QString::fromUtf8(ProductInfo::kMakerEmail).isEmpty());
        // The window is doubled in size and the label must keep its place and size: the contents
        // are not laid out again.
        const QRect before = about->findChild<QLabel*>("Label5")->geometry();
        about->resize(about->width() * 2, about->height() * 2);
        QCOMPARE(about->findChild<QLabel*>("Label5")->geometry(), before);
    }

    void links_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QUrl>("expected");
        // Help opens the user guide that comes with the program; the maker's pages, where the
        // build names none, the guide as well.
        const QUrl guide = UserGuide::url();
        QVERIFY(guide.isLocalFile());
        const QString page = QString::fromUtf8(ProductInfo::kDownloadPage);
        // The status panels, the progress bar and Command1 share this target. With an empty
        // download page they lead to the local guide, so a click never opens an empty address.
        const QUrl download = page.isEmpty() ? guide : QUrl(page);
        QTest::newRow("help") << "help" << guide;
        QTest::newRow("Command1") << "Command1" << download;
        // A row is added only if the address exists. Otherwise the label is hidden and there is
        // nothing to click.
        if (!QString::fromUtf8(ProductInfo::kMakerSite).isEmpty())
            QTest::newRow("Label7") << "Label7" << download;
        if (!QString::fromUtf8(ProductInfo::kMakerEmail).isEmpty())
            QTest::newRow("Label6")
                << "Label6"
                << QUrl(QStringLiteral("mailto:") + QString::fromUtf8(ProductInfo::kMakerEmail));
        QTest::newRow("status panel js") << "js" << download;
        QTest::newRow("status panel js1") << "js1" << download;
        QTest::newRow("progress bar") << "ProgressBar1" << download;
    }
    void links()
    {
        QFETCH(QString, what);
        QFETCH(QUrl, expected);
        auto form = startWith(0);
        form->show();
        if (what == "help") {
            form->toolbarClicked("help");
        } else if (what.startsWith("Label") || what == "Command1") {
            form->toolbarClicked("me");
            QWidget* w = form->aboutWindow()->findChild<QWidget*>(what);
            QVERIFY(w);
            // Clicks three pixels from the right edge, likely beyond the end of the text, so the
            // whole label has to respond and not just its letters.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 3, w->height() / 2));
        } else {
            QWidget* w = form->findChild<QWidget*>(what);
            QVERIFY(w);
            // Made visible first, since these widgets may be hidden while no monitoring is going
            // on.
            w->setVisible(true);
            QTest::mouseClick(w, Qt::LeftButton);
        }
        QCOMPARE(m_links, QList<QUrl>{expected});
        QVERIFY(m_messages.isEmpty());
    }

    // The exit command goes straight to the exit handler, once, and leaves the file byte for byte
    // as it was, even with a row ticked.
    void exitEndsAtOnceWithoutWriting()
    {
        auto form = startWith(2);
        tick(*form, {1});
        const QByteArray before = m_folder->readWebIni();
        form->toolbarClicked("exit");
        QCOMPARE(m_exits, 1);
        QCOMPARE(m_folder->readWebIni(), before);
    }

    // Kept last: closing the main window asks the application to quit.
    void closingMainWindowClosesTheOthers()
    {
        auto form = startWith(2);
        tick(*form, {1});
        form->show();
        form->toolbarClicked("add");
        form->toolbarClicked("edit");
        form->toolbarClicked("me");
        // Guarded pointers, because closing may destroy a window or only hide it; the check below
        // accepts both.
        QPointer<QWidget> windows[] = {form->addWindow(), form->editWindow(), form->aboutWindow()};
        const QByteArray before = m_folder->readWebIni();
        QVERIFY(form->close());
        for (const auto& w : windows)
            QTRY_VERIFY(!w || !w->isVisible());
        QCOMPARE(m_exits, 0); // nothing was waiting: an ordinary quit
        QCOMPARE(m_folder->readWebIni(), before);
    }
};

// Supplies main() with a QApplication and runs the slots in the order they are declared, which is
// what keeps the closing test last. The moc output is included below because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
