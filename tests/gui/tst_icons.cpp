#include "ChangeWindow.h"
#include "Icons.h"
#include "MainWindow.h"
#include "ProgramStyle.h"
#include "TrayIcon.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

// The pictures of the image list and the program's icon, drawn when first asked for.
class TestIcons : public QObject
{
    Q_OBJECT

    static QImage image(const QPixmap& pm)
    {
        return pm.toImage().convertToFormat(QImage::Format_ARGB32);
    }

    static int opaquePixels(const QImage& img)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 0;
        }
        return n;
    }

private slots:
    // First, while nothing in this process has read an image file: showing the
    // main window must not load Qt's image-format plugins, whose loading and
    // probing cost the start-up more than the whole toolbar.
    void mainWindowShowsWithoutImagePlugins()
    {
        ProgramStyle::install();
        TestFolder folder;
        MainWindow window(folder.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(!maps.readAll().contains("/imageformats/"), "an image plugin was loaded");

        auto* overflow = window.findChild<QToolBar*>(QStringLiteral("Toolbar1"))
                             ->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(overflow);
        QCOMPARE(image(overflow->icon().pixmap(QSize(16, 16))),
                 image(Icons::pixmap(QStringLiteral("overflow-h"), 16)));
        QVERIFY(opaquePixels(image(Icons::pixmap(QStringLiteral("overflow-h"), 16))) > 16);
        QVERIFY(opaquePixels(image(Icons::pixmap(QStringLiteral("overflow-v"), 16))) > 16);
    }

    // The tray shows the program's own picture; a null icon leaves an empty slot in the tray.
    void trayIconIsThePicture()
    {
        TrayIcon tray;
        QVERIFY(!tray.icon().isNull());
        const QImage shown = image(tray.icon().pixmap(QSize(22, 22)));
        QCOMPARE(shown, image(Icons::pixmap(QStringLiteral("app"), 22)));
        QVERIFY(opaquePixels(shown) > 22 * 22 / 4);
        QVERIFY(Icons::has(QStringLiteral("app")));
    }

    // Every picture the windows ask for was drawn by the build: the main window with its
    // toolbar in every state, the row menu, the about, add, edit and change windows, the tray.
    void everyPictureAskedForExists()
    {
        TestFolder folder;
        folder.writeWebIni("\"a\"\r\n\"http://127.0.0.1:9/\"\r\n\"k\"\r\n");
        MainWindow window(folder.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QAction* action : window.findChildren<QAction*>())
            (void)action->icon().pixmap(QSize(32, 32));
        for (const QString& key : Icons::keys())
            QVERIFY2(Icons::has(key), qPrintable(key));
        TrayIcon tray;
        (void)tray.icon().pixmap(QSize(22, 22));
        AboutWindow about;
        about.show();
        window.toolbarClicked(QStringLiteral("add"));
        QVERIFY(QTest::qWaitForWindowExposed(window.addWindow()));
        (void)window.windowIcon().pixmap(QSize(48, 48));
        ChangeWindow change(
            QStringLiteral("a"), QStringLiteral("http://a.example/"),
            TamperEvidence(Page::fromBody("<p>a</p>", "text/html"), QDateTime::currentDateTime()));
        change.show();
        QVERIFY(QTest::qWaitForWindowExposed(&change));
        QVERIFY2(Icons::missingAsked().isEmpty(), qPrintable(Icons::missingAsked().join(u' ')));
    }

    // Pictures named in the code by path (a resource or a file) must be there: the build
    // draws ours into a table, so a path left from before finds nothing.
    void noPictureByPathIsMissing()
    {
        const QRegularExpression resourcePath(QStringLiteral("\"(:/[^\"]+)\""));
        QStringList missing;
        for (const char* folder : {"gui", "app"}) {
            QDirIterator it(QStringLiteral(DUVIDAR_SOURCE_DIR "/") + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile source(path);
                QVERIFY(source.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(source.readAll());
                for (const QRegularExpressionMatch& m : resourcePath.globalMatch(text)) {
                    if (!QFile::exists(m.captured(1)))
                        missing << QDir(QStringLiteral(DUVIDAR_SOURCE_DIR)).relativeFilePath(path) +
                                       QLatin1Char(':') + m.captured(1);
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    }

    void drawnAtTheSizeAsked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("size");
        for (const QString& key : Icons::keys()) {
            QTest::addRow("%s 32", qPrintable(key)) << key << 32;
            QTest::addRow("%s 16", qPrintable(key)) << key << 16;
        }
        QTest::newRow("app 16") << "app" << 16;
        QTest::newRow("app 64") << "app" << 64;
        // Sizes not drawn at build time: scaled from the next larger drawing,
        // or from the largest past it (the about window shows the icon at 111).
        QTest::newRow("add 24") << "add" << 24;
        QTest::newRow("app 111") << "app" << 111;
        QTest::newRow("app 300") << "app" << 300;
    }

    // What the build drew is the SVG picture itself, pixel for pixel: the
    // table's byte order and premultiplication are read as they were written.
    void drawingIsTheSvgPicture_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("size");
        for (const QString& key :
             Icons::keys() + QStringList{QStringLiteral("app"), QStringLiteral("hand"),
                                         QStringLiteral("overflow-h")}) {
            QTest::addRow("%s 16", qPrintable(key)) << key << 16;
            QTest::addRow("%s 64", qPrintable(key)) << key << 64;
        }
    }

    void drawingIsTheSvgPicture()
    {
        QFETCH(QString, key);
        QFETCH(int, size);
        QSvgRenderer svg(QStringLiteral(DUVIDAR_PICTURE_DIR "/%1.svg").arg(key));
        QVERIFY(svg.isValid());
        QImage expected(size, size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        svg.render(&painter);
        painter.end();
        QCOMPARE(image(Icons::pixmap(key, size)), image(QPixmap::fromImage(expected)));
    }

    void drawnAtTheSizeAsked()
    {
        QFETCH(QString, key);
        QFETCH(int, size);
        Icons icons;
        const QIcon icon = key == QLatin1String("app") ? Icons::appIcon() : icons.icon(key);
        QVERIFY(!icon.isNull());
        const QImage drawn = image(icon.pixmap(QSize(size, size)));
        QCOMPARE(drawn.size(), QSize(size, size));
        QVERIFY(opaquePixels(drawn) > size); // a picture, not an empty square
        QCOMPARE(drawn, image(Icons::pixmap(key, size)));
        // Asked again, the same picture.
        QCOMPARE(image(icon.pixmap(QSize(size, size))), drawn);
    }

    void unknownKeyIsEmpty()
    {
        Icons icons;
        QVERIFY(icons.icon(QStringLiteral("nope")).isNull());
    }

    void nonSquareSizeIsCentred()
    {
        Icons icons;
        const QIcon icon = icons.icon(QStringLiteral("add"));
        const QImage wide = image(icon.pixmap(QSize(48, 32)));
        QCOMPARE(wide.size(), QSize(48, 32));
        QCOMPARE(wide.copy(8, 0, 32, 32), image(Icons::pixmap(QStringLiteral("add"), 32)));
        QCOMPARE(opaquePixels(wide.copy(0, 0, 8, 32)), 0);
        QCOMPARE(opaquePixels(wide.copy(40, 0, 8, 32)), 0);
    }

    void disabledLooksDisabled()
    {
        Icons icons;
        const QIcon icon = icons.icon(QStringLiteral("play"));
        const QImage normal = image(icon.pixmap(QSize(32, 32), QIcon::Normal));
        const QImage disabled = image(icon.pixmap(QSize(32, 32), QIcon::Disabled));
        QCOMPARE(disabled.size(), normal.size());
        QVERIFY(opaquePixels(disabled) > 0);
        QVERIFY(disabled != normal);
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
