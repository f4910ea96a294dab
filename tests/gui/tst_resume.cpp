#include "AutostartEntry.h"
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/TamperArchive.h"
#include "monitor/WatchResume.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"
#include "support/MonitorWaits.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// The arguments an Exec value stands for, read as the desktop entry format
// reads it: the value's own escapes first, then the quoting of each argument.
QStringList execArguments(const QString& value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's'   ? u' '
                         : next == u'n' ? u'\n'
                         : next == u't' ? u'\t'
                         : next == u'r' ? u'\r'
                                        : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            started = true;
        } else if (c == u' ') {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current;
    for (QString& a : arguments)
        a.replace(u"%%"_s, u"%"_s);
    return arguments;
}

// How many paint events have reached a widget; with `swallow`, none does,
// as for a window the desktop does not let paint.
class PaintCount : public QObject
{
public:
    PaintCount(QWidget* widget, bool swallow) : QObject(widget), m_swallow(swallow)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        if (m_swallow)
            return true;
        ++count;
        return false;
    }

private:
    bool m_swallow;
};
} // namespace

// The watch taken up again after a restart, and the entry that starts the
// program at login: the main window offscreen, sites on a loopback server.
class TestResume : public MainWindowTest
{
    Q_OBJECT

    // A main window over the folder's sites, site n with id 200 + n as the
    // site store gives them, its first pass quick.
    void open()
    {
        m_form = std::make_unique<MainWindow>(m_folder->path());
        for (int r = 1; r <= w()->table()->count(); ++r)
            w()->table()->setId(w()->table()->at(r), 200 + r);
        w()->fetcher()->setRequestTimeoutMs(2000);
        w()->cycle()->setPacingMs(10);
    }

    void showAndSettle()
    {
        QSignalSpy restored(w()->tamperArchive(), &TamperArchive::restored);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // The resume runs right after the tamper checks come back.
        QTRY_COMPARE(restored.count(), 1);
        QTRY_VERIFY(w()->state() != MonitorState::Starting);
    }

    // The program ends: what is being written reaches the disk first, as
    // closing the window sees to.
    void close()
    {
        w()->tamperArchive()->waitForWrites();
        m_form->watchResume()->waitForWrites();
        m_form.reset();
    }

