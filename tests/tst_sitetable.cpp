/*
 * Checks the site table model, and SiteList and Watchdog on top of it: a new row's state, kept
 * texts, removal with renumbering, notices to views, and selecting all. addSites() and markRow()
 * fill rows with values that depend only on a site's number, so verifyRows() can tell which site a
 * row holds after others have moved. The model's own calls count rows from 1, Qt indexes from 0. A
 * SiteRowRef stays with its row when the row moves, and matches no table row once that row is
 * removed.
 */
#include "app/MessageBox.h"
#include "monitor/Watchdog.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"
#include "support/TestFolder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using Col = SiteTableModel::Column;

namespace {
// A row's mark: what checks, snapshots and the connection display may have left in it.
struct Mark
{
    QString status;
    CellInk ink;
    // Stored in counters[1]; counters[3] gets the plain site number.
    qint64 normal;
    QString baseline;
};

// Works from the site number alone, so the expected content can be computed again at any time.
// Site 3 gives the status 状态3, red ink and 43000; site 2 gives green ink and 42000.
Mark markOf(int site)
{
    return {QStringLiteral("状态%1").arg(site), site % 2 ? CellInk::Red : CellInk::Green,
            qint64(site) * 1000 + 40000, QStringLiteral("<html>%1</html>").arg(site)};
}

void markRow(SiteTableModel& model, int row, int site)
{
    const Mark m = markOf(site);
    const SiteRowRef ref = model.rowRef(row);
    model.setCell(ref, Col::ColStatus, m.ink, m.status);
    // Changes the ink only: the text stays 未知, which verifyRows() expects in each row.
    model.setCellInk(ref, Col::ColServer, m.ink);
    ref->counters[1] = m.normal;
    ref->counters[3] = site;
    ref->baselinePage = m.baseline;
}

void addSites(SiteTableModel& model, int count)
{
    // Counts from 1, so in an empty model site i lands in row i.
    for (int i = 1; i <= count; ++i) {
        model.AddSiteRow(QStringLiteral("网站%1").arg(i),
                         QStringLiteral("http://s%1.example/").arg(i),
                         QStringLiteral("关键词%1").arg(i));
    }
}

// Rows 1 to n of the model in the order of the given sites (numbered as when added).
void verifyRows(const SiteTableModel& model, const QList<int>& sites)
{
    // A failing QCOMPARE returns from this helper only; the calling test runs on but is still
    // counted as failed.
    QCOMPARE(model.SiteCount(), sites.size());
    QCOMPARE(model.rowCount(), sites.size());
    for (int row = 1; row <= sites.size(); ++row) {
        // The number belongs to the row, the texts and the mark to the site. With sites {1, 3, 4},
        // row 2 must show the number 2 beside the name, address and mark of site 3.
        const int site = sites.at(row - 1);
        const Mark m = markOf(site);
        const SiteRowRef ref = model.rowRef(row);
        QCOMPARE(model.cellText(row, Col::ColNumber), QString::number(row));
        QCOMPARE(model.data(model.index(row - 1, Col::ColNumber)).toString(), QString::number(row));
        QCOMPARE(model.cellText(row, Col::ColName), QStringLiteral("网站%1").arg(site));
        QCOMPARE(model.cellText(row, Col::ColUrl), QStringLiteral("http://s%1.example/").arg(site));
        QCOMPARE(model.cellText(row, Col::ColKeyword), QStringLiteral("关键词%1").arg(site));
        QCOMPARE(model.cellText(row, Col::ColStatus), m.status);
        QCOMPARE(model.cellInk(row, Col::ColStatus), m.ink);
        QCOMPARE(model.cellText(row, Col::ColServer), QStringLiteral("未知"));
        QCOMPARE(model.cellInk(row, Col::ColServer), m.ink);
        QCOMPARE(ref->counters[1], m.normal);
        QCOMPARE(ref->counters[3], qint64(site));
        QCOMPARE(ref->baselinePage, m.baseline);
    }
}
} // namespace

