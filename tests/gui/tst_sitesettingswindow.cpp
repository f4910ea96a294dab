/*
 * Drives SiteSettingsWindow as an operator would, finding its boxes and buttons by object name,
 * and checks what it shows, refuses and gives back. Some tests build the dialog alone and read its
 * getters or signals after a click on "确定". The others open it from a MainWindow over a
 * TestFolder, then check the files in that folder and build a second MainWindow on it to stand for
 * a restart. Problems are expected in the dialog's problemLabel, since init() makes a MessageBox
 * fatal.
 */
#include "MainWindow.h"
#include "MessageBox.h"
#include "dialogs/SiteSettingsWindow.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "sites/DataFolder.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/HttpFixture.h"
#include "support/TestAuthority.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

// The two helpers end the program with qFatal() rather than use QVERIFY, which returns without a
// value and so cannot stand in a function that returns a pointer. Tests may therefore use their
// results unchecked.
class TestSiteSettingsWindow : public QObject
{
    Q_OBJECT

    template <typename T> static T* child(QWidget& window, const QString& name)
    {
        // Both the name and the type have to match, so a box changed to another widget class fails
        // here even if it keeps its name. Asking for QWidget accepts any class.
        T* found = window.findChild<T*>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }

    // The site settings window a main window opened for its first row.
    static SiteSettingsWindow* openedFor(MainWindow& form)
    {
        // Rows are numbered from 1. The window is looked for among the application's top-level
        // widgets, and it must already be visible when openSiteSettings() returns, as nothing here
        // waits for it.
        form.openSiteSettings(form.session()->table()->at(1));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<SiteSettingsWindow*>(w); window && window->isVisible())
                return window;
        // qFatal() does not return, so no return statement is needed after it.
        qFatal("no site settings window");
    }

