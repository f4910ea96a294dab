#include "HeaderSortCycle.h"
#include "MainStatusBar.h"
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "SiteFilterBar.h"
#include "SiteFilterModel.h"
#include "SiteTableModel.h"
#include "fetch/Page.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteGroups.h"
#include "sites/SiteTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

// The filter above the table and the header's sort: which rows show and in what order, while
// the row numbers, web.ini's order and what the commands act on stay as they were.
class TestSiteFilter : public MainWindowTest
{
    Q_OBJECT

    // Five sites: two county offices, a school, a company and a port check.
    void makeWindow()
    {
        m_folder->writeWebIni(SiteFile::serialize({
            u"县人民政府"_s, u"http://gov.localhost:9/"_s, u"人民政府"_s,   // 1
            u"实验小学"_s, u"http://School.EDU.localhost:9/"_s, u"欢迎"_s,  // 2
            u"县交通运输局"_s, u"http://jt.gov.localhost:9/"_s, u"交通"_s,  // 3
            u"星辰科技"_s, u"http://xingchen.localhost:9/"_s, u"Welcome"_s, // 4
            u"站10"_s, u"tcp://db.localhost:9"_s, u"ready"_s,               // 5
        }));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        SiteGroups* groups = w()->groups();
        QVERIFY(groups->add(u"县政府"_s).ok());
        QVERIFY(groups->add(u"企业客户"_s).ok());
        QVERIFY(groups->moveSites({row(1)->id, row(3)->id}, u"县政府"_s).ok());
        QVERIFY(groups->moveSites({row(2)->id, row(4)->id, row(5)->id}, u"企业客户"_s).ok());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    QTreeView* view() const { return m_form->findChild<QTreeView*>(u"ListView1"_s); }
    QLineEdit* filterBox() const { return m_form->findChild<QLineEdit*>(u"filterBox"_s); }
    QComboBox* statusBox() const { return m_form->findChild<QComboBox*>(u"filterStatusBox"_s); }
    // The row numbers the view shows, top to bottom, read from their number cells.
    QList<int> shown() const
    {
        QList<int> numbers;
        const QAbstractItemModel* m = view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            numbers << m->index(r, M::ColNumber).data().toInt();
        return numbers;
    }
    // Typed a character at a time, as an input method hands over Chinese text.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(filterBox(), &commit);
        }
    }
    void chooseStatus(const QString& text)
    {
        const int i = statusBox()->findText(text);
        QVERIFY2(i >= 0, qPrintable(text));
        statusBox()->setCurrentIndex(i);
    }
    SiteRowRef row(int number) const { return w()->table()->at(number); }
    void fail(int number, CheckOutcome::Kind kind)
    {
        CheckOutcome outcome;
        outcome.kind = kind;
        w()->table()->applyOutcome(row(number), outcome, row(number)->counters);
    }

