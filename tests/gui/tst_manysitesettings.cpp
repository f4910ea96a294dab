/*
 * Exercises the settings window for several selected sites through the path an operator takes:
 * select rows, open the row menu, tick settings, press OK, undo. makeWindow() must run first in a
 * test, since it writes four sites, opens the main window and gives the rows settings that partly
 * agree and partly differ. openOn() then selects rows and triggers the menu command, and shown()
 * finds whichever settings window came up. Results are read back from the settings store and not
 * from the dialog, so the tests see what was really kept.
 */
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "SiteTableModel.h"
#include "dialogs/ManySiteSettingsWindow.h"
#include "dialogs/SiteSettingsWindow.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;
using M = SiteTableModel;

// "网站设置…" on several selected rows of the main window: what the sites share and where
// they differ, the ticked settings going to all of them, and one undo.
class TestManySiteSettings : public MainWindowTest
{
    Q_OBJECT

    void makeWindow()
    {
        QStringList values;
        // Four sites are made and the tests select at most three, which leaves row 4 as a witness
        // that unselected sites aren't touched.
        for (int i = 1; i <= 4; ++i)
            values << u"站%1"_s.arg(i) << u"http://s%1.localhost:9/"_s.arg(i) << u"k"_s;
        m_folder->writeWebIni(SiteFile::serialize(values));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        SiteSettingsStore* store = w()->sites()->settings();
        for (int r = 1; r <= 4; ++r) {
            SiteSettings s;
            s.timing.timeoutSeconds = r == 2 ? 30 : 10; // differs among rows 1 to 3
            s.timing.failuresToAlarm = 3;               // shared
            QVERIFY(store->setSettings(id(r), s).ok());
        }
        // The stored settings are read back and extended, so row 1 keeps its timing and differs
        // from rows 2 and 3 only by one more ignore rule.
        SiteSettings first = store->settings(id(1));
        first.tamper.ignoreRules.append(IgnoreRule::lines(u"访问量"_s));
        QVERIFY(store->setSettings(id(1), first).ok());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Sites are numbered from 1 here, as in the table; the view's model counts from 0, hence the
    // minus one in openOn().
    SiteId id(int number) const { return w()->table()->at(number)->id; }
    SiteSettings settingsOf(int number) const
    {
        return w()->sites()->settings()->settings(id(number));
    }
    QTreeView* view() const { return m_form->findChild<QTreeView*>(u"ListView1"_s); }
    // Rows selected as a click and shift-click would, then the menu on `menuRow`.
    void openOn(const QList<int>& rows, int menuRow)
    {
        QItemSelectionModel* selection = view()->selectionModel();
        selection->clearSelection();
        for (int r : rows)
            selection->select(view()->model()->index(r - 1, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QRect rect = view()->visualRect(view()->model()->index(menuRow - 1, M::ColName));
        // The menu request is emitted by hand, with the middle of the row's name cell as its
        // point. The row under that point is the one the menu belongs to, and it needn't be among
        // the selected rows.
        emit view()->customContextMenuRequested(rect.center());
        m_form->rowAction(u"siteSettings"_s)->trigger();
        // The action is triggered directly and not by a click in the menu, so the menu has to be
        // closed here.
        m_form->rowMenu()->close();
    }
    // Returns the first visible top-level window of the type, or null. Visibility is tested
    // because a closed window can still be in Qt's list until it is deleted.
    template <typename T> static T* shown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                return t;
        return nullptr;
    }
    // The label is found by the check box's name with "Hint" added, and must exist for each name
    // passed in.
    static QString hint(QWidget* window, const QString& name)
    {
        return window->findChild<QLabel*>(name + u"Hint"_s)->text();
    }

private slots:
    void init() { setUp(); }
    void cleanup()
    {
        // No test here expects a message box, so a recorded one fails the test and its text is
        // printed.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
        tearDown();
    }

    void tickedSettingsGoToAllAndOneUndoTakesThemBack()
    {
        makeWindow();
        // Row 4 is recorded too, so that both the change and the undo can be shown to leave it
        // alone.
        const QList<SiteSettings> before = {settingsOf(1), settingsOf(2), settingsOf(3),
                                            settingsOf(4)};
        openOn({1, 2, 3}, 1);
        ManySiteSettingsWindow* window = shown<ManySiteSettingsWindow>();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), u"网站设置（3 个网站）"_s);
        // What differs is marked, what is shared shows its value; nothing is ticked yet.
        QCOMPARE(hint(window, u"applyCheckTimeout"_s), u"（多个值）"_s);
        // An empty hint means the selected sites agree: the failure count is 3 in all of them,
        // while the timeouts are 10, 30 and 10.
        QCOMPARE(hint(window, u"applyFailuresToAlarm"_s), QString());
        QCOMPARE(window->findChild<QSpinBox*>(u"failuresToAlarmBox"_s)->value(), 3);
        QCOMPARE(hint(window, u"applyTamperRules"_s), u"（多个值）"_s);
        QCOMPARE(hint(window, u"applyConditions"_s), QString());
        for (QCheckBox* box : window->findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));

