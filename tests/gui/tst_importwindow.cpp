/*
 * Drives the import of sites through the real main window and its import window, and judges the
 * result by the site list, the table and the ini file on disk. A test first calls makeWindow(),
 * which writes the starting sites and shows a MainWindow over that folder, then openImport(),
 * which needs that window. Rows reach the preview from the clipboard, from a file or as plain
 * text, and are added only when the OK button is clicked. The folder, the window and the collected
 * messages belong to the base class and are renewed around each test by init() and cleanup().
 */
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "SiteListMenu.h"
#include "dialogs/ImportPreviewModel.h"
#include "dialogs/ImportSitesWindow.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;
using P = ImportPreviewModel;
using M = SiteTableModel;

// The import window over a main window with two sites: what the preview
// marks, what the tick lets through, and the one step that one undo takes back.
class TestImportWindow : public MainWindowTest
{
    Q_OBJECT

    const QStringList m_start = {u"县政府"_s, u"http://www.example.gov.cn/"_s, u"欢迎"_s,
                                 u"一中"_s,   u"http://school.example.cn/"_s,  u"校园"_s};

    // The ini file has to be written before the MainWindow is made, so that the window starts with
    // the sites of m_start: six strings, three for each site, in the order name, address, keyword.
    void makeWindow()
    {
        m_folder->writeWebIni(SiteFile::serialize(m_start));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Goes through the menu action, as a user would, and then asks the menu for the window it
    // opened. Returns null when the action or the window is not there, so callers verify the
    // pointer before using it.
    ImportSitesWindow* openImport()
    {
        auto* action = m_form->findChild<QAction*>(u"importSitesAction"_s);
        if (!action)
            return nullptr;
        action->trigger();
        ImportSitesWindow* window = m_form->siteListMenu()->importWindow();
        if (window)
            (void)QTest::qWaitForWindowExposed(window);
        return window;
    }

    // Reads the tick as the view does, through the check state of the Tick column; rows count from
    // 0 here.
    static bool ticked(ImportSitesWindow* window, int row)
    {
        return window->preview()->index(row, P::Tick).data(Qt::CheckStateRole).toInt() ==
               Qt::Checked;
    }
    // Tells whether the user may change the tick at all, which is separate from its present state:
    // a site already in the list starts without a tick but can be given one.
    static bool tickable(ImportSitesWindow* window, int row)
    {
        return window->preview()->flags(window->preview()->index(row, P::Tick)) &
               Qt::ItemIsUserCheckable;
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void previewMarks_data();
    void previewMarks();
    void okAddsAtTheEndAndOneUndoTakesAllBack();
    void exportThenImportGivesTheSameList();
    void escapeClosesAndAddsNothing();
};

// The clip holds tab-separated fields: name, address, keyword, group. The remark is only the
// beginning of the expected text, and an empty one means that the row must carry no remark.
void TestImportWindow::previewMarks_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("tickedAtFirst");
    QTest::addColumn<bool>("canTick");
    QTest::newRow("new site, paste button") << u"新站\thttp://new.example.cn/\t新\t企业客户\r\n"_s
                                            << false << QString() << true << true;
    QTest::newRow("new site, Ctrl+V")
        << u"新站\thttp://new.example.cn/\t新\t\r\n"_s << true << QString() << true << true;
    // Only the address matches a site of m_start; the name differs, so the remark comes from the
    // address. The row may still be ticked by hand.
    QTest::newRow("already in the list") << u"别名\thttp://school.example.cn/\t校园\r\n"_s << false
                                         << u"已在列表中"_s << false << true;
    QTest::newRow("empty keyword")
        << u"新站\thttp://new.example.cn/\t\r\n"_s << true << u"有空项"_s << false << false;
    // The colon after http is missing, so the row gets a remark that starts with the words given
    // here and can never be ticked.
    QTest::newRow("address that does not parse")
        << u"新站\thttp//new.example.cn/\t新\r\n"_s << false << u"网址有误："_s << false << false;
}

void TestImportWindow::previewMarks()
{
    QFETCH(QString, clip);
    QFETCH(bool, byKey);
    QFETCH(QString, remark);
    QFETCH(bool, tickedAtFirst);
    QFETCH(bool, canTick);
    makeWindow();
    ImportSitesWindow* window = openImport();
    QVERIFY(window);
    // A good row goes in front of the row under test, so the case is always row 1, and row 0 shows
    // that a bad neighbour does not spoil a good row.
    QGuiApplication::clipboard()->setText(u"首站\thttp://first.example.cn/\t首\r\n"_s + clip);
    // Both ways of pasting read the same clipboard; the key press goes to the table, because that
    // is where the focus would be.
    if (byKey)
        QTest::keyClick(window->findChild<QTableView*>(u"previewTable"_s), Qt::Key_V,
                        Qt::ControlModifier);
    else
        QTest::mouseClick(window->findChild<QPushButton*>(u"pasteButton"_s), Qt::LeftButton);
    P* preview = window->preview();
    QCOMPARE(preview->rowCount(), 2);
    QCOMPARE(preview->index(0, P::Name).data().toString(), u"首站"_s);
    QVERIFY(ticked(window, 0));
    const QString told = preview->index(1, P::Remark).data().toString();
    QVERIFY2(remark.isEmpty() ? told.isEmpty() : told.startsWith(remark), qPrintable(told));
    QCOMPARE(ticked(window, 1), tickedAtFirst);
    QCOMPARE(tickable(window, 1), canTick);
    // A row that cannot be added takes no tick.
    QCOMPARE(preview->setData(preview->index(1, P::Tick), Qt::Checked, Qt::CheckStateRole),
             canTick);
    // For the site already in the list this is a real change, from no tick to a tick; for a
    // refused row the state must stay as it was.
    QCOMPARE(ticked(window, 1), canTick);
    if (clip.contains(u"企业客户"_s))
        QCOMPARE(preview->index(1, P::Group).data().toString(), u"企业客户"_s);
}

void TestImportWindow::okAddsAtTheEndAndOneUndoTakesAllBack()
{
    makeWindow();
    const QByteArray before = m_folder->readWebIni();
    // A file as a spreadsheet saves it in GBK, with a header and a bad row.
    const QString text = u"名称,网址,关键字,分组\r\n"
                         u"甲,http://a.example.cn/,\"甲,乙\",县政府\r\n"
                         u"乙,http://b.example.cn/,乙,\r\n"
                         u"丙,http://c.example.cn/,丙,\r\n"
                         u"坏,http//bad.example.cn/,坏,\r\n"_s;
    // The inner block closes the file before showFile() reads it; otherwise the text could still
    // sit in the write buffer.
    const QString path = m_folder->path() + u"/list.csv"_s;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringEncoder("GB18030").encode(text));
    }
    ImportSitesWindow* window = openImport();
    QVERIFY(window);
    QVERIFY(window->showFile(path));
    P* preview = window->preview();
    // Five lines give four rows, since the header is not a site. The quoted keyword keeps its
    // comma instead of being split into two fields.
    QCOMPARE(preview->rowCount(), 4);
    QCOMPARE(preview->index(0, P::Keyword).data().toString(), u"甲,乙"_s);
    QVERIFY(!ticked(window, 3));
    // The operator leaves 乙 out.
    QVERIFY(preview->setData(preview->index(1, P::Tick), Qt::Unchecked, Qt::CheckStateRole));
    // The spy counts insertions, not rows: two sites are added, yet one signal is expected,
    // because they go in as one block.
    QSignalSpy inserted(m_form->session()->table(), &SiteTable::rowsAboutToBeInserted);
    QTest::mouseClick(window->findChild<QPushButton*>(u"okButton"_s), Qt::LeftButton);
    QCOMPARE(inserted.size(), 1);
    // The window may go away only after control returns to the event loop, hence the retrying
    // check.
    QTRY_VERIFY(!m_form->siteListMenu()->importWindow());
    SiteList* sites = m_form->session()->sites();
    QStringList expected = m_start;
    expected << u"甲"_s << u"http://a.example.cn/"_s << u"甲,乙"_s << u"丙"_s
             << u"http://c.example.cn/"_s << u"丙"_s;
    QCOMPARE(sites->values(), expected);
    // Rows of cell() count from 1: the two starting sites are 1 and 2, so the first imported one
    // is 3.
    QCOMPARE(cell(3, M::ColName), u"甲"_s);
    // On disk, read by a start of its own.
    QCOMPARE(SiteFile(m_folder->webIni()).load().value(), expected);
    QVERIFY(m_messages.isEmpty());

    QAction* undo = m_form->undoAction();
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(sites->values(), m_start);
    QCOMPARE(SiteFile(m_folder->webIni()).load().value(), m_start);
    QVERIFY(m_form->findChild<QStatusBar*>()->currentMessage().contains(u"撤销导入"_s));
    // Nothing is left to undo after one step, so the import was not recorded site by site.
    QVERIFY(!undo->isEnabled());
    Q_UNUSED(before);
}

