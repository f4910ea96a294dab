// The main window's size, place and column widths from one run to the next,
// on a desktop of two screens side by side.
#include "MainWindow.h"
#include "MessageBox.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// 1920 x 1080 at (0, 0), and 1280 x 1024 to its right, both at 96 dpi.
const QRect kLeftScreen(0, 0, 1920, 1080);
const QRect kRightScreen(1920, 0, 1280, 1024);

QTreeView* table(MainWindow& form)
{
    return form.findChild<QTreeView*>(u"ListView1"_s);
}

// Where and how large the window opens on a first start, in device-independent pixels.
QRect openingGeometry(const MainWindow& form)
{
    return QRect(form.twips(2805), form.twips(3690), form.twips(10740), form.twips(5760));
}
} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;

    QString iniPath() const { return m_folder->path() + u"/duvidar.ini"_s; }

    void writeIni(const QByteArray& text)
    {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::screens().at(1)->geometry(), kRightScreen);
        MessageBox::setHandler([](const QString& text) { QFAIL(qPrintable(text)); });
        MainWindow::setExitHandler([] {});
    }
    void init() { m_folder = std::make_unique<TestFolder>(); }
    void cleanup() { m_folder.reset(); }

    // Nothing kept yet: the window opens where and as large as it always has.
    void firstStartAsBefore()
    {
        MainWindow form(m_folder->path());
        const QRect opening = openingGeometry(form);
        QCOMPARE(form.geometry(), opening);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.geometry(), opening);
    }

    void keptAcrossRuns_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("opens");     // when not maximized; empty: moved onto its screen
        QTest::addColumn<bool>("exitButton"); // ended with "退出程序", else closed
        QTest::newRow("larger, on the first screen")
            << QRect(100, 60, 1500, 900) << false << QRect(100, 60, 1500, 900) << false;
        QTest::newRow("ended with the exit button")
            << QRect(120, 80, 1300, 850) << false << QRect(120, 80, 1300, 850) << true;
        QTest::newRow("on the second screen")
            << QRect(2100, 200, 900, 600) << false << QRect(2100, 200, 900, 600) << false;
        // Moved in whole by ScreenFit, as any window that runs past an edge.
        QTest::newRow("partly past the right edge of the second")
            << QRect(2900, 100, 900, 600) << false << QRect() << false;
        QTest::newRow("maximized") << QRect(300, 200, 1000, 700) << true << QRect() << false;
    }
    // The size, place, maximized state and column widths the window had
    // when it closed are those it opens with next time.
    void keptAcrossRuns()
    {
        QFETCH(QRect, geometry);
        QFETCH(bool, maximized);
        QFETCH(QRect, opens);
        QFETCH(bool, exitButton);
        QList<int> widths;
        {
            MainWindow form(m_folder->path());
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.setGeometry(geometry);
            if (maximized) {
                form.showMaximized();
                QTRY_VERIFY(form.isMaximized());
            }
            QHeaderView* header = table(form)->header();
            header->resizeSection(1, 333);
            header->resizeSection(3, 21);
            for (int c = 0; c < header->count(); ++c)
                widths.append(header->sectionSize(c));
            if (exitButton)
                form.toolbarClicked(u"exit"_s);
            else
                form.close();
        }
        QFile ini(iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[MainWindow]"));

        MainWindow form(m_folder->path());
        QHeaderView* header = table(form)->header();
        QList<int> restored;
        for (int c = 0; c < header->count(); ++c)
            restored.append(header->sectionSize(c));
        QCOMPARE(restored, widths);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.isMaximized(), maximized);
        if (maximized) {
            QCOMPARE(form.normalGeometry(), geometry);
        } else if (opens.isEmpty()) {
            QCOMPARE(form.size(), geometry.size());
            QCOMPARE(form.frameGeometry().right(), kRightScreen.right());
            QVERIFY(kRightScreen.contains(form.frameGeometry()));
        } else {
            QCOMPARE(form.geometry(), opens);
        }
        // The table takes the room the window has.
        QCOMPARE(table(form)->geometry().right(), form.width() - 1 - form.twips(30));
    }

    void placeNotOnAnyScreen_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QSize>("size"); // empty: the opening size
        QTest::newRow("right of both screens")
            << QByteArray("[MainWindow]\ngeometry=3300, 100, 900, 600\n") << QSize(900, 600);
        QTest::newRow("below the second screen")
            << QByteArray("[MainWindow]\ngeometry=2000, 1030, 900, 600\n") << QSize(900, 600);
        QTest::newRow("above the first")
            << QByteArray("[MainWindow]\ngeometry=100, -700, 900, 600\n") << QSize(900, 600);
        QTest::newRow("only the bottom corner on a screen")
            << QByteArray("[MainWindow]\ngeometry=-880, -580, 900, 600\n") << QSize(900, 600);
        QTest::newRow("not numbers")
            << QByteArray("[MainWindow]\ngeometry=a, b, c, d\n") << QSize();
        QTest::newRow("too few numbers")
            << QByteArray("[MainWindow]\ngeometry=10, 10, 900\n") << QSize();
        QTest::newRow("too small to be meant")
            << QByteArray("[MainWindow]\ngeometry=10, 10, 30, 20\n") << QSize();
    }
    // A place the operator could not see any more (a screen gone, a file
    // edited by hand) is the opening place; a size that is whole stays.
    void placeNotOnAnyScreen()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QSize, size);
        writeIni(ini);
        MainWindow form(m_folder->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect opening = openingGeometry(form);
        QCOMPARE(form.geometry().topLeft(), opening.topLeft());
        QCOMPARE(form.size(), size.isEmpty() ? opening.size() : size);
    }

    // Widths of a table with other columns are not taken.
    void columnsOfAnotherTableIgnored()
    {
        writeIni("[MainWindow]\ncolumns=10, 20, 30\n");
        MainWindow form(m_folder->path());
        MainWindow fresh(m_folder->path() + u"/none"_s);
        QHeaderView* header = table(form)->header();
        for (int c = 0; c < header->count(); ++c)
            QCOMPARE(header->sectionSize(c), table(fresh)->header()->sectionSize(c));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [)"
               R"({"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
               R"({"name": "right", "x": 1920, "y": 0, "width": 1280, "height": 1024,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QApplication app(argc, argv);
    TestWindowPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
