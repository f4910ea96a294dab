#include "ChangeWindow.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ScreenFit.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "fetch/Page.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// The virtual screen: 1280 x 800 at 144 dpi, where the main window's twips run past its edge.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kDpi = 144;

bool inside(const QRect& frame)
{
    return QGuiApplication::primaryScreen()->availableGeometry().contains(frame);
}
} // namespace

// Windows keep the places their layout gives them where those fit, and otherwise move and
// shrink to lie wholly on the screen's available area.
class TestScreenFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt scales 144 dpi by 1.5: windows see a screen of 853 x 533 device-independent pixels.
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry().size(), QSize(qRound(kWidth / 1.5), qRound(kHeight / 1.5)));
        MessageBox::setHandler([](const QString& text) { QFAIL(qPrintable(text)); });
    }

    void fitted_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("expected");
        const QRect area(0, 0, 1280, 770);
        QTest::newRow("fits: kept") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400);
        QTest::newRow("past the right edge: moved left")
            << QRect(900, 100, 600, 400) << QRect(680, 100, 600, 400);
        QTest::newRow("past the bottom: moved up")
            << QRect(100, 600, 600, 400) << QRect(100, 370, 600, 400);
        QTest::newRow("above and left: moved in")
            << QRect(-50, -20, 600, 400) << QRect(0, 0, 600, 400);
        QTest::newRow("wider and taller than the area: shrunk")
            << QRect(420, 553, 1611, 864) << QRect(0, 0, 1280, 770);
        QTest::newRow("only taller: shrunk in height, place kept across")
            << QRect(200, 300, 900, 960) << QRect(200, 0, 900, 770);
        // An area below the origin, as under a top panel.
        QTest::newRow("area with a top panel") << QRect(10, 0, 300, 200) << QRect(10, 0, 300, 200);
    }

    void fitted()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, expected);
        QCOMPARE(ScreenFit::fitted(frame, QRect(0, 0, 1280, 770)), expected);
        const QRect underPanel(0, 30, 1280, 740);
        QVERIFY(underPanel.contains(ScreenFit::fitted(frame, underPanel)));
    }

    void fittedClient_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("expected");
        const QMargins titled(4, 30, 4, 4);
        QTest::newRow("fits with its frame: kept")
            << QRect(100, 100, 600, 400) << titled << QRect(100, 100, 600, 400);
        QTest::newRow("at the top: the title bar kept on the screen")
            << QRect(0, 0, 600, 400) << titled << QRect(4, 30, 600, 400);
        QTest::newRow("too tall with its frame: shrunk below the title bar")
            << QRect(100, 100, 600, 900) << titled << QRect(100, 30, 600, 736);
        QTest::newRow("too wide and tall: the whole frame on the area")
            << QRect(0, 0, 1400, 900) << titled << QRect(4, 30, 1272, 736);
        QTest::newRow("no frame: as the frame rectangle")
            << QRect(0, 0, 1400, 900) << QMargins() << QRect(0, 0, 1280, 770);
    }
    void fittedClient()
    {
        QFETCH(QRect, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, expected);
        const QRect area(0, 0, 1280, 770);
        const QRect got = ScreenFit::fittedClient(client, frame, area);
        QCOMPARE(got, expected);
        QVERIFY(area.contains(got.marginsAdded(frame)));
    }

    // A window not framed yet, as on X11 right after it is shown, is given room
    // for the frame it will get: its title bar does not end up above the
    // screen, nor its buttons under a panel at the bottom.
    void unframedWindowGetsRoomForItsFrame()
    {
        QDialog dialog;
        dialog.resize(900, 640); // larger than the screen at 144 dpi
        dialog.move(150, 150);
        QCOMPARE(ScreenFit::frameMargins(&dialog), QMargins());
        const QMargins titled(3, 28, 3, 3);
        ScreenFit::apply(&dialog, titled);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(dialog.geometry().marginsAdded(titled)));
        QCOMPARE(dialog.geometry().top(), area.top() + 28);
        QCOMPARE(dialog.geometry().bottom(), area.bottom() - 3);
    }

    // At 144 dpi the main window placed in twips would end past the screen's right and bottom
    // edges (at x = 903, y = 630 of 853 x 533).
    void mainWindowOnScreen()
    {
        TestFolder folder;
        MainWindow window(folder.path());
        QVERIFY(!inside(QRect(window.twips(2805), window.twips(3690), window.twips(10740),
                              window.twips(5760))));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(inside(window.frameGeometry()),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        // The docked bars follow the new size.
        QCOMPARE(window.findChild<QWidget*>(u"StatusBar1"_s)->geometry().bottom(),
                 window.height() - 1);

        window.toolbarClicked(u"me"_s);
        QVERIFY(window.aboutWindow());
        QVERIFY(QTest::qWaitForWindowExposed(window.aboutWindow()));
        QVERIFY(inside(window.aboutWindow()->frameGeometry()));
        window.toolbarClicked(u"add"_s);
        QVERIFY(inside(window.addWindow()->frameGeometry()));
        window.close();
    }

    // The change window on the same small screen: wholly on it, title bar
    // included, and its parts side by side, none lying over the buttons.
    void changeWindowOnScreen()
    {
        TestFolder folder;
        MainWindow window(folder.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SiteTable* table = window.session()->table();
        const SiteRowRef row =
            table->append(u"示例新闻网"_s, u"http://news.example.test/"_s, u"新闻"_s);
        const QDateTime at(QDate(2026, 12, 1), QTime(8, 0));
        table->takeBaseline(row, Page::fromBody("<p>old</p>\n", "text/html"), at);
        table->recordComparison(row, Page::fromBody("<p>new</p>\n", "text/html"), true,
                                at.addSecs(60));
        QVERIFY(window.openChangeWindow(table->numberOf(row)));
        ChangeWindow* change = window.changeWindow(table->numberOf(row));
        QVERIFY(change);
        QVERIFY(QTest::qWaitForWindowExposed(change));
        const QRect frame = change->frameGeometry();
        QVERIFY2(inside(frame), qPrintable(u"%1,%2 %3x%4"_s.arg(frame.x())
                                               .arg(frame.y())
                                               .arg(frame.width())
                                               .arg(frame.height())));
        // Room for every part at its least: nothing squeezed over another.
        QVERIFY(change->width() >= change->minimumSizeHint().width());
        QVERIFY(change->height() >= change->minimumSizeHint().height());
        auto* close = change->findChild<QWidget*>(u"closeButton"_s);
        QVERIFY(close && close->isVisible());
        const QRect closeRect(close->mapTo(change, QPoint(0, 0)), close->size());
        QVERIFY(change->rect().contains(closeRect));
        for (const char* name : {"splitter", "viewTabs", "suspiciousBox", "linesValue"}) {
            auto* part = change->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(part, name);
            const QRect partRect(part->mapTo(change, QPoint(0, 0)), part->size());
            QVERIFY2(!partRect.intersects(closeRect), name);
        }
        change->close();
        window.close();
    }

    // A window that fits keeps its place.
    void placeKeptWhereItFits()
    {
        TestFolder folder;
        MainWindow window(folder.path());
        window.resize(400, 300);
        window.move(50, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry().size(), QSize(400, 300));
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(50, 60));
        window.close();
    }
};

int main(int argc, char** argv)
{
    // A small virtual screen of the offscreen platform, set before the application exists.
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(
        QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1,)"
                       R"( "height": %2, "logicalDpi": %3, "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(kWidth)
            .arg(kHeight)
            .arg(kDpi)
            .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    // The screen's own dots per inch are what is tested, not a fixed one.
    qunsetenv("QT_FONT_DPI");
    QApplication app(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
