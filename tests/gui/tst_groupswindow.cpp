/*
 * Drives a real main window over a folder of three sites and checks that the group data, the panel
 * beside the table and the undo action stay in step. The tests begin with makeWindow(), which
 * writes the site file before the window reads it; sites are then named by their place in the
 * table, from 1. Changes are made through SiteGroups, the row menu, synthetic drag events or the
 * channels window, and are read back from SiteGroups, the panel's list or the table's selection.
 * The panel may follow a change with a delay, so a test either polls with QTRY or calls
 * listTexts(), which refreshes it first.
 */
#include "GroupPanel.h"
#include "ListUndo.h"
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "RowMenu.h"
#include "dialogs/GroupChannelsWindow.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;

// The groups in the main window: none shows the table as it always was; a
// group brings its list beside the table with its counts; rows move by the
// row menu and by a drop, and one undo takes a move back.
class TestGroupsWindow : public MainWindowTest
{
    Q_OBJECT

    void makeWindow()
    {
        // serialize() takes one flat list with three texts per site, so these nine make sites 1 to
        // 3. The file has to exist before the MainWindow is constructed, since the window gets
        // nothing but the folder's path.
        m_folder->writeWebIni(
            SiteFile::serialize({u"县政府"_s, u"http://www.example.gov.cn/"_s, u"欢迎"_s, u"一中"_s,
                                 u"http://school.example.cn/"_s, u"校园"_s, u"公司"_s,
                                 u"http://co.example.cn/"_s, u"产品"_s}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->show();
        // Geometry and item positions are used below, and they are settled only once the window is
        // laid out and on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    SiteGroups* groups() const { return w()->groups(); }
    // Table numbers start at 1 while view rows start at 0, so id(1) belongs to the site in row 0.
    SiteId id(int number) const { return w()->table()->at(number)->id; }
    QStringList listTexts() const
    {
        // Without this refresh the list could still show the state before the last change. Tests
        // that need item positions call this function too and ignore the texts.
        m_form->groupPanel()->refreshNow();
        QStringList texts;
        const QListWidget* list = m_form->groupPanel()->list();
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    }

private slots:
    // Qt Test calls init() and cleanup() around every test function and every data row, so each of
    // them gets a new folder.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void noGroupLooksAsBefore();
    void listShowsCountsAndFaults();
    void rowMenuMovesAndUndoTakesItBack();
    void dropOnAGroupMoves();
    void clickSelectsTheGroupsRows();
    void channelsWindowChoosesTheChannels_data();
    void channelsWindowChoosesTheChannels();
};

void TestGroupsWindow::noGroupLooksAsBefore()
{
    makeWindow();
    QTreeView* view = m_form->listView();
    QCOMPARE(view->model()->columnCount(), 11);
    QVERIFY(!m_form->groupPanel()->isVisible());
    // Taken before any group exists, this rectangle is the reference both for the narrowed table
    // and for its full return at the end.
    const QRect before = view->geometry();
    QVERIFY(groups()->add(u"县政府"_s).ok());
    QTRY_VERIFY(m_form->groupPanel()->isVisible());
    // The panel takes its room from the left: the table's left edge moves while the right edge
    // stays where it was.
    QVERIFY(view->geometry().left() > before.left());
    QCOMPARE(view->geometry().right(), before.right());
    QVERIFY(m_form->groupPanel()->geometry().right() < view->geometry().left());
    QVERIFY(groups()->remove(u"县政府"_s).ok());
    QTRY_VERIFY(!m_form->groupPanel()->isVisible());
    QCOMPARE(view->geometry(), before);
}

void TestGroupsWindow::listShowsCountsAndFaults()
{
    makeWindow();
    // The group 县政府 was not added beforehand, so moving sites into a name that does not exist yet
    // has to create it.
    QVERIFY(groups()->moveSites({id(1), id(2)}, u"县政府"_s).ok());
    QVERIFY(groups()->add(u"企业客户"_s).ok());
    QCOMPARE(listTexts(),
             (QStringList{u"县政府（2 个）"_s, u"企业客户（0 个）"_s, u"未分组（1 个）"_s}));
    // An Error outcome for site 2 is applied with its counters unchanged, so one of the group's
    // two sites is now faulty and its text gains the second figure.
    CheckOutcome error;
    error.kind = CheckOutcome::Kind::Error;
    w()->table()->applyOutcome(w()->table()->at(2), error, w()->table()->at(2)->counters);
    QCOMPARE(listTexts().first(), u"县政府（2 个，1 个异常）"_s);
}

void TestGroupsWindow::rowMenuMovesAndUndoTakesItBack()
{
    makeWindow();
    QVERIFY(groups()->add(u"县政府"_s).ok());
    QTreeView* view = m_form->listView();
    view->setCurrentIndex(view->model()->index(0, 0));
    // The range names column 0 alone, and the Rows flag widens it to whole rows. Rows 0 and 1 are
    // sites 1 and 2, as a user would have selected them.
    view->selectionModel()->select(
        QItemSelection(view->model()->index(0, 0), view->model()->index(1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QAction* move = m_form->rowAction(u"moveToGroup"_s);
    QVERIFY(move);
    move->trigger();
    QMenu* menu = nullptr;
    // The menu is looked for by its object name until it turns up, because triggering the action
    // need not create it at once.
    QTRY_VERIFY((menu = m_form->findChild<QMenu*>(u"moveToGroupMenu"_s)));
    QAction* county = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == u"县政府"_s)
            county = a;
    QVERIFY(county);
    county->trigger();
    // Triggering an action from code does not close the popup as a click would, so the menu is
    // closed by hand.
    menu->close();
    QCOMPARE(groups()->groupOf(id(1)), u"县政府"_s);
    QCOMPARE(groups()->groupOf(id(2)), u"县政府"_s);
    // An ungrouped site reports an empty group name; site 3 was not selected and has to stay that
    // way.
    QCOMPARE(groups()->groupOf(id(3)), QString());
    QCOMPARE(m_form->statusText(), u"已将 2 个网站移到分组“县政府”"_s);
    QVERIFY(m_form->undoAction()->isEnabled());

    // A single undo takes both sites back and then has nothing more to offer, so the move counted
    // as one step and not as one per site.
    m_form->undoAction()->trigger();
    QCOMPARE(groups()->groupOf(id(1)), QString());
    QCOMPARE(groups()->groupOf(id(2)), QString());
    QVERIFY(!m_form->undoAction()->isEnabled());
    // What the next start reads.
    SiteList again(m_folder->path());
    // A second SiteList reads the same folder from disk, which shows that the undo was saved and
    // not just applied in memory. The added group is still there, since the undo covers the move
    // alone.
    QVERIFY(again.load().ok());
    QCOMPARE(SiteGroups(&again).groupOf(again.table()->at(1)->id), QString());
    QCOMPARE(SiteGroups(&again).names(), QStringList{u"县政府"_s});
}

void TestGroupsWindow::dropOnAGroupMoves()
{
    makeWindow();
    QVERIFY(groups()->add(u"企业客户"_s).ok());
    QListWidget* list = m_form->groupPanel()->list();
    QTRY_VERIFY(list->isVisible());
    listTexts();
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QMimeData mime;
    // The dragged data is a list of decimal ids, each followed by a newline. Site 3 comes before
    // site 1 here, so the drop must not rely on table order.
    mime.setData(QLatin1String(GroupPanel::kSiteIdsMime),
                 QByteArray::number(id(3)) + '\n' + QByteArray::number(id(1)) + '\n');
    // Item views receive drag and drop on their viewport, so the events go there and the position
    // is in viewport coordinates. The enter event comes first, as it does in a real drag.
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QTRY_COMPARE(groups()->groupOf(id(3)), u"企业客户"_s);
    QCOMPARE(groups()->groupOf(id(1)), u"企业客户"_s);
    QCOMPARE(groups()->groupOf(id(2)), QString());
    // Something else dropped is refused.
    QMimeData text;
    text.setText(u"x"_s);
    QDragEnterEvent other(at, Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &other);
    QVERIFY(!other.isAccepted());
}

void TestGroupsWindow::clickSelectsTheGroupsRows()
{
    makeWindow();
    QVERIFY(groups()->moveSites({id(1), id(3)}, u"县政府"_s).ok());
    QListWidget* list = m_form->groupPanel()->list();
    listTexts();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QList<int> rows;
    for (const QModelIndex& index : m_form->listView()->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order for its rows, so they are sorted before comparing.
    // Sites 1 and 3 are rows 0 and 2.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<int>{0, 2}));
}

void TestGroupsWindow::channelsWindowChoosesTheChannels_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("ticked");
    // The first and last rows both tick nothing, yet they mean different things: the default
    // stores no list at all, while "none" stores an empty one.
    QTest::newRow("the default") << true << QStringList();
    QTest::newRow("one robot") << false << QStringList{u"robot2"_s};
    QTest::newRow("the mail and a robot") << false << QStringList{u"email"_s, u"robot1"_s};
    QTest::newRow("none") << false << QStringList();
}

void TestGroupsWindow::channelsWindowChoosesTheChannels()
{
    QFETCH(bool, all);
    QFETCH(QStringList, ticked);
    makeWindow();
    QVERIFY(groups()->add(u"县政府"_s).ok());
    // The panel is given a function that returns pairs of key and label. The key is what a group
    // stores, and it is also the object name under which the tick box is found below.
    m_form->groupPanel()->setChannels([] {
        return QList<std::pair<QString, QString>>{
            {u"email"_s, u"邮件"_s}, {u"robot1"_s, u"机器人 1"_s}, {u"robot2"_s, u"机器人 2"_s}};
    });
    m_form->groupPanel()->openChannels(u"县政府"_s);
    GroupChannelsWindow* window = nullptr;
    QTRY_VERIFY((window = m_form->findChild<GroupChannelsWindow*>()));
    // A newly added group starts with all channels, so this button is checked before anything is
    // chosen.
    QVERIFY(window->findChild<QRadioButton*>(u"allChannelsButton"_s)->isChecked());
    window->findChild<QRadioButton*>(all ? u"allChannelsButton"_s : u"chosenChannelsButton"_s)
        ->setChecked(true);
    for (const QString& key : ticked)
        window->findChild<QCheckBox*>(key)->setChecked(true);
    window->findChild<QPushButton*>(u"okButton"_s)->click();
    // std::nullopt stands for "all channels" and an empty list for "no channel". Comparing the
    // optional as a whole keeps the two apart.
    const std::optional<QStringList> expected =
        all ? std::nullopt : std::optional<QStringList>(ticked);
    QCOMPARE(groups()->groups().first().channels, expected);
}

QTEST_MAIN(TestGroupsWindow)
#include "tst_groupswindow.moc"