    QAction* setting(const QString& name)
    {
        auto* action = m_form->findChild<QAction*>(name);
        if (!action)
            return nullptr;
        // As the menu shows it: read from disk.
        emit m_form->findChild<QMenu*>(u"settingsMenu"_s)->aboutToShow();
        return action;
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // What waits for the window (the last run's watch, and in the program the
    // history and the metrics page) starts once its first paint is over, so
    // that the operator sees the window first; once only, and also for a
    // window that the desktop never paints, as one started minimized.
    void lastRunTakenUpAfterFirstPaint_data()
    {
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("painted") << true;
        QTest::newRow("never painted") << false;
    }
    void lastRunTakenUpAfterFirstPaint()
    {
        QFETCH(bool, onScreen);
        open();
        auto* paints = new PaintCount(m_form.get(), !onScreen);
        int paintsWhenSettled = -1;
        connect(m_form.get(), &MainWindow::settled, this,
                [&paintsWhenSettled, paints] { paintsWhenSettled = paints->count; });
        QSignalSpy settled(m_form.get(), &MainWindow::settled);
        QSignalSpy restored(w()->tamperArchive(), &TamperArchive::restored);
        m_form->show();
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(settled.count(), 1);
        if (onScreen)
            QVERIFY(paintsWhenSettled > 0);
        else
            QCOMPARE(paintsWhenSettled, 0);
        m_form->repaint();
        m_form->hide();
        m_form->show();
        QTest::qWait(20);
        QCOMPARE(settled.count(), 1);
        QCOMPARE(restored.count(), 1);
    }

    // The ticks and the monitoring state of the last run come back unless
    // "启动后继续上次的监控" is off.
    void ticksAndMonitoringResumed_data()
    {
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<bool>("resumeSetting");
        QTest::addColumn<bool>("ticksBack");
        QTest::addColumn<bool>("onBack");
        QTest::newRow("on, resume on") << true << true << true << true;
        QTest::newRow("off, resume on") << false << true << true << false;
        QTest::newRow("on, resume off") << true << false << false << false;
    }
    void ticksAndMonitoringResumed()
    {
        QFETCH(bool, wasOn);
        QFETCH(bool, resumeSetting);
        QFETCH(bool, ticksBack);
        QFETCH(bool, onBack);
        QStringList values;
        for (int i = 1; i <= 3; ++i) {
            HttpRoute route;
            route.body = "<html>ok</html>";
            m_http->setRoute(u"/p%1"_s.arg(i), route);
            values << u"站点%1"_s.arg(i) << m_http->url(u"/p%1"_s.arg(i)) << u"ok"_s;
        }
        m_folder->writeWebIni(SiteFile::serialize(values));

        open();
        showAndSettle();
        QCOMPARE(setting(u"resumeSetting"_s)->isChecked(), true); // on by default
        setTicked(*model(), 1, true);
        setTicked(*model(), 3, true);
        if (wasOn) {
            m_form->toolbarClicked(u"ks"_s);
            QVERIFY(MonitorWaits::started(w()));
            QCOMPARE(w()->state(), MonitorState::On);
        }
        if (!resumeSetting)
            setting(u"resumeSetting"_s)->trigger();
        QTest::qWait(0); // a burst of changes is written once the loop runs
        close();
        const int hitsBefore = m_http->hits(u"/p1"_s);

        open();
        QCOMPARE(w()->state(), MonitorState::Off);
        showAndSettle();
        QCOMPARE(setting(u"resumeSetting"_s)->isChecked(), resumeSetting);
        QCOMPARE(w()->table()->at(1)->checked, ticksBack);
        QCOMPARE(w()->table()->at(2)->checked, false);
        QCOMPARE(w()->table()->at(3)->checked, ticksBack);
        QCOMPARE(w()->isMonitoring(), onBack);
        if (onBack) {
            // The first pass ran over the ticked rows only.
            QVERIFY(m_http->hits(u"/p1"_s) > hitsBefore);
            QCOMPARE(w()->table()->at(1)->counters.normal, qint64(1));
            QCOMPARE(w()->table()->at(2)->counters.normal, qint64(0));
            QCOMPARE(w()->table()->at(3)->counters.normal, qint64(1));
            QCOMPARE(m_form->buttonByKey(u"ks"_s)->text(), u"结束监控"_s);
        } else {
            QCOMPARE(m_http->hits(u"/p1"_s), hitsBefore);
        }
    }

    // No row ticked is no list in the settings file, never "@Invalid()".
    void noTicksWriteNoInvalidValue()
    {
        HttpRoute route;
        route.body = "<html>ok</html>";
        m_http->setRoute(u"/p"_s, route);
        m_folder->writeWebIni(SiteFile::serialize({u"站点"_s, m_http->url(u"/p"_s), u"ok"_s}));
        open();
        showAndSettle();
        setTicked(*model(), 1, true);
        QTest::qWait(0);
        setTicked(*model(), 1, false);
        QTest::qWait(0);
        close();
        QFile ini(m_folder->path() + u"/duvidar.ini"_s);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.contains("wasOn"), text.constData());
        QVERIFY2(!text.contains("@Invalid"), text.constData());
        open();
        showAndSettle();
        QCOMPARE(w()->table()->at(1)->checked, false);
    }

    // "登录时启动" writes an entry that starts this program on this folder,
    // whatever characters the folder's path holds, and takes it away again.
    void autostartEntry()
    {
        QTemporaryDir root;
        const QString config = root.filePath(u"配置 目录"_s);
        const QString folder = root.filePath(u"网站 监测/\"引号\" $HOME `x` 100% \\ 反斜杠"_s);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const auto restore = qScopeGuard([&] {
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        const QString entry = config + u"/autostart/org.example.Duvidar.desktop"_s;
        QCOMPARE(AutostartEntry::path(), entry);

        m_form = std::make_unique<MainWindow>(folder);
        QAction* autostart = setting(u"autostartSetting"_s);
        QVERIFY(autostart);
        QCOMPARE(autostart->isChecked(), false);
        autostart->trigger();
        QVERIFY(QFileInfo::exists(entry));
        QCOMPARE(setting(u"autostartSetting"_s)->isChecked(), true);

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString exec;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5));
        }
        QCOMPARE(execArguments(exec),
                 (QStringList{QCoreApplication::applicationFilePath(), u"--folder"_s,
                              QFileInfo(folder).absoluteFilePath()}));

        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        if (!validator.isEmpty()) {
            QProcess p;
            p.start(validator, {entry});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }

        setting(u"autostartSetting"_s)->trigger();
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(setting(u"autostartSetting"_s)->isChecked(), false);
        QVERIFY(m_messages.isEmpty());
    }
};

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