private slots:
    // Only declared here and defined below the class. Qt Test runs the slots in the order of their
    // declaration, so this one is the first test, still after init().
    void allPartsFitTheScreen();
    void init()
    {
        // init() runs before every test and every data row, so each starts with this handler. A
        // message ends the program at once instead of leaving the test waiting at a box.
        MessageBox::setHandler(
            [](const QString& text) { qFatal("message: %s", qPrintable(text)); });
        MainWindow::setExitHandler([] {});
        // The boxes' digits as the program shows them to its operators, whatever LANG says.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    void timingShownAndGivenBack_data()
    {
        // The fields of CheckTiming stand in the order interval, time-out, failures to alarm,
        // successes to recover. "given" differs from "timing" only in the row whose values are out
        // of range.
        QTest::addColumn<CheckTiming>("timing");
        QTest::addColumn<QString>("intervalText"); // what the operator reads in the box
        QTest::addColumn<CheckTiming>("given");
        QTest::newRow("defaults") << CheckTiming() << u"默认（每轮一次，约 66 秒）"_s
                                  << CheckTiming();
        QTest::newRow("every five minutes, patient")
            << CheckTiming{300, 120, 5, 3} << u"300 秒"_s << CheckTiming{300, 120, 5, 3};
        // A day has 24 × 3600 = 86400 seconds. The comma in the expected text comes from the
        // locale set in init().
        QTest::newRow("once a day, quick")
            << CheckTiming{86400, 5, 1, 10} << u"86,400 秒"_s << CheckTiming{86400, 5, 1, 10};
        QTest::newRow("the shortest interval")
            << CheckTiming{30, 60, 2, 1} << u"30 秒"_s << CheckTiming{30, 60, 2, 1};
        // Each value goes to the nearer end of its box's range: 10 to 30, 500 to 120, 0 to 1 and
        // 20 to 10.
        QTest::newRow("out of range, shown in range")
            << CheckTiming{10, 500, 0, 20} << u"30 秒"_s << CheckTiming{30, 120, 1, 10};
    }

    // The four boxes show the site's timing, in words where it is the
    // default, and "确定" gives back what they show.
    void timingShownAndGivenBack()
    {
        QFETCH(CheckTiming, timing);
        QFETCH(QString, intervalText);
        QFETCH(CheckTiming, given);
        SiteSettingsWindow window(u"示例新闻网"_s, TamperSettings());
        window.setTiming(timing);
        auto* interval = child<QSpinBox>(window, u"checkIntervalBox"_s);
        // The text is compared, not the value, because the unit and the wording for the default
        // are part of what the operator reads.
        QCOMPARE(interval->text(), intervalText);
        QVERIFY(interval->toolTip().contains(u"依次检查"_s));
        QVERIFY(interval->toolTip().contains(u"整轮"_s));
        QCOMPARE(child<QSpinBox>(window, u"checkTimeoutBox"_s)->value(), given.timeoutSeconds);
        QCOMPARE(child<QSpinBox>(window, u"failuresToAlarmBox"_s)->value(), given.failuresToAlarm);
        QCOMPARE(child<QSpinBox>(window, u"successesToRecoverBox"_s)->value(),
                 given.successesToRecover);
        // Set up before the click, so that exactly one signal for one "确定" can be counted.
        QSignalSpy chosen(&window, &SiteSettingsWindow::settingsChosen);
        child<QPushButton>(window, u"okButton"_s)->click();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(window.timing(), given);
    }

    void timingEdited_data()
    {
        // The object name of the one box that is typed into; the other three have to keep their
        // defaults, 0, 60, 2 and 1.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<CheckTiming>("given");
        QTest::newRow("interval") << u"checkIntervalBox"_s << u"600"_s
                                  << CheckTiming{600, 60, 2, 1};
        // Typing differs from setTiming(): a typed 10 falls back to the default interval, while a
        // 10 set by the program becomes 30.
        QTest::newRow("interval below the least")
            << u"checkIntervalBox"_s << u"10"_s << CheckTiming{};
        QTest::newRow("time-out") << u"checkTimeoutBox"_s << u"15"_s << CheckTiming{0, 15, 2, 1};
        // Keys arrive one at a time: 9 and 99 are within the limit of 120, but the third 9 would
        // make 999 and is not taken, so 99 stays.
        QTest::newRow("time-out above the most")
            << u"checkTimeoutBox"_s << u"999"_s << CheckTiming{0, 99, 2, 1};
        QTest::newRow("failures") << u"failuresToAlarmBox"_s << u"4"_s << CheckTiming{0, 60, 4, 1};
        QTest::newRow("successes")
            << u"successesToRecoverBox"_s << u"3"_s << CheckTiming{0, 60, 2, 3};
    }

    // What the operator types is what the site gets, never beyond the box's range.
    void timingEdited()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(CheckTiming, given);
        SiteSettingsWindow window(u"示例新闻网"_s, TamperSettings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* spin = child<QSpinBox>(window, box);
        spin->setFocus();
        // The old value is selected so that the typed digits replace it rather than join it.
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        // Leaving the box makes it settle the typed text; a value below the least, such as 10, is
        // corrected only then.
        QTest::keyClick(spin, Qt::Key_Tab);
        QCOMPARE(window.timing(), given);
    }

    // Chosen in the window of a main window, kept in sites.json (never in
    // web.ini), and shown again by the window after a restart.
    void caFileForEverySite_data()
    {
        QTest::addColumn<bool>("chooser"); // chosen with "浏览…", else typed
        QTest::newRow("chosen") << true;
        QTest::newRow("typed") << false;
    }
    // An internal authority chosen in 网站设置… is trusted by every site's
    // fetch from then on and after a restart, kept as [Fetch]/caFile; a
    // server whose certificate only that authority signed is refused before.
    void caFileForEverySite()
    {
        QFETCH(bool, chooser);
        QTemporaryDir pki;
        // Writes the three files used below: the authority's certificate, the server's certificate
        // chain and the server's key.
        QVERIFY(TestAuthority::make(pki.path()));
        const QString ca = pki.filePath(u"ca.pem"_s);
        HttpFixture https(pki.filePath(u"chain.pem"_s), pki.filePath(u"leaf.key"_s));
        HttpRoute route;
        route.body = "<p>内部网站</p>";
        https.setRoute(u"/p"_s, route);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({u"内网"_s, https.url(u"/p"_s), u"内部"_s}));
        const QString ini = folder.path() + u"/duvidar.ini"_s;
        {
            // This block is the first run of the program. The window is gone at its end, so what
            // follows can rely only on what the folder holds.
            MainWindow form(folder.path());
            // The same fetcher is used before and after the choice, which shows that "确定" reaches
            // a fetcher already in use, without a restart.
            PageFetcher* fetcher = form.session()->fetcher();
            fetcher->setRequestTimeoutMs(10000);
            // The refusal comes first, and for the certificate; otherwise the later success would
            // not show that the chosen file made the difference.
            const FetchResult refused = fetcher->fetchPage(https.url(u"/p"_s));
            QVERIFY(!refused.ok);
            QCOMPARE(refused.failure, FetchFailure::Certificate);

            SiteSettingsWindow* window = openedFor(form);
            auto* box = child<QLineEdit>(*window, u"siteCaFile"_s);
            QCOMPARE(box->text(), QString());
            if (chooser) {
                child<QPushButton>(*window, u"siteCaFileBrowse"_s)->click();
                QFileDialog* dialog = nullptr;
                // The chooser may come up only after the click has returned, so it is looked for
                // again and again while events run. The inner parentheses mark the assignment as
                // meant.
                QTRY_VERIFY((dialog = window->findChild<QFileDialog*>(u"caFileChooser"_s)));
                QVERIFY(dialog->isVisible());
                dialog->selectFile(ca);
                // accept() is protected in QFileDialog but public in QDialog. It is virtual, so
                // the call through the base class still runs the file dialog's own version.
                static_cast<QDialog*>(dialog)->accept(); // as its 打开 button
            } else {
                box->setText(ca);
            }
            // Compared as files, not as strings, so a different spelling of the same path does not
            // fail the test.
            QCOMPARE(QFileInfo(box->text()), QFileInfo(ca));
            child<QPushButton>(*window, u"okButton"_s)->click();
            QVERIFY(!window->isVisible());
            const FetchResult fetched = fetcher->fetchPage(https.url(u"/p"_s));
            QVERIFY2(fetched.ok, qPrintable(fetched.error));
        }
        // "Fetch/caFile" is the key caFile in the section [Fetch] of the ini file.
        QSettings settings(ini, QSettings::IniFormat);
        QCOMPARE(QFileInfo(settings.value(u"Fetch/caFile"_s).toString()), QFileInfo(ca));

        MainWindow again(folder.path());
        again.session()->fetcher()->setRequestTimeoutMs(10000);
        // Fetched before any settings window is opened, so the authority must have been taken from
        // the folder when the main window was made.
        QVERIFY(again.session()->fetcher()->fetchPage(https.url(u"/p"_s)).ok);
        // Cleared: the system's authorities only, and no key left.
        SiteSettingsWindow* window = openedFor(again);
        auto* box = child<QLineEdit>(*window, u"siteCaFile"_s);
        QCOMPARE(QFileInfo(box->text()), QFileInfo(ca));
        box->clear();
        child<QPushButton>(*window, u"okButton"_s)->click();
        // Back to the first refusal: clearing the box has to take the authority away from the
        // running fetcher as well.
        QCOMPARE(again.session()->fetcher()->fetchPage(https.url(u"/p"_s)).failure,
                 FetchFailure::Certificate);
        QSettings cleared(ini, QSettings::IniFormat);
        // The key itself has to go; an empty value left in its place would still count as
        // contained.
        QVERIFY(!cleared.contains(u"Fetch/caFile"_s));
    }

    // A path that names no file is refused with what is wrong; nothing is kept.
    void caFileThatIsNoFileRefused()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({u"内网"_s, u"https://127.0.0.1:1/"_s, u"x"_s}));
        MainWindow form(folder.path());
        SiteSettingsWindow* window = openedFor(form);
        // The test folder holds no such file, so the path is well formed but names nothing.
        const QString missing = folder.path() + u"/no-such-ca.pem"_s;
        child<QLineEdit>(*window, u"siteCaFile"_s)->setText(missing);
        child<QPushButton>(*window, u"okButton"_s)->click();
        // The refusal leaves the window open with the path in its message, so the operator can
        // correct it, and duvidar.ini gets no key.
        QVERIFY(window->isVisible());
        QCOMPARE(child<QLabel>(*window, u"problemLabel"_s)->text(),
                 u"证书文件 %1 不存在"_s.arg(missing));
        QVERIFY(!QSettings(folder.path() + u"/duvidar.ini"_s, QSettings::IniFormat)
                     .contains(u"Fetch/caFile"_s));
        window->close();
    }

    // Timing chosen for a site goes into the site settings file and leaves web.ini byte for byte
    // as it was. It is read back in two ways: by a SiteList without any window, and by the boxes
    // of a second main window.
    void timingSurvivesARestart()
    {
        TestFolder folder;
        const QByteArray webIni =
            SiteFile::serialize({u"端口"_s, u"tcp://127.0.0.1:22"_s, u"SSH-2.0"_s});
        folder.writeWebIni(webIni);
        {
            MainWindow form(folder.path());
            SiteSettingsWindow* window = openedFor(form);
            window->setTiming(CheckTiming{120, 10, 3, 2});
            child<QPushButton>(*window, u"okButton"_s)->click();
            // The file may be written after the click has returned, so its presence is waited for
            // before the window goes away.
            QTRY_VERIFY(QFile::exists(DataFolder::settingsFile(folder.path())));
        }
        QCOMPARE(folder.readWebIni(), webIni);
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        // This id is used again below for the second main window, so a site has to keep its id
        // from one load to the next.
        const SiteId id = list.table()->at(1)->id;
        QCOMPARE(list.settings()->settings(id).timing, (CheckTiming{120, 10, 3, 2}));

        MainWindow again(folder.path());
        SiteSettingsWindow* window = openedFor(again);
        QCOMPARE(child<QSpinBox>(*window, u"checkIntervalBox"_s)->value(), 120);
        QCOMPARE(child<QSpinBox>(*window, u"checkTimeoutBox"_s)->value(), 10);
        QCOMPARE(child<QSpinBox>(*window, u"failuresToAlarmBox"_s)->value(), 3);
        QCOMPARE(child<QSpinBox>(*window, u"successesToRecoverBox"_s)->value(), 2);
        // Another option changed later keeps the timing.
        child<QCheckBox>(*window, u"searchEngineViewsBox"_s)->setChecked(true);
        child<QPushButton>(*window, u"okButton"_s)->click();
        // "确定" stores the site's settings as a whole, so timing that was not touched has to come
        // back unchanged beside the new option.
        QCOMPARE(again.session()->sites()->settings()->settings(id).timing,
                 (CheckTiming{120, 10, 3, 2}));
        QVERIFY(again.session()->sites()->settings()->settings(id).tamper.searchEngineViews);
    }

    void portCheckShowsWhatApplies_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("port");
        QTest::newRow("a page") << u"http://www.example.gov.cn/"_s << false;
        QTest::newRow("a port") << u"tcp://127.0.0.1:22"_s << true;
        QTest::newRow("an IPv6 port") << u"tcp://[::1]:6379"_s << true;
        QTest::newRow("a page on a port") << u"http://127.0.0.1:8080/tcp://x"_s << false;
    }

    // A port check has no page: its window hides the tamper rules and the
    // search engines' views with a line saying why, and "确定" keeps them.
    void portCheckShowsWhatApplies()
    {
        QFETCH(QString, url);
        QFETCH(bool, port);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({u"站点"_s, url, u"ok"_s}));
        MainWindow form(folder.path());
        const SiteId id = form.session()->table()->at(1)->id;
        TamperSettings kept;
        kept.ignoreRules = {IgnoreRule::lines(u"访问量"_s)};
        kept.searchEngineViews = true;
        // Starts from the site's present settings and replaces only the tamper part. It is stored
        // before the window opens, because the window shows what it finds then.
        SiteSettings settings = form.session()->siteSettings()->settings(id);
        settings.tamper = kept;
        QVERIFY(form.session()->siteSettings()->setSettings(id, settings).ok());

        SiteSettingsWindow* window = openedFor(form);
        auto* note = child<QLabel>(*window, u"portCheckNote"_s);
        // isVisibleTo() asks whether the part itself is hidden within the window, so one that is
        // merely scrolled out of sight still counts as shown.
        QCOMPARE(note->isVisibleTo(window), port);
        QVERIFY(note->text().contains(u"端口检查"_s));
        for (const QString& name : {u"rulesBox"_s, u"sensitivityBox"_s, u"searchEngineViewsBox"_s})
            QCOMPARE(child<QWidget>(*window, name)->isVisibleTo(window), !port);
        child<QPushButton>(*window, u"okButton"_s)->click();
        // The rules were hidden for a port, not emptied: if the address later becomes a page
        // again, they are still there.
        QCOMPARE(form.session()->siteSettings()->settings(id).tamper, kept);
    }

    void shownAndGivenBack_data()
    {
        QTest::addColumn<TamperSettings>("settings");
        QTest::newRow("default") << TamperSettings();
        // One rule of each form: plain text, an expression between slashes that ignores case, and
        // a selector for a part of the page.
        TamperSettings full;
        full.ignoreRules = {IgnoreRule::lines(u"访问量"_s),
                            IgnoreRule::lines(u"/\\d+:\\d+/"_s, true),
                            IgnoreRule::part(u"#news .date"_s)};
        full.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        full.searchEngineViews = true;
        QTest::newRow("everything set") << full;
    }

    // The window shows the settings it is given and "确定" gives them back.
    void shownAndGivenBack()
    {
        QFETCH(TamperSettings, settings);
        SiteSettingsWindow window(u"示例新闻网"_s, settings);
        QCOMPARE(window.objectName(), u"SiteSettingsWindow"_s);
        QVERIFY(window.windowTitle().contains(u"示例新闻网"_s));
        QCOMPARE(child<QRadioButton>(window, u"anyChangeButton"_s)->text(), u"任何变化"_s);
        QCOMPARE(child<QRadioButton>(window, u"suspiciousOnlyButton"_s)->text(), u"仅可疑变化"_s);
        QCOMPARE(child<QCheckBox>(window, u"searchEngineViewsBox"_s)->text(),
                 u"模拟搜索引擎访问"_s);
        // One table row for each rule, so the default settings start with an empty table.
        QCOMPARE(child<QTableWidget>(window, u"rulesTable"_s)->rowCount(),
                 settings.ignoreRules.size());
        QSignalSpy chosen(&window, &SiteSettingsWindow::settingsChosen);
        child<QPushButton>(window, u"okButton"_s)->click();
        QCOMPARE(chosen.count(), 1);
        // The signal carries the settings as its first argument; they have to equal the ones the
        // window was built with, the order of the rules included.
        QCOMPARE(chosen.first().first().value<TamperSettings>(), settings);
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    // Edits made in the window, an empty row left out.
    void edited()
    {
        SiteSettingsWindow window(u"示例新闻网"_s, TamperSettings());
        // Row 0 becomes a part rule, rows 1 and 2 text rules. Row 2 is never filled in, and
        // settings() has to leave it out.
        child<QPushButton>(window, u"addPartButton"_s)->click();
        child<QPushButton>(window, u"addLinesButton"_s)->click();
        child<QPushButton>(window, u"addLinesButton"_s)->click();
        auto* table = child<QTableWidget>(window, u"rulesTable"_s);
        table->item(0, 1)->setText(u"[data-ad]"_s);
        table->item(1, 1)->setText(u"/updated/"_s);
        // Column 0 holds the kind, column 1 the pattern and column 2 the tick for ignoring case,
        // which becomes the "true" in the expected rule.
        table->item(1, 2)->setCheckState(Qt::Checked);
        child<QRadioButton>(window, u"suspiciousOnlyButton"_s)->setChecked(true);
        child<QCheckBox>(window, u"searchEngineViewsBox"_s)->setChecked(true);
        TamperSettings expected;
        expected.ignoreRules = {IgnoreRule::part(u"[data-ad]"_s),
                                IgnoreRule::lines(u"/updated/"_s, true)};
        expected.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        expected.searchEngineViews = true;
        // Read straight from the widgets, without "确定", so settings() has to follow each edit.
        QCOMPARE(window.settings(), expected);

        table->selectRow(0);
        // Removing acts on the selected row. The second rule moves up to row 0 and is the only one
        // left, as the empty row still does not count.
        child<QPushButton>(window, u"removeRuleButton"_s)->click();
        QCOMPARE(window.settings().ignoreRules, QList<IgnoreRule>{expected.ignoreRules.at(1)});
    }

    // Each kind of rule reads whole in its box, four rules show at once, and
    // only a text rule offers to ignore case, also after its kind is changed.
    void rowsReadable()
    {
        TamperSettings settings;
        settings.ignoreRules = {IgnoreRule::lines(u"访问量"_s), IgnoreRule::part(u".ad"_s)};
        SiteSettingsWindow window(u"示例新闻网"_s, settings);
        // The site's maintenance windows below do not squeeze the rules away.
        window.showMaintenance(1, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = child<QTableWidget>(window, u"rulesTable"_s);
        // The viewport is measured, not the table, because the header and the frame take up room
        // that rows cannot use.
        QVERIFY2(
            table->viewport()->height() >= 4 * table->rowHeight(0),
            qPrintable(u"%1 < 4 × %2"_s.arg(table->viewport()->height()).arg(table->rowHeight(0))));
        for (int row = 0; row < 2; ++row) {
            // The kind is a combo box laid over the cell, so it is reached with cellWidget();
            // item() gives only the other columns.
            auto* kind = qobject_cast<QComboBox*>(table->cellWidget(row, 0));
            QVERIFY(kind);
            // A combo box narrower than its size hint would cut off its text.
            QVERIFY2(kind->width() >= kind->sizeHint().width(),
                     qPrintable(u"%1 < %2"_s.arg(kind->width()).arg(kind->sizeHint().width())));
        }
        QVERIFY(table->item(0, 2)->flags() & Qt::ItemIsEnabled);
        QVERIFY(!(table->item(1, 2)->flags() & Qt::ItemIsEnabled));
        // Index 1 is the part rule and index 0 the text rule. Swapping the kinds of both rows
        // checks that the case cell is turned off and on again as the kind changes.
        qobject_cast<QComboBox*>(table->cellWidget(0, 0))->setCurrentIndex(1);
        QVERIFY(!(table->item(0, 2)->flags() & Qt::ItemIsEnabled));
        qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentIndex(0);
        QVERIFY(table->item(1, 2)->flags() & Qt::ItemIsEnabled);
    }

    void refused_data()
    {
        QTest::addColumn<IgnoreRule>("rule");
        QTest::addColumn<QString>("reason");
        // The slashes mark an expression, and its bracket is never closed.
        QTest::newRow("broken expression") << IgnoreRule::lines(u"/(a/"_s) << u"正则表达式有误"_s;
        // A child selector is valid CSS but not among the selectors these rules understand.
        QTest::newRow("selector not understood")
            << IgnoreRule::part(u"div > p"_s) << u"无法识别的页面部分选择器"_s;
        QTest::newRow("selector, the whole sentence")
            << IgnoreRule::part(u"div > p"_s) << u"规则“div > p”无效：无法识别的页面部分选择器"_s;
        QTest::newRow("expression, the whole sentence")
            << IgnoreRule::lines(u"/a)/"_s) << u"规则“/a)/”无效：正则表达式有误："_s;
    }

    // A rule that does not parse keeps the window open and says why.
    void refused()
    {
        QFETCH(IgnoreRule, rule);
        QFETCH(QString, reason);
        TamperSettings settings;
        settings.ignoreRules = {rule};
        // The constructor takes the bad rule without complaint; it is judged only when "确定" is
        // clicked.
        SiteSettingsWindow window(u"示例新闻网"_s, settings);
        window.show();
        QSignalSpy chosen(&window, &SiteSettingsWindow::settingsChosen);
        child<QPushButton>(window, u"okButton"_s)->click();
        QCOMPARE(chosen.count(), 0);
        QVERIFY(window.isVisible());
        const QString problem = child<QLabel>(window, u"problemLabel"_s)->text();
        // The message has to name the rule as well as the reason, so that the operator can find it
        // among several.
        QVERIFY2(problem.contains(reason) && problem.contains(rule.pattern), qPrintable(problem));
    }

    // Conditions typed into 网站设置… and the statuses and slow settings
    // reach sites.json and come back in the window after a restart; the
    // keyword stays the first row and cannot be removed here.
    void conditionsSurviveARestart()
    {
        TestFolder folder;
        const QByteArray webIni =
            SiteFile::serialize({u"县政府"_s, u"http://gov.localhost/"_s, u"备案号"_s});
        folder.writeWebIni(webIni);
        // Declared outside the block because the stored settings are looked up by it after the
        // first window is gone.
        SiteId id = kNoSite;
        {
            MainWindow form(folder.path());
            id = form.session()->table()->at(1)->id;
            SiteSettingsWindow* window = openedFor(form);
            auto* table = child<QTableWidget>(*window, u"conditionsTable"_s);
            QCOMPARE(table->rowCount(), 1);
            QCOMPARE(table->item(0, 1)->text(), u"备案号"_s);
            QVERIFY(!(table->item(0, 1)->flags() & Qt::ItemIsEditable));
            // The keyword row is not removed.
            table->selectRow(0);
            child<QPushButton>(*window, u"removeConditionButton"_s)->click();
            QCOMPARE(table->rowCount(), 1);
            // Adds a row at the end and fills it in, so the new row is always rowCount() - 1. The
            // kinds by index are 0 contains, 1 does not contain, 2 matches an expression and 3 no
            // word from the list.
            const auto addRow = [&](int kind, const QString& text, bool matchCase) {
                child<QPushButton>(*window, u"addConditionButton"_s)->click();
                const int row = table->rowCount() - 1;
                qobject_cast<QComboBox*>(table->cellWidget(row, 0))->setCurrentIndex(kind);
                table->item(row, 1)->setText(text);
                // Here the tick means that case matters, the opposite of the tick in the table of
                // ignore rules.
                table->item(row, 2)->setCheckState(matchCase ? Qt::Checked : Qt::Unchecked);
            };
            addRow(1, u"网站维护中"_s, true);
            addRow(0, u"ICP"_s, false);
            addRow(2, u"/ICP备\\d+号/"_s, true);
            // This kind looks for words from a list, so it has no text of its own and its empty
            // text is no reason to drop the row.
            addRow(3, QString(), true);
            addRow(1, u"removed again"_s, true);
            // The keyword is row 0 and the five added rows are 1 to 5, so this is the one added
            // last.
            table->selectRow(5);
            child<QPushButton>(*window, u"removeConditionButton"_s)->click();
            child<QLineEdit>(*window, u"statusCodesBox"_s)->setText(u"200-399,401"_s);
            child<QSpinBox>(*window, u"slowAfterBox"_s)->setValue(3000);
            child<QSpinBox>(*window, u"slowChecksToAlertBox"_s)->setValue(4);
            child<QCheckBox>(*window, u"slowIsFailureBox"_s)->setChecked(true);
            child<QPushButton>(*window, u"okButton"_s)->click();
            QVERIFY(!window->isVisible());
        }
        QCOMPARE(folder.readWebIni(), webIni);
        SiteConditions expected;
        // The keyword is not among the stored conditions: it stays in web.ini, and only the four
        // added rows that were kept are expected here.
        expected.conditions = {
            PageCondition::excludes(u"网站维护中"_s), PageCondition::contains(u"ICP"_s, false),
            PageCondition::matches(u"/ICP备\\d+号/"_s), PageCondition::noListWord()};
        expected.statusCodes = *StatusCodes::parse(u"200-399,401"_s);
        expected.slowAfterMs = 3000;
        expected.slowChecksToAlert = 4;
        expected.slowIsFailure = true;
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        QCOMPARE(list.settings()->settings(id).conditions, expected);

        MainWindow again(folder.path());
        SiteSettingsWindow* window = openedFor(again);
        auto* table = child<QTableWidget>(*window, u"conditionsTable"_s);
        // The keyword's row and the four stored conditions, which keep their order: row 2 is
        // "ICP", whose case tick is off.
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(qobject_cast<QComboBox*>(table->cellWidget(1, 0))->currentText(), u"不包含"_s);
        QCOMPARE(qobject_cast<QComboBox*>(table->cellWidget(4, 0))->currentText(),
                 u"不包含博彩等违规词"_s);
        QCOMPARE(table->item(2, 2)->checkState(), Qt::Unchecked);
        QCOMPARE(child<QLineEdit>(*window, u"statusCodesBox"_s)->text(), u"200-399,401"_s);
        QCOMPARE(child<QSpinBox>(*window, u"slowAfterBox"_s)->value(), 3000);
        QCOMPARE(child<QSpinBox>(*window, u"slowChecksToAlertBox"_s)->value(), 4);
        QVERIFY(child<QCheckBox>(*window, u"slowIsFailureBox"_s)->isChecked());
        // Another option changed later keeps the conditions.
        child<QCheckBox>(*window, u"searchEngineViewsBox"_s)->setChecked(true);
        child<QPushButton>(*window, u"okButton"_s)->click();
        QCOMPARE(again.session()->sites()->settings()->settings(id).conditions, expected);
    }

    void conditionsRefused_data()
    {
        // Each data row has a single mistake: the rows of kind 2 come with good status codes, and
        // those of kind 0 with a good condition.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expression without slashes")
            << 2 << u"ICP备\\d+"_s << u"200-399"_s << u"要写成 /正则表达式/"_s;
        QTest::newRow("broken expression")
            << 2 << u"/(a/"_s << u"200-399"_s << u"条件“匹配 /(a/”无效：正则表达式有误"_s;
        // The last character is the letter l, not the digit 1. The message quotes only the piece
        // that cannot be read, not the whole list.
        QTest::newRow("status not a code")
            << 0 << u"ok"_s << u"200-399,40l"_s << u"接受的状态码有误：“40l”"_s;
        QTest::newRow("reversed range") << 0 << u"ok"_s << u"399-200"_s << u"“399-200”"_s;
        QTest::newRow("no status at all") << 0 << u"ok"_s << u""_s << u"接受的状态码不能为空"_s;
    }
    // What cannot be read keeps the window open and says why; nothing is kept.
    void conditionsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, codes);
        QFETCH(QString, reason);
        SiteSettingsWindow window(u"县政府"_s, TamperSettings());
        // The keyword fills row 0, so the condition added below is row 1.
        window.showConditions(u"备案号"_s, SiteConditions());
        window.show();
        auto* table = child<QTableWidget>(window, u"conditionsTable"_s);
        child<QPushButton>(window, u"addConditionButton"_s)->click();
        qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentIndex(kind);
        table->item(1, 1)->setText(text);
        child<QLineEdit>(window, u"statusCodesBox"_s)->setText(codes);
        QSignalSpy chosen(&window, &SiteSettingsWindow::settingsChosen);
        child<QPushButton>(window, u"okButton"_s)->click();
        QCOMPARE(chosen.count(), 0);
        QVERIFY(window.isVisible());
        const QString problem = child<QLabel>(window, u"problemLabel"_s)->text();
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }

    // A site's own maintenance windows, shown only when asked for, edited and given back.
    void siteMaintenance()
    {
        SiteSettingsWindow plain(u"示例新闻网"_s, TamperSettings());
        // Without showMaintenance() the part does not exist at all, rather than being hidden.
        QVERIFY(!plain.findChild<QWidget*>(u"maintenanceBox"_s));

        SiteSettingsWindow window(u"示例新闻网"_s, TamperSettings());
        MaintenanceWindow nightly;
        // The same number is passed to showMaintenance() below; it comes back as site=12 in the
        // text of both windows.
        nightly.site = 12;
        nightly.from = QTime(1, 0);
        nightly.to = QTime(2, 0);
        window.showMaintenance(12, {nightly});
        auto* list = child<QListWidget>(window, u"maintenance"_s);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"每天 01:00–02:00"_s);
        child<QComboBox>(window, u"maintenanceKind"_s)->setCurrentIndex(0);
        child<QTimeEdit>(window, u"maintenanceFrom"_s)->setTime(QTime(23, 0));
        // The end is earlier than the start, so this window runs past midnight, from 23:00 to
        // 00:30, and has to be given back just so.
        child<QTimeEdit>(window, u"maintenanceTo"_s)->setTime(QTime(0, 30));
        child<QPushButton>(window, u"addMaintenance"_s)->click();
        QList<MaintenanceWindow> given;
        connect(&window, &SiteSettingsWindow::maintenanceChosen, this,
                [&given](const QList<MaintenanceWindow>& windows) { given = windows; });
        child<QPushButton>(window, u"okButton"_s)->click();
        QStringList texts;
        for (const MaintenanceWindow& w : given)
            texts.append(w.toText());
        // The window that was there comes first and the added one after it. The new one carries
        // the site's number although nobody typed it.
        QCOMPARE(texts,
                 QStringList({u"site=12 daily 01:00-02:00"_s, u"site=12 daily 23:00-00:30"_s}));
    }
};

