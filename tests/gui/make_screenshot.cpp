// Takes the README's pictures. The main window: a few sites served by a
// loopback server, monitored for two passes, one of them with its tamper check
// on. With --change-window, the window of what changed on a page into which a
// hidden frame and a foreign script were injected.
// With --history-window, the history window of a site over 90 days of
// recorded checks, with a few bad hours and two outages. With --site-settings,
// a news site's tamper settings: what changes by design is ignored.
// Usage: make_screenshot [--change-window | --history-window | --site-settings] OUTPUT.png
// (under Xvfb or offscreen).
#include "ChangeWindow.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "OverviewWindow.h"
#include "SiteTableModel.h"
#include "StatusPageWriter.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "dialogs/SiteSettingsWindow.h"
#include "fetch/PageFetcher.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "history/SiteOverview.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Each run stages one scene with made-up state, shows the real window for it and saves a grab of
// that window; main picks the scene from the first argument. The main and change windows get their
// state from a live MonitorSession checking a loopback server, the history window from a file
// filled through HistoryStore, and the settings and overview windows from structs handed to them.
// Grabs are taken from inside or after an event loop, because loading and painting happen there.
// The scene functions return 0 once the picture is saved and 1 if that fails.
QByteArray newsPage(bool injected)
{
    QString text = QStringLiteral("<html>\n<head><title>公司新闻</title></head>\n<body>\n"
                                  "<h1>公司新闻</h1>\n");
    for (int i = 1; i <= 12; ++i) {
        text +=
            QStringLiteral("<p><a href=\"/news/%1.html\">第 %1 期：产品发布与展会回顾</a></p>\n")
                .arg(i);
        // The two injected lines are the sole difference between the variants: the frame follows
        // item 4 and the script item 9, so the change window has two separate additions to show
        // with unchanged items between them.
        if (injected && i == 4)
            text += QStringLiteral(
                "<iframe src=\"http://ad.example.net/x.htm\" width=\"0\" height=\"0\" "
                "frameborder=\"0\"></iframe>\n");
        if (injected && i == 9)
            text += QStringLiteral("<script src=\"http://cdn.example.net/s.js\"></script>\n");
    }
    text += QStringLiteral("<p>京ICP备00000001号</p>\n</body>\n</html>\n");
    return text.toUtf8();
}

// Shows the clean page to the session first, then serves the injected one under the same address
// and has the row checked again. The steps run in a timer callback, so they start once app.exec()
// is spinning and the window has been shown.
int changeWindowPicture(QApplication& app, const QString& output)
{
    TestFolder folder;
    HttpFixture http;
    HttpRoute page;
    page.body = newsPage(false);
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    http.setRoute("/news/", page);
    folder.writeWebIni(SiteFile::serialize({
        QStringLiteral("新闻中心"),
        http.url("/news/"),
        QStringLiteral("京ICP备00000001号"),
    }));

    // The window is given only the folder, so the site list has to be written there before this
    // line; row 1 is ticked right after.
    MainWindow form(folder.path());
    form.show();
    setTicked(*form.model(), 1, true);
    // Stays 1 unless the grab is saved, so the path where no change window opens ends in a failing
    // exit code.
    int result = 1;
    QTimer::singleShot(200, &form, [&] {
        MonitorSession* w = form.session();
        w->cycle()->setPacingMs(10);
        w->setState(MonitorState::On);
        form.toolbarClicked(QStringLiteral("gm"));
        // The clean page must be taken in before the route is replaced. Swapped earlier, the
        // injected page could become the reference, and the later check would find no difference.
        MonitorWaits::tamperDone(w);
        HttpRoute injected = page;
        injected.body = newsPage(true);
        http.setRoute("/news/", injected);
        MonitorWaits::check(w->check(), w->table()->at(1));
        // False when the check did not find the page changed; the application must still quit
        // then, or app.exec() below would never return.
        if (form.openChangeWindow(1)) {
            ChangeWindow* window = form.changeWindow(1);
            window->resize(760, 520);
            // The window pointer is captured by value because it is a local of the outer callback,
            // which has returned when this timer fires. The references lead to locals of the
            // function, alive until app.exec() returns.
            QTimer::singleShot(300, window, [&, window] {
                result = window->grab().save(output) ? 0 : 1;
                app.quit();
            });
        } else {
            qWarning("the page was not reported changed");
            app.quit();
        }
    });
    app.exec();
    return result;
}