class TestSiteTable : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each data row as well as each plain test, so a message counts against the
        // case that caused it.
        m_messages.clear();
        MessageBox::setHandler([this](const QString& text) { m_messages << text; });
    }

    // Takes out the handler, which holds a pointer to this object.
    void cleanup() { MessageBox::setHandler({}); }

    void newRowStartsInItsInitialState()
    {
        SiteTableModel model;
        // Checks the model again whenever it signals a change, so insert or remove notices that
        // don't fit the rows fail the test.
        QAbstractItemModelTester tester(&model);
        addSites(model, 2);
        // Ink, texts, counters, a page and a tick all go into row 2 before it is removed, so that
        // a leftover in the next row 2 would show.
        markRow(model, 2, 2);
        model.setChecked(2, true);
        model.RemoveSite(2);
        const SiteRowRef row = model.AddSiteRow(QStringLiteral("名"), "u", "k");

        // The new row takes the place of a used one and must not inherit anything from it.
        QCOMPARE(model.SiteCount(), 2);
        QCOMPARE(model.rowRef(2), row);
        QVERIFY(!model.isChecked(2));
        QCOMPARE(model.data(model.index(1, Col::ColCheck), Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        // One text for each column in order; the tick column has no text, as its state comes
        // through CheckStateRole.
        const QStringList texts = {"",
                                   "2",
                                   QStringLiteral("名"),
                                   "u",
                                   "k",
                                   QStringLiteral("未激活"),
                                   QStringLiteral("未知"),
                                   "0",
                                   "0",
                                   "0",
                                   QStringLiteral("未知")};
        for (int cell = 0; cell < SiteTableModel::ColumnCount; ++cell) {
            QCOMPARE(model.cellText(2, cell), texts.at(cell));
            QCOMPARE(model.data(model.index(1, cell)).toString(), texts.at(cell));
            QCOMPARE(model.cellInk(2, cell), CellInk::Default);
            // An invalid value leaves the text colour to the view's palette.
            QVERIFY(!model.data(model.index(1, cell), Qt::ForegroundRole).isValid());
        }
        for (qint64 counter : row->counters)
            QCOMPARE(counter, qint64(0));
        QVERIFY(row->baselinePage.isTextEmpty());
    }

    void addSiteKeepsTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("commas") << "a,b"
                                << "http://x.example/?a=1,2"
                                << ",";
        QTest::newRow("blanks at both ends") << " 甲 "
                                             << " http://x.example/ "
                                             << "  关键词\t";
        QTest::newRow("Chinese") << "百度"
                                 << "http://百度.example/路径"
                                 << "百度一下";
        QTest::newRow("double quotes") << "\""
                                       << "http://x.example/\""
                                       << "id=\"beian\"";
        // 😀 and 𠀀 lie outside the basic plane and take two QChars each, so handling texts one
        // QChar at a time could split them.
        QTest::newRow("outside code page 936") << "😀"
                                               << "http://x.example/𠀀"
                                               << "한국어";
    }

    void addSiteKeepsTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, keyword);

        TestFolder folder;
        SiteList list(folder.path());
        // The folder has no web.ini, so the list starts empty and the added site becomes row 1.
        list.LoadSiteFile();
        list.AddSite(name, url, keyword);
        const SiteTableModel* model = list.model();
        QCOMPARE(model->cellText(1, Col::ColName), name);
        QCOMPARE(model->cellText(1, Col::ColUrl), url);
        QCOMPARE(model->cellText(1, Col::ColKeyword), keyword);
        // Adding a site also makes its row the current one.
        QCOMPARE(list.CurrentItem(), model->rowRef(1));
        QVERIFY(m_messages.isEmpty());
    }

    void removeSite_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("left");
        // The last column names the surviving sites by their first numbers: sites 1, 3 and 4 end
        // up in rows 1 to 3.
        QTest::newRow("row 2 of 4") << 4 << 2 << QList<int>{1, 3, 4};
        QTest::newRow("first of 3") << 3 << 1 << QList<int>{2, 3};
        QTest::newRow("last of 3") << 3 << 3 << QList<int>{1, 2};
        // With nothing left, the loops over rows run zero times and only the counts are compared.
        QTest::newRow("the only row") << 1 << 1 << QList<int>{};
    }

    void removeSite()
    {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(QList<int>, left);

        SiteTableModel model;
        QAbstractItemModelTester tester(&model);
        addSites(model, count);
        for (int r = 1; r <= count; ++r)
            markRow(model, r, r);
        const SiteRowRef removed = model.rowRef(row);
        // Made after the marks are written, so it records only what the removal sends.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.RemoveSite(row);
        verifyRows(model, left);
        // 0 means that the row is not in the table, as live rows count from 1.
        QCOMPARE(model.rowNumberOf(removed), 0);

        // A view must hear of every renumbered cell.
        for (int r = row; r <= model.SiteCount(); ++r) {
            const QModelIndex cell = model.index(r - 1, Col::ColNumber);
            // One notice may cover a block of cells, so the cell only has to lie inside one of
            // them. Removing row 2 of 4 turns rows 3 and 4 into 2 and 3, and both must be covered;
            // removing the last row renumbers nothing.
            const bool told = std::any_of(changed.cbegin(), changed.cend(), [&](const auto& args) {
                // The type of args is deduced, so the compiler needs the word template to read
                // value as a template.
                const auto from = args.at(0).template value<QModelIndex>();
                const auto to = args.at(1).template value<QModelIndex>();
                return from.row() <= cell.row() && cell.row() <= to.row() &&
                       from.column() <= cell.column() && cell.column() <= to.column();
            });
            QVERIFY2(told, qPrintable(QStringLiteral("row %1").arg(r)));
        }

        // A check still holding the removed row writes into no row of the table.
        changed.clear();
        model.setCell(removed, Col::ColStatus, CellInk::Red, QStringLiteral("超时"));
        QCOMPARE(changed.size(), 0);
        verifyRows(model, left);

        const SiteRowRef added = model.AddSiteRow("n", "u", "k");
        // One row went and one came, so the new row's number equals the first count: 3 - 1 + 1 =
        // 3.
        QCOMPARE(model.cellText(count, Col::ColNumber), QString::number(count));
        for (qint64 counter : added->counters)
            QCOMPARE(counter, qint64(0));
        QVERIFY(added->baselinePage.isTextEmpty());
    }

    void siteListRemoveKeepsFileUntilSaved()
    {
        TestFolder folder;
        const QByteArray bytes = SiteFile::serialize({"a", "u1", "k1", "b", "u2", "k2"});
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        list.LoadSiteFile();
        list.RemoveSite(1);
        QCOMPARE(list.SiteCount(), 1);
        // Must be read before SaveSiteFile(): until then the removal exists only in memory, and
        // the file still lists both sites.
        QCOMPARE(folder.readWebIni(), bytes);
        list.SaveSiteFile();
        QCOMPARE(folder.readWebIni(), SiteFile::serialize({"b", "u2", "k2"}));
    }

    void changesReachViews()
    {
        SiteTableModel model;
        QAbstractItemModelTester tester(&model);
        // Already listening while rows are added, which must not send dataChanged: the single
        // notice counted below is the one from setCell().
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy ticked(&model, &SiteTableModel::checkStateChanged);
        addSites(model, 3);

        const SiteRowRef second = model.rowRef(2);
        model.setCell(second, Col::ColStatus, CellInk::Green, QStringLiteral("正常"));
        QCOMPARE(changed.size(), 1);
        // Both corners are the same index, so the notice covers one cell; table row 2 is index row
        // 1.
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(1, Col::ColStatus));
        QCOMPARE(changed.last().at(1).value<QModelIndex>(), model.index(1, Col::ColStatus));
        // setCell() changes text and ink under one notice, which therefore has to name both roles.
        const auto roles = changed.last().at(2).value<QList<int>>();
        QVERIFY(roles.contains(Qt::DisplayRole) && roles.contains(Qt::ForegroundRole));
        QCOMPARE(model.data(model.index(1, Col::ColStatus), Qt::ForegroundRole).value<QColor>(),
                 CellInks::green());

        // A tick from a view's check box lands in the row and is announced.
        QVERIFY(model.setData(model.index(2, Col::ColCheck), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.isChecked(3));
        QCOMPARE(ticked.size(), 1);
        // The signal carries the table's row number, 3 for index row 2.
        QCOMPARE(ticked.last().at(0).toInt(), 3);
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(2, Col::ColCheck));
        QVERIFY(model.flags(model.index(2, Col::ColCheck)) & Qt::ItemIsUserCheckable);

        // After the row above moves away, writes to the row follow it to its new place.
        model.RemoveSite(1);
        changed.clear();
        model.setCellText(second, Col::ColServer, QStringLiteral("正在连接"));
        QCOMPARE(changed.size(), 1);
        // The second site is now row 1, so the notice must point to index row 0, although the
        // reference was taken when it was row 2.
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(0, Col::ColServer));
        QCOMPARE(model.cellText(1, Col::ColServer), QStringLiteral("正在连接"));

        model.clear();
        QCOMPARE(model.SiteCount(), 0);
        // Numbering starts again at 1 after clear().
        addSites(model, 1);
        QCOMPARE(model.cellText(1, Col::ColNumber), QStringLiteral("1"));
    }

    void selectAll_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("tickedBefore");
        QTest::newRow("empty table") << 0 << QList<int>{};
        QTest::newRow("one row") << 1 << QList<int>{};
        QTest::newRow("some ticked already") << 4 << QList<int>{2, 4};
    }

    void selectAll()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, tickedBefore);

        TestFolder folder;
        QStringList values;
        for (int i = 1; i <= count; ++i)
            values << QStringLiteral("s%1").arg(i) << "u"
                   << "k";
        folder.writeWebIni(SiteFile::serialize(values));
        Watchdog watchdog(folder.path());
        // Rows come from the file, so it must be loaded before any can be ticked.
        watchdog.sites()->LoadSiteFile();
        SiteTableModel* model = watchdog.model();
        QCOMPARE(model->SiteCount(), count);
        for (int r : tickedBefore)
            model->setChecked(r, true);
        // Made after the ticks above, so it counts only those that selectAll() causes.
        QSignalSpy ticked(model, &SiteTableModel::checkStateChanged);

        watchdog.selectAll(true);
        for (int r = 1; r <= count; ++r)
            QVERIFY(model->isChecked(r));
        // Only rows whose state changes are announced: of 4 rows with 2 and 4 already ticked, rows
        // 1 and 3 give two signals.
        QCOMPARE(ticked.size(), count - tickedBefore.size());
        // The current row ends one past the last: 5 for four rows, 1 for an empty table.
        QCOMPARE(watchdog.CurrentRow(), count + 1);

        // Moves the current row away, so the later comparison proves that the second call sets it
        // too.
        watchdog.setCurrentRow(0);
        watchdog.selectAll(false);
        for (int r = 1; r <= count; ++r)
            QVERIFY(!model->isChecked(r));
        QCOMPARE(watchdog.CurrentRow(), count + 1);
        QCOMPARE(model->SiteCount(), count);
        QVERIFY(m_messages.isEmpty());
    }

private:
    QStringList m_messages;
};

// Runs under a QCoreApplication, so nothing created in these tests may be a widget.
QTEST_GUILESS_MAIN(TestSiteTable)
#include "tst_sitetable.moc"