void TestImportWindow::exportThenImportGivesTheSameList()
{
    makeWindow();
    const QString path = m_folder->path() + u"/out.csv"_s;
    QVERIFY(m_form->siteListMenu()->exportTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The export starts with the UTF-8 byte order mark, by which spreadsheets recognise the
    // encoding.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));

    // Imported into an empty list: the same sites, in the same order.
    m_form.reset();
    // The first window is destroyed before the file is emptied, so that two windows never work on
    // the same folder.
    m_folder->writeWebIni(QByteArray());
    m_form = std::make_unique<MainWindow>(m_folder->path());
    m_form->show();
    ImportSitesWindow* window = openImport();
    QVERIFY(window);
    QVERIFY(window->showFile(path));
    QTest::mouseClick(window->findChild<QPushButton*>(u"okButton"_s), Qt::LeftButton);
    QCOMPARE(m_form->session()->sites()->values(), m_start);
}

void TestImportWindow::escapeClosesAndAddsNothing()
{
    makeWindow();
    ImportSitesWindow* window = openImport();
    QVERIFY(window);
    // This row is new and complete, so OK would have added it; the unchanged list below is
    // therefore due to Escape alone.
    window->showText(u"新站\thttp://new.example.cn/\t新\r\n"_s);
    QTest::keyClick(window->findChild<QTableView*>(u"previewTable"_s), Qt::Key_Escape);
    QTRY_VERIFY(!m_form->siteListMenu()->importWindow());
    QCOMPARE(m_form->session()->sites()->values(), m_start);
}

QTEST_MAIN(TestImportWindow)
#include "tst_importwindow.moc"