// The two alert windows, filled in as an operator would.
int alertWindowPicture(QApplication& app, const QString& which, const QString& output)
{
    TestFolder folder;
    QFile ini(folder.path() + QStringLiteral("/duvidar.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    // The robots count has to agree with the numbered sections, here Robot1 to Robot4. The
    // template parameter is escaped twice, once for C++ and once for the ini file, where it reads
    // "{\"site\":\"{{site}}\"}". The text holds Chinese, hence the conversion to UTF-8.
    ini.write(QStringLiteral("[Email]\nenabled=true\nhost=smtp.example.com\nport=465\n"
                             "security=tls\nuser=alerts@example.com\n"
                             "from=alerts@example.com\nto=ops@example.com, duty@example.com\n"
                             "[Push]\nrobots=4\n[Robot1]\nplatform=aliyunsms\n"
                             "signName=网站监测\ntemplateCode=SMS_000000\n"
                             "phoneNumbers=\"13800000000, 13900000000\"\n"
                             "templateParam=\"{\\\"site\\\":\\\"{{site}}\\\"}\"\n"
                             "[Robot2]\nplatform=wxpusher\nuids=UID_example\n"
                             "[Robot3]\nplatform=dingtalk\n"
                             "url=https://oapi.example.com/robot/send\n[Robot4]\n"
                             "platform=feishu\nurl=https://open.example.com/hook/\n")
                  .toUtf8());
    // Closing writes out the buffered text; the main window made next takes its settings from this
    // folder.
    ini.close();
    MainWindow form(folder.path());
    form.toolbarClicked(which == QLatin1String("--email-window") ? QStringLiteral("email")
                                                                 : QStringLiteral("photo"));
    // The two accessors return different pointer types, and the conditional operator needs one
    // common type, so both are cast to QWidget.
    QWidget* window = which == QLatin1String("--email-window")
                          ? static_cast<QWidget*>(form.emailAlertWindow())
                          : static_cast<QWidget*>(form.pushAlertWindow());
    int result = 1;
    QTimer::singleShot(300, window, [&, window] {
        result = window->grab().save(output) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}

// Fills a history file with synthetic checks, then opens the window on that file by its path. One
// local event loop serves each wait in turn: the store's status change, the window's loaded signal
// and a short delay for painting.
int historyWindowPicture(const QString& output)
{
    using namespace HistoryTime;
    TestFolder folder;
    HistoryStore store;
    QEventLoop loop;
    // Connected before open() so that the status change cannot slip by before anyone listens.
    QObject::connect(&store, &HistoryStore::statusChanged, &loop, &QEventLoop::quit);
    store.open(folder.path());
    loop.exec();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Milliseconds between two recorded checks. Over 90 days this gives 118,718 checks, roughly
    // one every 65 seconds.
    const qint64 pass = 65500;
    // Slow in the evening, down for a while on three days.
    const auto bad = [now](qint64 at) {
        // Counts full 24-hour spans back from now, not calendar days: 3 means at least 72 and less
        // than 96 hours ago.
        const qint64 daysAgo = (now - at) / kDayMs;
        // The hour is that of UTC, since it is cut straight from epoch milliseconds; hour 6 is
        // 14:00 on a UTC+8 clock.
        const qint64 hour = at / kHourMs % 24;
        return (daysAgo == 3 && hour == 6) || (daysAgo == 17 && hour == 9) ||
               (daysAgo == 52 && hour >= 1 && hour < 5);
    };
    for (qint64 at = now - 90 * kDayMs; at < now; at += pass) {
        CheckFinished check;
        check.site = 1;
        check.at = QDateTime::fromMSecsSinceEpoch(at);
        const bool up = !bad(at);
        check.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
        // A failed check carries status 0, as no HTTP answer came; that fits the timeout given as
        // its reason.
        check.httpStatus = up ? 200 : 0;
        check.keywordFound = up;
        check.reason = up ? QString() : QStringLiteral("连接超时");
        const qint64 hour = at / kHourMs % 24;
        // Hours 11 to 14 UTC are 19:00 to 22:59 at UTC+8, the evening there.
        const double evening = hour >= 11 && hour <= 14 ? 180 : 0;
        // The remainder adds a jitter of 0 to 59 ms without a random generator. 7919 leaves 59
        // when divided by 60, so the jitter drops by 1 ms at each pass and wraps round. Successful
        // checks thus take 90 to 149 ms, or 270 to 329 ms in the evening.
        check.times.totalMs = up ? 90 + evening + double((at / pass * 7919) % 60) : 0;
        store.recordCheck(check);
    }
    // Failed checks alone do not make an outage in the store, so these two get their state changes
    // and an alarm recorded explicitly. The span 52 days back has failed checks only.
    for (qint64 daysAgo : {3, 17}) {
        SiteStateChange down;
        down.site = 1;
        down.to = SiteHealth::Down;
        down.reason = QStringLiteral("连接超时");
        const qint64 start = (now - daysAgo * kDayMs) / kDayMs * kDayMs +
                             (daysAgo == 3 ? 6 : 9) * kHourMs - 8 * kHourMs;
        down.at = QDateTime::fromMSecsSinceEpoch(start);
        store.recordStateChange(down);
        AlarmRaised alarm;
        alarm.site = 1;
        alarm.at = down.at;
        store.recordAlarm(alarm);
        // Copied from the start of the outage, so site and reason carry over; only the direction
        // and the time, one hour later, are set anew.
        SiteStateChange up = down;
        up.from = SiteHealth::Down;
        up.to = SiteHealth::Up;
        up.at = down.at.addSecs(3600);
        store.recordStateChange(up);
    }
    // The window reads the file for itself, so what was recorded has to be written out before it
    // opens.
    store.flush();

    HistoryWindow window(store.path(), 1, QStringLiteral("新闻中心"),
                         QStringLiteral("https://news.example.com/"));
    // The window lives on the stack. With this attribute set, closing it would make Qt delete an
    // object that was not allocated with new.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(&window, &HistoryWindow::loaded, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    // Changing the range after loading alters the chart, so the loop runs another 300 ms before
    // the grab.
    window.chartRange()->setCurrentIndex(1);
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return window.grab().save(output) ? 0 : 1;
}
// The tamper settings of a live news page, as an operator would set them.
int siteSettingsPicture(const QString& output)
{
    TamperSettings settings;
    // The line rules go by text, the second by a pattern between slashes that fits a stamp such as
    // 2026-01-05 09:30. The part rules name elements in CSS selector form.
    settings.ignoreRules = {
        IgnoreRule::lines(QStringLiteral("访问量")),
        IgnoreRule::lines(QStringLiteral("/\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}/"), true),
        IgnoreRule::part(QStringLiteral("#sidebar .ad")),
        IgnoreRule::part(QStringLiteral("input[name=csrf_token]")),
    };
    settings.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
    settings.searchEngineViews = true;
    SiteSettingsWindow window(QStringLiteral("新闻中心"), settings);
    MaintenanceWindow nightly;
    nightly.site = 1;
    nightly.from = QTime(2, 0);
    nightly.to = QTime(4, 30);
    // The id matches nightly.site. The window runs from 02:00 to 04:30, within one day.
    window.showMaintenance(1, {nightly});
    window.show();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return window.grab().save(output) ? 0 : 1;
}
// The overview of a county's sites and a few companies', two of them down.
int overviewPicture(const QString& output)
{
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTime();
    using State = SiteOverview::Site::State;
    // The order matters: ids are given out from 1 in this order, and the indexes, down counts and
    // outages below refer to it. Index 3, for example, is site 4.
    const struct
    {
        const char16_t* name;
        const char* url;
        const char16_t* group;
        State state;
    } rows[] = {
        {u"县政府门户", "https://www.example.gov.cn/", u"县政府", State::Up},
        {u"县教育局", "https://jyj.example.gov.cn/", u"县政府", State::Error},
        {u"县卫健委", "https://wjw.example.gov.cn/", u"县政府", State::Up},
        {u"政务公开", "https://gk.example.gov.cn/", u"县政府", State::Fault},
        {u"第一中学", "https://school1.example.cn/", u"学校", State::Up},
        {u"实验小学", "https://school2.example.cn/", u"学校", State::Up},
        {u"宏达机械", "https://hongda.example.com/", u"企业客户", State::Up},
        {u"绿源农业", "https://lvyuan.example.com/", u"企业客户", State::Up},
        {u"订单数据库", "tcp://db.example.com:5432", u"企业客户", State::Up},
    };
    QList<SiteOverview::Site> sites;
    SiteId id = 1;
    for (const auto& r : rows) {
        SiteOverview::Site s;
        s.id = id++;
        s.name = QString::fromUtf16(r.name);
        s.url = QString::fromLatin1(r.url);
        s.group = QString::fromUtf16(r.group);
        s.state = r.state;
        s.watched = true;
        sites.append(s);
    }
    // These marks are set apart from the state: index 5 is unwatched and index 6 slow although
    // both are Up in the table.
    sites[3].tampered = true;
    sites[6].slow = true;
    sites[5].watched = false;
    sites[4].certificateEnds = now.addDays(12);
    sites[7].domainEnds = now.addDays(26);
    SiteOverview overview = SiteOverview::fromSites(
        sites, {QStringLiteral("县政府"), QStringLiteral("学校"), QStringLiteral("企业客户")}, now);
    QHash<SiteId, UptimeFigure> figures[3];
    // One line per period and one column per site, in the order of the rows. Counts never fall
    // from one period to the next, as the totals grow too.
    const int downs[3][9] = {{0, 40, 0, 12, 0, 0, 3, 0, 0},
                             {0, 40, 2, 12, 0, 0, 9, 1, 0},
                             {1, 52, 2, 12, 0, 0, 20, 3, 0}};
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < 9; ++s) {
            UptimeFigure f;
            f.downs = downs[p][s];
            // Ups are what remains of a fixed total per period. Site 2 in the first period has 40
            // downs of 1300 checks, so 1260 ups, about 96.9 percent.
            f.ups = (p == 0 ? 1300 : p == 1 ? 9200 : 39000) - f.downs;
            figures[p].insert(s + 1, f);
        }
    // Both outages have a start but no end set, and belong to sites 2 and 4, the two rows whose
    // state is not Up. They began 2 h 35 min and 40 min before now.
    OutageRecord school;
    school.site = 2;
    school.startMs = now.addSecs(-(2 * 3600 + 35 * 60)).toMSecsSinceEpoch();
    school.reason = QStringLiteral("连接超时（30 秒内没有回应）");
    OutageRecord open;
    open.site = 4;
    open.startMs = now.addSecs(-40 * 60).toMSecsSinceEpoch();
    open.reason = QStringLiteral("页面有变化：新增脚本");
    overview.addHistory(figures, {school, open});

    // The lambdas hold copies of the overview made here, so the history must already be added. The
    // writer is declared before the window that keeps a pointer to it, and so is destroyed after
    // it.
    StatusPageWriter writer([overview] { return overview; },
                            QDir(folder.path()).filePath(QStringLiteral("duvidar.ini")),
                            QDir(folder.path()).filePath(QStringLiteral("none.sqlite")));
    OverviewWindow window([overview] { return overview; },
                          QDir(folder.path()).filePath(QStringLiteral("none.sqlite")), &writer);
    window.resize(760, 900);
    QEventLoop loop;
    QObject::connect(&window, &OverviewWindow::ready, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return window.grab().save(output) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool changeWindow = argc == 3 && QByteArray(argv[1]) == "--change-window";
    // The option itself is passed on, since one function draws both alert windows and tells them
    // apart by it.
    const bool alertWindow = argc == 3 && (QByteArray(argv[1]) == "--email-window" ||
                                           QByteArray(argv[1]) == "--push-window");
    const bool historyWindow = argc == 3 && QByteArray(argv[1]) == "--history-window";
    const bool siteSettings = argc == 3 && QByteArray(argv[1]) == "--site-settings";
    if (argc == 3 && QByteArray(argv[1]) == "--overview")
        return overviewPicture(QString::fromLocal8Bit(argv[2]));
    if (argc != 2 && !changeWindow && !alertWindow && !historyWindow && !siteSettings) {
        qWarning("usage: make_screenshot [--change-window|--email-window|--push-window|"
                 "--history-window|--site-settings] OUTPUT.png");
        return 2;
    }
    // Message boxes are swallowed, as nobody is there to answer one and a modal box would hold up
    // the run.
    MessageBox::setHandler([](const QString&) {});
    if (changeWindow)
        return changeWindowPicture(app, QString::fromLocal8Bit(argv[2]));
    if (alertWindow)
        return alertWindowPicture(app, QString::fromLocal8Bit(argv[1]),
                                  QString::fromLocal8Bit(argv[2]));
    if (historyWindow)
        return historyWindowPicture(QString::fromLocal8Bit(argv[2]));
    if (siteSettings)
        return siteSettingsPicture(QString::fromLocal8Bit(argv[2]));
    TestFolder folder;
    HttpFixture http;
    HttpRoute page;
    page.body =
        QStringLiteral("<html><body>欢迎光临 <p>京ICP备00000001号</p></body></html>").toUtf8();
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    http.setRoute("/", page);
    http.setRoute("/news/", page);
    // Answers normally but lacks the licence number that the site list gives as keyword, so this
    // site fails on its content, while /bbs/ below fails on its status.
    HttpRoute changed = page;
    changed.body = QStringLiteral("<html><body>欢迎光临</body></html>").toUtf8();
    http.setRoute("/shop/", changed);
    HttpRoute missing;
    missing.status = 404;
    http.setRoute("/bbs/", missing);

    // A flat list read in threes: name, address, keyword. Fifteen strings make five sites.
    folder.writeWebIni(SiteFile::serialize({
        QStringLiteral("公司主页"),
        http.url("/"),
        QStringLiteral("京ICP备00000001号"),
        QStringLiteral("新闻中心"),
        http.url("/news/"),
        QStringLiteral("京ICP备00000001号"),
        QStringLiteral("网上商城"),
        http.url("/shop/"),
        QStringLiteral("京ICP备00000001号"),
        QStringLiteral("论坛"),
        http.url("/bbs/"),
        QStringLiteral("京ICP备00000001号"),
        QStringLiteral("备用站点"),
        QStringLiteral("http://www.example.org/"),
        QStringLiteral("关于本站"),
    }));

    MainWindow form(folder.path());
    form.show();
    MonitorSession* w = form.session();
    // Row 5 stays unticked; it is the one address that is not on the loopback server.
    for (int r = 1; r <= 4; ++r)
        setTicked(*form.model(), r, true);
    QTimer::singleShot(200, &form, [&] {
        form.toolbarClicked("ks");
        MonitorWaits::started(w);
        // Only row 1 is still ticked when "gm" is clicked, which limits the tamper check to that
        // site. The ticks come back before the second pass.
        setTicked(*form.model(), 2, false);
        setTicked(*form.model(), 3, false);
        setTicked(*form.model(), 4, false);
        form.toolbarClicked("gm");
        MonitorWaits::tamperDone(w);
        for (int r = 2; r <= 4; ++r)
            setTicked(*form.model(), r, true);
        // Starts the second pass at once; the grab has to wait for its end so that the rows show
        // finished results.
        w->cycle()->runPass();
        MonitorWaits::passEnded(w->cycle());
        form.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    return app.exec();
}