private slots:
    void init() { setUp(); }
    void cleanup()
    {
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
        tearDown();
    }

    void text_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("part of a Chinese name") << u"县"_s << QList<int>{1, 3};
        QTest::newRow("an address, any case") << u"school.edu"_s << QList<int>{2};
        QTest::newRow("a keyword, any case") << u"WELCOME"_s << QList<int>{4};
        QTest::newRow("a group") << u"企业客户"_s << QList<int>{2, 4, 5};
        QTest::newRow("a port address") << u"tcp://"_s << QList<int>{5};
        QTest::newRow("spaces around are no part of it") << u"  交通 "_s << QList<int>{3};
        QTest::newRow("nothing matches") << u"不存在"_s << QList<int>{};
    }
    // As the text is typed only the rows holding it remain, each with its own number, and the
    // status bar counts them; an empty box shows every row and the count goes.
    void text()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, rows);
        makeWindow();
        QVERIFY(filterBox()->isVisible());
        QVERIFY(filterBox()->geometry().bottom() < view()->geometry().top());
        QCOMPARE(m_form->statusPanel()->filterCountText(), QString());
        type(typed);
        QCOMPARE(shown(), rows);
        QCOMPARE(m_form->statusPanel()->filterCountText(),
                 u"显示 %1 / 5 个网站"_s.arg(rows.size()));
        QVERIFY(m_form->findChild<QWidget*>(u"filterCount"_s)->isVisible());
        filterBox()->clear();
        QCOMPARE(shown(), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(m_form->statusPanel()->filterCountText(), QString());
        QVERIFY(!m_form->findChild<QWidget*>(u"filterCount"_s)->isVisible());
    }

    void status_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("all") << u"全部"_s << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("at fault: a fault or an error") << u"故障"_s << QList<int>{2, 5};
        QTest::newRow("tampered") << u"有木马"_s << QList<int>{3};
        QTest::newRow("not ticked") << u"未勾选"_s << QList<int>{2, 3, 5};
        QTest::newRow("slow: the latest answer was") << u"响应慢"_s << QList<int>{4};
    }
    // The choice of status, with the text as well, and live: a row that changes leaves or
    // joins the rows shown.
    void status()
    {
        QFETCH(QString, choice);
        QFETCH(QList<int>, rows);
        makeWindow();
        fail(2, CheckOutcome::Kind::Fault);
        fail(5, CheckOutcome::Kind::Error);
        w()->table()->recordComparison(row(3), Page::fromText(u"<p>变了</p>"_s), true,
                                       QDateTime::currentDateTime());
        w()->table()->setChecked(1, true);
        w()->table()->setChecked(4, true);
        CheckOutcome slow;
        slow.kind = CheckOutcome::Kind::Success;
        slow.slow = true;
        w()->table()->applyOutcome(row(4), slow, row(4)->counters);
        chooseStatus(choice);
        QCOMPARE(shown(), rows);
        QCOMPARE(m_form->statusPanel()->filterCountText(),
                 choice == u"全部"_s ? QString() : u"显示 %1 / 5 个网站"_s.arg(rows.size()));

        // Status and text together.
        filterBox()->setText(u"县"_s);
        QList<int> both;
        for (int r : rows)
            if (r == 1 || r == 3)
                both << r;
        QCOMPARE(shown(), both);
        filterBox()->clear();

        // A row that recovers leaves "故障"; one that fails joins it.
        if (choice == u"故障"_s) {
            CheckOutcome fine;
            fine.kind = CheckOutcome::Kind::Success;
            w()->table()->applyOutcome(row(2), fine, row(2)->counters);
            fail(4, CheckOutcome::Kind::Error);
            QCOMPARE(shown(), (QList<int>{4, 5}));
            QCOMPARE(m_form->statusPanel()->filterCountText(), u"显示 2 / 5 个网站"_s);
        }
    }

    // A header click sorts by that column, the next one the other way round, the third gives
    // the file's order back (equal cells in the file's order, then the other way round); web.ini
    // is not written, the numbers stay each row's own.
    void sortCycle_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<int>>("ascending");
        // By reading: 实(shí) 县(xiàn) 县交(jiāo) before 县人(rén) 星(xīng) 站(zhàn).
        QTest::newRow("name") << int(M::ColName) << QList<int>{2, 3, 1, 4, 5};
        QTest::newRow("address") << int(M::ColUrl) << QList<int>{1, 3, 2, 4, 5};
        QTest::newRow("tick") << int(M::ColCheck) << QList<int>{1, 3, 5, 2, 4};
    }
    void sortCycle()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, ascending);
        makeWindow();
        w()->table()->setChecked(2, true);
        w()->table()->setChecked(4, true);
        const QByteArray file = m_folder->readWebIni();
        QHeaderView* header = view()->header();
        const auto click = [&] {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2));
        };
        if (column == M::ColCheck) // the select-all box covers the middle of that section
            m_form->sortCycle()->click(column);
        else
            click();
        QCOMPARE(shown(), ascending);
        QVERIFY(header->isSortIndicatorShown());
        const QList<int> descending(ascending.rbegin(), ascending.rend());
        column == M::ColCheck ? m_form->sortCycle()->click(column) : click();
        QCOMPARE(shown(), descending);
        column == M::ColCheck ? m_form->sortCycle()->click(column) : click();
        QCOMPARE(shown(), (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(!header->isSortIndicatorShown());
        QCOMPARE(m_folder->readWebIni(), file);
        QCOMPARE(w()->table()->at(1)->name, u"县人民政府"_s);
    }

    // Numbers within names sort as numbers.
    void sortReadsNumbers()
    {
        m_folder->writeWebIni(SiteFile::serialize({u"站10"_s, u"http://a.localhost:9/"_s, u"a"_s,
                                                   u"站2"_s, u"http://b.localhost:9/"_s, u"b"_s}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->sortCycle()->click(M::ColName);
        QCOMPARE(shown(), (QList<int>{2, 1}));
    }

    // Under a filter and a sort, the toolbar's commands still take the ticked rows, shown or
    // not; the keys and the row menu take the row under the cursor.
    void commandsKeepTheirRows()
    {
        makeWindow();
        w()->table()->setChecked(1, true);
        w()->table()->setChecked(4, true);
        filterBox()->setText(u"企业客户"_s); // rows 2, 4, 5
        m_form->sortCycle()->click(M::ColName);
        m_form->sortCycle()->click(M::ColName); // 5, 4, 2
        QCOMPARE(shown(), (QList<int>{5, 4, 2}));

        // Space on the view's first row ticks row 5.
        view()->setFocus();
        view()->setCurrentIndex(view()->model()->index(0, M::ColName));
        QTest::keyClick(view(), Qt::Key_Space);
        QVERIFY(w()->table()->isChecked(5));
        QTest::keyClick(view(), Qt::Key_Space);
        QVERIFY(!w()->table()->isChecked(5));

        // The delete of the toolbar takes the ticked rows 1 and 4, the hidden one too.
        m_form->toolbarClicked(u"del"_s);
        QCOMPARE(w()->table()->count(), 3);
        QCOMPARE(w()->table()->at(1)->name, u"实验小学"_s);
        QCOMPARE(shown(), (QList<int>{3, 1}));
        QCOMPARE(cellText(*view()->model(), 1, M::ColName), u"站10"_s);
        QCOMPARE(m_form->statusPanel()->filterCountText(), u"显示 2 / 3 个网站"_s);
        // web.ini keeps the file's order.
        QCOMPARE(SiteFile::parse(SiteFile::decode(m_folder->readWebIni())),
                 (QStringList{u"实验小学"_s, u"http://School.EDU.localhost:9/"_s, u"欢迎"_s,
                              u"县交通运输局"_s, u"http://jt.gov.localhost:9/"_s, u"交通"_s,
                              u"站10"_s, u"tcp://db.localhost:9"_s, u"ready"_s}));

        // The row menu on the view's second row deletes row 1, the school.
        const QRect rect = view()->visualRect(view()->model()->index(1, M::ColName));
        emit view()->customContextMenuRequested(rect.center());
        m_form->rowAction(u"deleteRow"_s)->trigger();
        m_form->rowMenu()->close();
        QCOMPARE(w()->table()->count(), 2);
        QCOMPARE(w()->table()->at(1)->name, u"县交通运输局"_s);
    }

    // The select-all box under a filter ticks and unticks the rows shown only.
    void selectAllTakesTheRowsShown()
    {
        makeWindow();
        filterBox()->setText(u"县政府"_s);
        auto* box = m_form->findChild<QCheckBox*>(u"Check1"_s);
        box->click();
        QList<int> ticked;
        for (int r = 1; r <= 5; ++r)
            if (w()->table()->isChecked(r))
                ticked << r;
        QCOMPARE(ticked, (QList<int>{1, 3}));
        filterBox()->clear();
        box->click(); // off, for all
        box->click(); // on, for all
        for (int r = 1; r <= 5; ++r)
            QVERIFY(w()->table()->isChecked(r));
    }

    // Ctrl+F puts the cursor in the box from anywhere in the window; Esc there empties it and
    // leaves the window open.
    void keys()
    {
        makeWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(filterBox()->hasFocus());
        type(u"县"_s);
        QCOMPARE(shown(), (QList<int>{1, 3}));
        QTest::keyClick(filterBox(), Qt::Key_Escape);
        QCOMPARE(filterBox()->text(), QString());
        QCOMPARE(shown(), (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(m_form->isVisible());
        QCOMPARE(m_form->rowAction(u"findSites"_s)->shortcut(), QKeySequence(QKeySequence::Find));
    }

    // A site moved into a group, or a group renamed, is found by its new name at once.
    void groupChangesAreFollowed()
    {
        makeWindow();
        filterBox()->setText(u"县政府"_s);
        QCOMPARE(shown(), (QList<int>{1, 3}));
        QVERIFY(w()->groups()->moveSites({row(2)->id}, u"县政府"_s).ok());
        QCOMPARE(shown(), (QList<int>{1, 2, 3}));
        QVERIFY(w()->groups()->rename(u"县政府"_s, u"县直单位"_s).ok());
        QCOMPARE(shown(), (QList<int>{}));
        filterBox()->setText(u"直单"_s);
        QCOMPARE(shown(), (QList<int>{1, 2, 3}));
    }

    // Sites added or taken away meanwhile are counted.
    void countFollowsTheList()
    {
        makeWindow();
        filterBox()->setText(u"县"_s);
        QCOMPARE(m_form->statusPanel()->filterCountText(), u"显示 2 / 5 个网站"_s);
        QVERIFY(w()->sites()->addSite(u"网站"_s, u"http://x.localhost:9/"_s, u"x"_s).ok());
        QCOMPARE(m_form->statusPanel()->filterCountText(), u"显示 2 / 6 个网站"_s);
        QVERIFY(w()->sites()->addSite(u"县医院"_s, u"http://y.localhost:9/"_s, u"y"_s).ok());
        QCOMPARE(shown(), (QList<int>{1, 3, 7}));
        QCOMPARE(m_form->statusPanel()->filterCountText(), u"显示 3 / 7 个网站"_s);
    }
};

QTEST_MAIN(TestSiteFilter)
#include "tst_sitefilter.moc"
