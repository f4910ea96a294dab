/*
 * Runs the main window on a test folder and checks that settings written to a JSON archive come
 * back through the restore window, or that nothing changes when they should not. makeWindow seeds
 * web.ini and has to come first in a test, since the other steps go through m_form. The restore
 * tests then call backupTo, change the sites, call openRestore and click a button in the window
 * that restoreWindow returns. They compare web.ini as raw bytes to tell whether anything was
 * written.
 */
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "OverviewWindow.h"
#include "SettingsBackupMenu.h"
#include "SettingsMenu.h"
#include "dialogs/RestoreSettingsWindow.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace Qt::StringLiterals;

// "备份设置…", "恢复设置…" and "总览" from the main window: the backup says it
// holds no secret, a restore asks first, keeps what it replaces and reads the
// list again, and an archive naming another file restores nothing.
class TestBackupWindow : public MainWindowTest
{
    Q_OBJECT

    void makeWindow()
    {
        // Three strings make one site, so these six give two rows; the table counts rows from 1,
        // which makes 一中 row 2. Written before the window is built on the same folder, so the list
        // is there to be read.
        m_folder->writeWebIni(
            SiteFile::serialize({u"县政府"_s, u"http://www.example.gov.cn/"_s, u"欢迎"_s, u"一中"_s,
                                 u"http://school.example.cn/"_s, u"校园"_s}));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // A fixed clock makes the name of the kept file predictable: 2027-01-04 09:00 becomes the
        // suffix 20270104-090000.
        m_form->backupMenu()->setClock([] { return QDateTime(QDate(2027, 1, 4), QTime(9, 0)); });
    }
    QString folderFile(const QString& name) const { return QDir(m_folder->path()).filePath(name); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void actionsAreInTheSettingsMenu();
    void backupThenRestoreBringsTheSetupBack();
    void cancelChangesNothing();
    void anArchiveWithAnotherFileIsRefused();
    void overviewOpensAndReadsTheHistory();
};

void TestBackupWindow::actionsAreInTheSettingsMenu()
{
    makeWindow();
    QStringList names;
    for (QAction* a : m_form->settingsMenu()->menu()->actions())
        names.append(a->objectName());
    // indexOf gives -1 for a missing action, and -1 + 1 would then compare the first menu entry.
    // value() yields an empty string past the end, so a missing neighbour fails the comparison
    // instead of asserting.
    const qsizetype exportAt = names.indexOf(u"exportSitesAction"_s);
    QVERIFY(exportAt >= 0);
    QCOMPARE(names.value(exportAt + 1), u"backupSettingsAction"_s);
    QCOMPARE(names.value(exportAt + 2), u"restoreSettingsAction"_s);
}

void TestBackupWindow::backupThenRestoreBringsTheSetupBack()
{
    makeWindow();
    SiteGroups* groups = w()->groups();
    QVERIFY(groups->moveSites({w()->table()->at(1)->id}, u"县政府"_s).ok());
    QTemporaryDir elsewhere;
    const QString archive = QDir(elsewhere.path()).filePath(u"设置.json"_s);
    QVERIFY(m_form->backupMenu()->backupTo(archive));
    QVERIFY2(m_form->statusText().contains(u"不含密码"_s), qPrintable(m_form->statusText()));

    // Changed since: a site gone, the group gone.
    QVERIFY(w()->sites()->removeRow(w()->table()->at(2)).ok());
    QVERIFY(groups->remove(u"县政府"_s).ok());
    // Serves twice below: as proof that opening the restore window writes nothing, and as the
    // content expected in the kept file.
    const QByteArray changed = m_folder->readWebIni();

    QVERIFY(m_form->backupMenu()->openRestore(archive));
    RestoreSettingsWindow* window = m_form->backupMenu()->restoreWindow();
    QVERIFY(window);
    QVERIFY(window->findChild<QLabel*>(u"restoreWarning"_s)->text().contains(u"不含密码"_s));
    // Nothing is written before the answer.
    QCOMPARE(m_folder->readWebIni(), changed);
    // The checks follow without running the event loop, so the restore has to be complete when
    // click() returns.
    window->findChild<QPushButton*>(u"okButton"_s)->click();

    QCOMPARE(w()->table()->count(), 2);
    QCOMPARE(w()->table()->at(2)->name, u"一中"_s);
    // The pointer was taken before the restore, so the groups are expected to be reloaded inside
    // the same object.
    QCOMPARE(groups->names(), QStringList{u"县政府"_s});
    QCOMPARE(groups->groupOf(w()->table()->at(1)->id), u"县政府"_s);
    QFile kept(folderFile(u"web.ini.before-restore-20270104-090000"_s));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), changed);
    QVERIFY(m_form->statusText().contains(u"已恢复设置"_s));
}

