/*
 * Drives the settings window for the way of checking and verifies where its choice ends up: in the
 * running MonitorSession, in duvidar.ini and in the window when it opens again. Some tests go
 * through MainWindow as an operator would, while others build the window or only the session
 * straight on a folder. Every test makes its own TestFolder, so no ini text passes from one to the
 * next. What is shared is the message list, filled through the handler that init() installs, and
 * the set of visible top-level windows, which is why a test that opens the window from a form
 * looks it up afresh.
 */
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "dialogs/MonitorSettingsWindow.h"
#include "monitor/CheckModeFile.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Searches the whole tree below the window, not just direct children. A missing name or a wrong
// type ends the entire run through qFatal, so callers may use the result without a null check.
template <typename T> T* child(QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Returns null when no settings window is visible, so one function serves to wait both for opening
// and for closing. A closed window that has not been deleted yet is passed over because of the
// isVisible() test.
MonitorSettingsWindow* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MonitorSettingsWindow*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

// "检查设置": the way of checking chosen, applied to the session and kept
// in duvidar.ini across a restart.
class TestMonitorSettings : public QObject
{
    Q_OBJECT

    QString ini(const TestFolder& folder) const { return folder.path() + u"/duvidar.ini"_s; }

    // QVERIFY leaves only the function it stands in, so a failed open is recorded but the calling
    // test carries on. WriteOnly truncates earlier text, and the QFile destructor flushes and
    // closes before the caller reads the file.
    void writeIni(const TestFolder& folder, const QByteArray& text)
    {
        QFile file(ini(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    // QtTest runs this before every test function and again before every data row, so m_messages
    // holds only what the current row caused.
    void init()
    {
        m_messages.clear();
        MessageBox::setHandler([this](const QString& text) { m_messages << text; });
        MainWindow::setExitHandler([] {});
    }

    // The window opens from the main window's "设置" menu and by its key,
    // which no other command of the window has.
    void reachedFromTheMainWindow()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        form.show();
        // The key press below is sent to the form, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* action = form.findChild<QAction*>(u"monitorSettingsAction"_s);
        QVERIFY(action);
        QCOMPARE(action->text(), u"检查设置…"_s);
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+Shift+S"_s));
        auto* menu = form.findChild<QMenu*>(u"settingsMenu"_s);
        QVERIFY(menu && menu->actions().contains(action));
        for (const QAction* other : form.findChildren<QAction*>())
            if (other != action && !other->shortcut().isEmpty())
                QVERIFY2(other->shortcut() != action->shortcut(), qPrintable(other->objectName()));

        QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // Polls with the event loop running until the window appears. The macro yields no value,
        // hence the second lookup on the next line.
        QTRY_VERIFY(shownWindow());
        MonitorSettingsWindow* window = shownWindow();
        QCOMPARE(window->objectName(), u"MonitorSettingsWindow"_s);
        QCOMPARE(window->windowTitle(), u"检查设置"_s);
        child<QPushButton>(window, u"cancelButton"_s)->click();
        QTRY_VERIFY(!shownWindow());
    }

    // The controls: "依次检查" first and the default, the number of checks
    // at once only for "同时检查", within 2 to 64.
    void controls()
    {
        // Declaration order matters: the window is given a pointer to the session, and locals are
        // destroyed in reverse, so the window goes first and the folder last. With no ini written,
        // the values below are the defaults.
        TestFolder folder;
        MonitorSession session(folder.path());
        MonitorSettingsWindow window(&session, ini(folder));
        auto* mode = child<QComboBox>(&window, u"checkModeBox"_s);
        auto* parallel = child<QSpinBox>(&window, u"parallelChecksBox"_s);
        QCOMPARE(mode->count(), 2);
        QCOMPARE(mode->itemText(0), u"依次检查"_s);
        QCOMPARE(mode->itemText(1), u"同时检查"_s);
        QCOMPARE(mode->currentIndex(), 0);
        QCOMPARE(parallel->value(), 16);
        QCOMPARE(parallel->minimum(), 2);
        QCOMPARE(parallel->maximum(), 64);
        QVERIFY(!parallel->isEnabled());
        // Switched there and back, so the number box has to follow every change of mode and not
        // merely its starting state.
        mode->setCurrentIndex(1);
        QVERIFY(parallel->isEnabled());
        mode->setCurrentIndex(0);
        QVERIFY(!parallel->isEnabled());
        QCOMPARE(child<QPushButton>(&window, u"okButton"_s)->text(), u"确定"_s);
        QCOMPARE(child<QPushButton>(&window, u"cancelButton"_s)->text(), u"取消"_s);
    }

    void chosenAndKept_data()
    {
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<bool>("ok"); // false: 取消
        QTest::addColumn<CheckModeSettings>("expected");
        QTest::newRow("side by side, 32")
            << 1 << 32 << true << CheckModeSettings{CheckMode::Parallel, 32};
        QTest::newRow("side by side, the most")
            << 1 << 64 << true << CheckModeSettings{CheckMode::Parallel, 64};
        // The number box is disabled in this mode, but setValue() still works from code, so 8 must
        // be stored along with Sequential.
        QTest::newRow("one after another keeps the number")
            << 0 << 8 << true << CheckModeSettings{CheckMode::Sequential, 8};
        QTest::newRow("cancelled") << 1 << 32 << false << CheckModeSettings();
    }

    // "确定" applies the choice to the session while monitoring runs and
    // keeps it in duvidar.ini; the next start takes it back, and the window
    // then shows it.
    void chosenAndKept()
    {
        QFETCH(int, modeIndex);
        QFETCH(int, parallel);
        QFETCH(bool, ok);
        QFETCH(CheckModeSettings, expected);
        TestFolder folder;
        // The file starts without checkMode, so the contains() check further down can tell a saved
        // choice from a cancelled one.
        writeIni(folder, "[Monitor]\nresume=false\n");
        {
            // The block destroys the first form before the file is read and the second form is
            // built, which is what stands for a restart.
            MainWindow form(folder.path());
            form.openMonitorSettings();
            // Looked up without waiting, so openMonitorSettings() has to return with the window
            // already visible instead of blocking until it is closed.
            MonitorSettingsWindow* window = shownWindow();
            QVERIFY(window);
            child<QComboBox>(window, u"checkModeBox"_s)->setCurrentIndex(modeIndex);
            child<QSpinBox>(window, u"parallelChecksBox"_s)->setValue(parallel);
            child<QPushButton>(window, ok ? u"okButton"_s : u"cancelButton"_s)->click();
            QTRY_VERIFY(!shownWindow());
            QCOMPARE(form.session()->checkMode(), expected);
        }
        QVERIFY(m_messages.isEmpty());
        const QSettings file(ini(folder), QSettings::IniFormat);
        QCOMPARE(file.value(u"Monitor/resume"_s).toBool(), false); // the rest kept
        // Cancelling must leave the key out altogether, not write the default value.
        QCOMPARE(file.contains(u"Monitor/checkMode"_s), ok);
        QCOMPARE(CheckModeFile::read(ini(folder)), expected);

        MainWindow again(folder.path());
        QCOMPARE(again.session()->checkMode(), expected);
        again.openMonitorSettings();
        MonitorSettingsWindow* window = shownWindow();
        QVERIFY(window);
        // For the cancelled row expected is the default, Sequential with 16, so the window shows
        // index 0 and 16 although 1 and 32 had been entered before.
        QCOMPARE(child<QComboBox>(window, u"checkModeBox"_s)->currentIndex(),
                 expected.mode == CheckMode::Parallel ? 1 : 0);
        QCOMPARE(child<QSpinBox>(window, u"parallelChecksBox"_s)->value(), expected.parallelChecks);
        window->close();
    }

    // A monitor already running takes the choice, and keeps running.
    void appliedWhileMonitoring()
    {
        TestFolder folder;
        HttpFixture http;
        HttpRoute page;
        page.body = "<p>ok</p>";
        http.setRoute(u"/p"_s, page);
        // Written before the form is built from this folder, so that there is a site to tick and
        // monitoring has something to request.
        folder.writeWebIni(SiteFile::serialize({u"网页"_s, http.url(u"/p"_s), u"ok"_s}));
        MainWindow form(folder.path());
        setTicked(*form.model(), 1, true);
        form.buttonByKey(u"ks"_s)->trigger();
        QTRY_VERIFY(form.session()->isMonitoring());
        form.openMonitorSettings();
        MonitorSettingsWindow* window = shownWindow();
        QVERIFY(window);
        child<QComboBox>(window, u"checkModeBox"_s)->setCurrentIndex(1);
        child<QSpinBox>(window, u"parallelChecksBox"_s)->setValue(8);
        child<QPushButton>(window, u"okButton"_s)->click();
        // Compared with no wait: the choice must have reached the session by the time click()
        // returns. The extra parentheses keep the macro from splitting the braces at the comma.
        QCOMPARE(form.session()->checkMode(), (CheckModeSettings{CheckMode::Parallel, 8}));
        QVERIFY(form.session()->isMonitoring());
        QTRY_VERIFY(http.hits(u"/p"_s) > 0);
    }

    // Mode and number are judged separately: 500 is cut to 64 and 1 raised to 2, while "many"
    // falls back to 16 and leaves the mode Parallel. The _ba suffix is needed because QtTest
    // stores a plain literal as QString, which would not match the QByteArray column.
    void fileEditedByHand_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<CheckModeSettings>("expected");
        QTest::newRow("nothing") << QByteArray() << CheckModeSettings();
        QTest::newRow("parallel") << "[Monitor]\ncheckMode=parallel\nparallelChecks=24\n"_ba
                                  << CheckModeSettings{CheckMode::Parallel, 24};
        QTest::newRow("case and blanks")
            << "[Monitor]\ncheckMode= Parallel \nparallelChecks= 4 \n"_ba
            << CheckModeSettings{CheckMode::Parallel, 4};
        QTest::newRow("too many") << "[Monitor]\ncheckMode=parallel\nparallelChecks=500\n"_ba
                                  << CheckModeSettings{CheckMode::Parallel, 64};
        QTest::newRow("too few") << "[Monitor]\ncheckMode=parallel\nparallelChecks=1\n"_ba
                                 << CheckModeSettings{CheckMode::Parallel, 2};
        QTest::newRow("not a number") << "[Monitor]\ncheckMode=parallel\nparallelChecks=many\n"_ba
                                      << CheckModeSettings{CheckMode::Parallel, 16};
        QTest::newRow("unknown mode") << "[Monitor]\ncheckMode=fast\n"_ba << CheckModeSettings();
    }

    // What a hand-edited duvidar.ini holds reaches the session in range.
    void fileEditedByHand()
    {
        QFETCH(QByteArray, text);
        QFETCH(CheckModeSettings, expected);
        TestFolder folder;
        writeIni(folder, text);
        // The constructor alone must read the file; no form or settings window takes part.
        const MonitorSession session(folder.path());
        QCOMPARE(session.checkMode(), expected);
    }

    // A file that cannot be written keeps its text; the run takes the
    // choice all the same and the operator is told.
    void unwritableFile()
    {
        TestFolder folder;
        // A folder where the file should be: it can be neither replaced nor written.
        QVERIFY(QDir(folder.path()).mkdir(u"duvidar.ini"_s));
        MonitorSession session(folder.path());
        MonitorSettingsWindow window(&session, ini(folder));
        child<QComboBox>(&window, u"checkModeBox"_s)->setCurrentIndex(1);
        child<QPushButton>(&window, u"okButton"_s)->click();
        // The 16 is the number box's untouched default; only the mode was changed. Failing to save
        // must not undo the choice in the session.
        QCOMPARE(session.checkMode(), (CheckModeSettings{CheckMode::Parallel, 16}));
        // Exactly one message, so the operator is not told twice of the same failure.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith(u"无法保存设置文件 duvidar.ini"_s),
                 qPrintable(m_messages.first()));
    }

private:
    // Texts caught by the handler from init(), which captures this; the test object outlives every
    // test function, so the capture stays valid.
    QStringList m_messages;
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after the
// class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestMonitorSettings)
#include "tst_monitorsettings.moc"
