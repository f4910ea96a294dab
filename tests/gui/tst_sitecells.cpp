/*
 * Draws one tree view twice, with SiteCellDelegate and with a plain QStyledItemDelegate, and
 * requires the two pictures to be equal pixel for pixel. Both tests take the same path: fill a
 * model, show the view, wait until its window is active, set the selection, then call
 * withBothDelegates, which swaps the delegate on that same view so that font, size and state
 * cannot differ. firstDifference only words the failure. One test puts a single kind of cell into
 * a small model for each data row; the other uses the main window's table, filled through web.ini.
 */
#include "MainWindow.h"
#include "ProgramStyle.h"
#include "SiteCellDelegate.h"
#include "UiFont.h"
#include "sites/SiteFile.h"
#include "support/TestFolder.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QImage shown(QTreeView& view)
{
    // grab() paints the viewport at once with the delegate set at this moment, so no turn of the
    // event loop is needed after a swap. The header lies outside the viewport and is not compared.
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// What the view shows with the table's delegate, then with Qt's own.
std::pair<QImage, QImage> withBothDelegates(QTreeView& view)
{
    // A view does not own its delegate: ours stays alive while the other is in place, and qts has
    // to be replaced again before it goes out of scope.
    QAbstractItemDelegate* ours = view.itemDelegate();
    const QImage drawnByOurs = shown(view);
    QStyledItemDelegate qts;
    view.setItemDelegate(&qts);
    const QImage drawnByQt = shown(view);
    view.setItemDelegate(ours);
    return {drawnByOurs, drawnByQt};
}

// Where two pictures first differ, for the failure message.
QByteArray firstDifference(const QImage& a, const QImage& b)
{
    // The loop reads b at a's coordinates, so the sizes have to agree first.
    if (a.size() != b.size())
        return "sizes differ";
    // Row by row, so the topmost difference is reported, and the leftmost in its row: pictures
    // differing at (5,2) and (1,3) give "5,2".
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QByteArray::number(x) + "," + QByteArray::number(y);
        }
    }
    return {};
}

} // namespace

// The site table's cells look exactly as Qt's item delegate draws them,
// whichever way each cell is drawn.
class TestSiteCells : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ProgramStyle::install(); }

    // One cell of a kind in a view set up as the site table is, beside cells
    // of every other kind.
    void sameAsQtsDelegate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("width");
        // Words looked up with contains(), so several can be joined, as in "red selected". A new
        // word must not hold an old one: "bordered" would also turn the text red.
        QTest::addColumn<QString>("extra");
        const int centre = Qt::AlignCenter;
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        const int right = Qt::AlignRight | Qt::AlignVCenter;
        QTest::newRow("Chinese, centred") << u"正常"_s << centre << 80 << QString();
        QTest::newRow("name, left") << u"网站12"_s << left << 80 << QString();
        QTest::newRow("count, right") << u"1024"_s << right << 80 << QString();
        QTest::newRow("top") << u"失败"_s << int(Qt::AlignHCenter | Qt::AlignTop) << 80
                             << QString();
        QTest::newRow("just fits") << u"检测关键词"_s << centre << 0 << QString();
        QTest::newRow("elided address")
            << u"http://www.example.com/a/very/long/path/index.html"_s << centre << 90 << QString();
        QTest::newRow("two lines") << u"第一行\n第二行"_s << centre << 120 << QString();
        QTest::newRow("red") << u"错误"_s << centre << 80 << u"red"_s;
        QTest::newRow("selected") << u"正常"_s << centre << 80 << u"selected"_s;
        QTest::newRow("selected and red") << u"错误"_s << centre << 80 << u"red selected"_s;
        QTest::newRow("disabled") << u"停止"_s << centre << 80 << u"disabled"_s;
        QTest::newRow("check box") << u"1"_s << left << 80 << u"check"_s;
        QTest::newRow("icon") << u"有图"_s << left << 80 << u"icon"_s;
        QTest::newRow("current row") << u"正常"_s << centre << 80 << u"current"_s;
        QTest::newRow("right to left") << u"نص"_s << left << 80 << u"rtl"_s;
    }
    void sameAsQtsDelegate()
    {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        QFETCH(int, width);
        QFETCH(QString, extra);

        // The cell under test is in the middle, at (1,1), so drawing that strays over any of its
        // edges shows in a neighbour.
        QStandardItemModel model(3, 3);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                auto* item = new QStandardItem(r == 1 && c == 1 ? text : u"网站%1"_s.arg(r));
                item->setTextAlignment(Qt::Alignment(c == 1 ? alignment : int(Qt::AlignCenter)));
                model.setItem(r, c, item);
            }
        }
        QStandardItem* cell = model.item(1, 1);
        if (extra.contains(u"red"))
            cell->setForeground(QColor(255, 0, 0));
        if (extra.contains(u"disabled"))
            cell->setEnabled(false);
        if (extra.contains(u"check")) {
            cell->setCheckable(true);
            cell->setCheckState(Qt::Checked);
        }
        if (extra.contains(u"icon")) {
            QPixmap picture(12, 12);
            picture.fill(Qt::blue);
            cell->setIcon(QIcon(picture));
        }

        QTreeView view;
        view.setFont(UiFont::songTi(9));
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setAllColumnsShowFocus(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setLayoutDirection(extra.contains(u"rtl") ? Qt::RightToLeft : Qt::LeftToRight);
        view.setModel(&model);
        // Made a child of the view, which deletes it; setItemDelegate() alone would not.
        view.setItemDelegate(new SiteCellDelegate(&view));
        view.header()->setStretchLastSection(false);
        // Width 0 stands for the text's own width in the view's font plus 6 pixels, so the font
        // has to be set before this.
        view.header()->resizeSection(1, width > 0 ? width
                                                  : view.fontMetrics().horizontalAdvance(text) + 6);
        view.resize(360, 120);
        view.show();
        // Active, so that both pictures are of the same colour group.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        if (extra.contains(u"selected"))
            view.selectionModel()->select(model.index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Focus comes first, so that the current row is drawn as a focused one.
        if (extra.contains(u"current")) {
            view.setFocus();
            view.setCurrentIndex(model.index(1, 1));
        }

        const auto [ours, qts] = withBothDelegates(view);
        // Two null pictures would compare equal and prove nothing.
        QVERIFY(!ours.isNull());
        QVERIFY2(ours == qts, "the cells differ from Qt's at " + firstDifference(ours, qts));
    }

    // The main window's own table, its rows as web.ini gives them and one
    // selected: the same picture as Qt's delegate draws.
    void mainWindowTableSameAsQts()
    {
        TestFolder folder;
        QStringList values;
        for (int i = 1; i <= 12; ++i)
            values << u"网站%1"_s.arg(i)
                   << u"http://site%1.example.com/a/rather/long/path/to/the/page.html"_s.arg(i)
                   << u"版权所有"_s;
        // Saved before the main window is made, so that the window finds the twelve sites, three
        // values each, when it reads the folder.
        QVERIFY(SiteFile(folder.webIni()).save(values).ok());
        MainWindow window(folder.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* view = window.findChild<QTreeView*>(u"ListView1"_s);
        QVERIFY(view);
        // Without this check a table with Qt's own delegate would be compared with itself and
        // pass.
        QVERIFY(qobject_cast<SiteCellDelegate*>(view->itemDelegate()));
        view->selectionModel()->select(view->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const auto [ours, qts] = withBothDelegates(*view);
        QVERIFY2(ours == qts, "the table differs from Qt's at " + firstDifference(ours, qts));
    }
};

QTEST_MAIN(TestSiteCells)
#include "tst_sitecells.moc"