void TestBackupWindow::cancelChangesNothing()
{
    makeWindow();
    QTemporaryDir elsewhere;
    const QString archive = QDir(elsewhere.path()).filePath(u"b.json"_s);
    QVERIFY(m_form->backupMenu()->backupTo(archive));
    QVERIFY(w()->sites()->removeRow(w()->table()->at(2)).ok());
    const QByteArray changed = m_folder->readWebIni();
    QVERIFY(m_form->backupMenu()->openRestore(archive));
    m_form->backupMenu()->restoreWindow()->findChild<QPushButton*>(u"cancelButton"_s)->click();
    // The archive holds two sites and the folder one, so a restore that ran in spite of the cancel
    // would show here as 2.
    QCOMPARE(w()->table()->count(), 1);
    QCOMPARE(m_folder->readWebIni(), changed);
    QVERIFY(QDir(m_folder->path()).entryList({u"*.before-restore-*"_s}).isEmpty());
}

void TestBackupWindow::anArchiveWithAnotherFileIsRefused()
{
    makeWindow();
    QTemporaryDir elsewhere;
    const QString archive = QDir(elsewhere.path()).filePath(u"evil.json"_s);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first entry is an ordinary web.ini and only the second leads out of the folder. One bad
    // name has to refuse the whole archive, so web.ini must stay as it was too.
    file.write(R"({"format": "duvidar-settings-backup", "version": 1, "files": [
        {"name": "web.ini", "encoding": "UTF-8", "text": "[x]"},
        {"name": "../../.bashrc", "encoding": "UTF-8", "text": "rm -rf ~"}]})");
    file.close();
    const QByteArray before = m_folder->readWebIni();
    QVERIFY(!m_form->backupMenu()->openRestore(archive));
    QVERIFY(!m_form->backupMenu()->restoreWindow());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(u"../../.bashrc"_s), qPrintable(m_messages.first()));
    QCOMPARE(m_folder->readWebIni(), before);
}

void TestBackupWindow::overviewOpensAndReadsTheHistory()
{
    makeWindow();
    OverviewWindow* window = m_form->openOverview();
    QVERIFY(window);
    QCOMPARE(window->objectName(), u"OverviewWindow"_s);
    QSignalSpy ready(window, &OverviewWindow::ready);
    // The spy is attached after openOverview returned, so the signal must come later, from the
    // event loop that wait() runs for up to 5 seconds.
    QVERIFY(ready.wait(5000));
    const QString text = window->view()->toPlainText();
    QVERIFY2(text.contains(u"网站运行状态"_s), qPrintable(text));
    QVERIFY(text.contains(u"没有网站处于故障中"_s));
    // The test starts no monitoring, so both sites count as not watched.
    QCOMPARE(window->overview().all.sites, 2);
    QCOMPARE(window->overview().all.notWatched, 2);
    // The same window again, not a second one.
    QCOMPARE(m_form->openOverview(), window);
}

QTEST_MAIN(TestBackupWindow)
#include "tst_backupwindow.moc"
