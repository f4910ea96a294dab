// Takes the README's picture of the main window: a few sites served by a
// loopback server, monitored for two passes, one of them with its tamper check
// on. Usage: make_screenshot OUTPUT.png (run under Xvfb or offscreen).
#include "MainWindow.h"
#include "MessageBox.h"
#include "SiteTableModel.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: make_screenshot OUTPUT.png");
        return 2;
    }
    MessageBox::setHandler([](const QString&) {});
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