// With every part shown the window stays within the screen and its "确定"
// in reach: the parts scroll, the buttons do not.
void TestSiteSettingsWindow::allPartsFitTheScreen()
{
    // Each optional part is opened, which makes the content as tall as it gets in these tests;
    // with fewer parts a window that does not scroll might still fit.
    SiteSettingsWindow window(QStringLiteral("县政府"), TamperSettings());
    window.showConditions(QStringLiteral("人民政府"), SiteConditions());
    window.showRequest(7, SiteRequest(), {});
    window.showInspection(InspectionSettings());
    window.showMaintenance(7, {});
    window.showCaFile(QString());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // The frame is measured, so the title bar has to fit on the screen too.
    QVERIFY2(
        window.frameGeometry().height() <= screen.height(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(window.frameGeometry().height()).arg(screen.height())));
    auto* ok = window.findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(ok);
    // The button's own geometry is relative to its parent, so its corner is mapped to the window
    // first. contains() then asks for the whole button, not just a part of it.
    const QRect okInWindow(ok->mapTo(&window, QPoint(0, 0)), ok->size());
    QVERIFY(window.rect().contains(okInWindow));
    // The inspection part only has to belong to what the window shows; it may lie outside the
    // visible stretch of the scrolled area.
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("inspectionBox"))->isVisibleTo(&window));
}

QTEST_MAIN(TestSiteSettingsWindow)
#include "tst_sitesettingswindow.moc"
