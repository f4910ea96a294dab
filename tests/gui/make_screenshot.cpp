// Takes the README's pictures. The main window: a few sites served by a
// loopback server, monitored for two passes, one of them with its tamper check
// on. With --change-window, the window of what changed on a page into which a
// hidden frame and a foreign script were injected.
// Usage: make_screenshot [--change-window] OUTPUT.png (under Xvfb or offscreen).
#include "ChangeWindow.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "SiteTableModel.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTimer>

namespace {

QByteArray newsPage(bool injected)
{
    QString text = QStringLiteral("<html>\n<head><title>公司新闻</title></head>\n<body>\n"
                                  "<h1>公司新闻</h1>\n");
    for (int i = 1; i <= 12; ++i) {
        text +=
            QStringLiteral("<p><a href=\"/news/%1.html\">第 %1 期：产品发布与展会回顾</a></p>\n")
                .arg(i);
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

    MainWindow form(folder.path());
    form.show();
    form.model()->setChecked(1, true);
    int result = 1;
    QTimer::singleShot(200, &form, [&] {
        MonitorSession* w = form.session();
        w->cycle()->setPacingMs(10);
        w->setState(MonitorState::On);
        form.toolbarClicked(QStringLiteral("gm"));
        HttpRoute injected = page;
        injected.body = newsPage(true);
        http.setRoute("/news/", injected);
        w->check()->checkSite(w->table()->at(1));
        if (form.openChangeWindow(1)) {
            ChangeWindow* window = form.changeWindow(1);
            window->resize(760, 520);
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
    ini.write(QStringLiteral("[Email]\nenabled=true\nhost=smtp.example.com\nport=465\n"
                             "security=tls\nuser=alerts@example.com\n"
                             "from=alerts@example.com\nto=ops@example.com, duty@example.com\n"
                             "[Push]\nrobots=2\n[Robot1]\nplatform=dingtalk\n"
                             "url=https://oapi.example.com/robot/send\n[Robot2]\n"
                             "platform=feishu\nurl=https://open.example.com/hook/\n")
                  .toUtf8());
    ini.close();
    MainWindow form(folder.path());
    form.toolbarClicked(which == QLatin1String("--email-window") ? QStringLiteral("email")
                                                                 : QStringLiteral("photo"));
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool changeWindow = argc == 3 && QByteArray(argv[1]) == "--change-window";
    const bool alertWindow = argc == 3 && (QByteArray(argv[1]) == "--email-window" ||
                                           QByteArray(argv[1]) == "--push-window");
    if (argc != 2 && !changeWindow && !alertWindow) {
        qWarning("usage: make_screenshot [--change-window|--email-window|--push-window] "
                 "OUTPUT.png");
        return 2;
    }
    MessageBox::setHandler([](const QString&) {});
    if (changeWindow)
        return changeWindowPicture(app, QString::fromLocal8Bit(argv[2]));
    if (alertWindow)
        return alertWindowPicture(app, QString::fromLocal8Bit(argv[1]),
                                  QString::fromLocal8Bit(argv[2]));
    TestFolder folder;
    HttpFixture http;
    HttpRoute page;
    page.body =
        QStringLiteral("<html><body>欢迎光临 <p>京ICP备00000001号</p></body></html>").toUtf8();
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    http.setRoute("/", page);
    http.setRoute("/news/", page);
    HttpRoute changed = page;
    changed.body = QStringLiteral("<html><body>欢迎光临</body></html>").toUtf8();
    http.setRoute("/shop/", changed);
    HttpRoute missing;
    missing.status = 404;
    http.setRoute("/bbs/", missing);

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
    for (int r = 1; r <= 4; ++r)
        form.model()->setChecked(r, true);
    QTimer::singleShot(200, &form, [&] {
        form.toolbarClicked("ks");
        form.model()->setChecked(2, false);
        form.model()->setChecked(3, false);
        form.model()->setChecked(4, false);
        form.toolbarClicked("gm");
        for (int r = 2; r <= 4; ++r)
            form.model()->setChecked(r, true);
        w->cycle()->runPass();
        form.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    return app.exec();
}