        // A value typed is ticked by itself; the rules are taken from the menu's row.
        window->findChild<QSpinBox*>(u"checkTimeoutBox"_s)->setValue(45);
        QVERIFY(window->findChild<QCheckBox*>(u"applyCheckTimeout"_s)->isChecked());
        window->findChild<QCheckBox*>(u"applyTamperRules"_s)->setChecked(true);
        window->findChild<QPushButton*>(u"okButton"_s)->click();

        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(settingsOf(r).timing.timeoutSeconds, 45);
            QCOMPARE(settingsOf(r).timing.failuresToAlarm, 3);
            // The menu was opened on row 1, so its rules, with the extra one, replace those of
            // rows 2 and 3.
            QCOMPARE(settingsOf(r).tamper, before.at(0).tamper);
        }
        QCOMPARE(settingsOf(4), before.at(3));
        QCOMPARE(m_form->statusText(), u"已更改 3 个网站的设置"_s);
        // The undo button may appear a little after the change, so this waits for it instead of
        // testing once.
        QTRY_VERIFY(m_form->findChild<QToolButton*>(u"undoDelete"_s)->isVisible());

        QTest::keyClick(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
        // One key press restores the three sites together, including the timeout of 30 that only
        // row 2 had.
        for (int r = 1; r <= 4; ++r)
            QCOMPARE(settingsOf(r), before.at(r - 1));
        QCOMPARE(m_form->statusText(), u"已撤销 3 个网站的设置更改"_s);
    }

    // Opened on a row outside the selection, or on one row, it is the one site's window.
    void oneRowOpensItsOwnWindow_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("menuRow");
        QTest::newRow("one row selected") << QList<int>{2} << 2;
        QTest::newRow("menu outside the selection") << QList<int>{1, 2} << 4;
    }
    void oneRowOpensItsOwnWindow()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, menuRow);
        makeWindow();
        openOn(selected, menuRow);
        QVERIFY(!shown<ManySiteSettingsWindow>());
        QVERIFY(shown<SiteSettingsWindow>());
        shown<SiteSettingsWindow>()->close();
    }

    // Cancel, or OK with nothing ticked, changes nothing and offers no undo.
    void nothingTickedChangesNothing()
    {
        makeWindow();
        const QList<SiteSettings> before = {settingsOf(1), settingsOf(2), settingsOf(3)};
        openOn({1, 2, 3}, 3);
        shown<ManySiteSettingsWindow>()->findChild<QPushButton*>(u"okButton"_s)->click();
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE((QList<SiteSettings>{settingsOf(1), settingsOf(2), settingsOf(3)}), before);
        // Neither the site list nor the window's undo action may hold a step for a change that
        // didn't happen.
        QVERIFY(!w()->sites()->undoTakesChange());
        QVERIFY(!m_form->undoAction()->isEnabled());
    }
};

QTEST_MAIN(TestManySiteSettings)
#include "tst_manysitesettings.moc"
