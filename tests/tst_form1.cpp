/*
 * Builds a Form1 on a temporary program folder and checks its state right after construction, once
 * without a site file and once with three sites. Controls are found by object name, so renaming
 * one makes its lookup return null and the test fail. Message texts go through a handler into a
 * list that is emptied before each test.
 */
#include "app/Form1.h"
#include "app/MessageBox.h"
#include "monitor/Watchdog.h"
#include "sites/SiteFile.h"
#include "sites/SiteTableModel.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_messages.clear();
        MessageBox::setHandler([this](const QString& t) { m_messages << t; });
    }

    void startsWithoutSiteFile()
    {
        TestFolder folder;
        Form1 form(folder.path());
        // The folder began empty, so the form itself has created this file, with no bytes in it.
        QVERIFY(folder.hasWebIni());
        QCOMPARE(folder.readWebIni().size(), 0);
        auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
        QVERIFY(list);
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(list->model()->columnCount(), 11);
        // Sections count from 0, so 10 is the last of the eleven columns.
        QCOMPARE(list->model()->headerData(10, Qt::Horizontal).toString(),
                 QStringLiteral("服务器状态"));
        QVERIFY(m_messages.isEmpty());
    }

    void startupState()
    {
        TestFolder folder;
        // Three values make one site, so these nine give three rows.
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2",
                                 QStringLiteral("丙"), "u3", "k3"}));
        Form1 form(folder.path());
        auto* t1 = form.findChild<QTimer*>(QStringLiteral("Timer1"));
        auto* t2 = form.findChild<QTimer*>(QStringLiteral("Timer2"));
        QVERIFY(t1 && t2);
        QCOMPARE(t1->interval(), 65535);
        QCOMPARE(t2->interval(), 1000);
        QVERIFY(!t1->isActive());
        QVERIFY(!t2->isActive());
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        QVERIFY(bar);
        // The form is never shown, so isVisible() would be false for any child; isHidden() tells
        // whether the bar itself is hidden.
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->minimum(), 1);
        QCOMPARE(bar->maximum(), 66);
        QVERIFY(form.findChild<QObject*>(QStringLiteral("Inet1")));
        QVERIFY(form.findChild<QObject*>(QStringLiteral("MMControl1")));
        auto* ks = form.findChild<QAction*>(QStringLiteral("ks"));
        QVERIFY(ks);
        QCOMPARE(ks->text(), QStringLiteral("开始监测"));
        QCOMPARE(ks->property("image").toString(), QStringLiteral("play"));
        QCOMPARE(form.button(2), ks);
        QCOMPARE(form.button(4)->objectName(), QStringLiteral("gm"));
        auto* check1 = form.findChild<QCheckBox*>(QStringLiteral("Check1"));
        QVERIFY(check1 && !check1->isChecked());
        SiteTableModel* m = form.watchdog()->model();
        QCOMPARE(m->SiteCount(), 3);
        // Table rows count from 1, so row 2 is the site 乙.
        for (int r = 1; r <= 3; ++r) {
            QVERIFY(!m->isChecked(r));
            QCOMPARE(m->cellText(r, 1), QString::number(r));
            QCOMPARE(m->cellText(r, 6), QStringLiteral("未知"));
            QCOMPARE(m->cellText(r, 7), QStringLiteral("0"));
        }
        QCOMPARE(m->cellText(2, 2), QStringLiteral("乙"));
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
