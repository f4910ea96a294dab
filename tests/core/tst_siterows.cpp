#include "sites/SiteTable.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The table's indexes of ticked rows and of sites, held against a plain walk
// over the rows after every command that renumbers, removes, puts back or
// ticks rows: a pass that goes from ticked row to ticked row, and an alarm
// that finds its site's row, must see just what the walk would see.
class TestSiteRows : public QObject
{
    Q_OBJECT

    // The ticked rows' sites, walking the index from the top.
    static QList<SiteId> tickedByIndex(const SiteTable& table)
    {
        QList<SiteId> sites;
        for (SiteRowRef row = table.nextTicked(0); row; row = table.nextTicked(table.numberOf(row)))
            sites.append(row->id);
        return sites;
    }

    static QList<SiteId> tickedByWalk(const SiteTable& table)
    {
        QList<SiteId> sites;
        for (int n = 1; n <= table.count(); ++n) {
            if (table.isChecked(n))
                sites.append(table.at(n)->id);
        }
        return sites;
    }

    static void verifyIndexes(const SiteTable& table, const QList<SiteId>& gone,
                              const QString& step)
    {
        QCOMPARE(tickedByIndex(table), tickedByWalk(table));
        QCOMPARE(table.tickedCount(), tickedByWalk(table).size());
        for (int n = 1; n <= table.count(); ++n) {
            const SiteRowRef row = table.at(n);
            QVERIFY2(table.rowById(row->id) == row, qPrintable(step));
            // From any row, the next ticked one below it.
            SiteRowRef below;
            for (int m = n + 1; m <= table.count() && !below; ++m) {
                if (table.isChecked(m))
                    below = table.at(m);
            }
            QVERIFY2(table.nextTicked(n) == below, qPrintable(step));
        }
        for (SiteId site : gone)
            QVERIFY2(!table.rowById(site), qPrintable(step));
    }

private slots:
    // Each step is one command: "add N" appends N sites one by one, "load N"
    // in one go, "tick a,b", "untick a", "all"/"none" (select-all), "del n"
    // (row number), "drop even"/"drop odd"/"drop ticked" (one sweep), "undo"
    // (puts back the latest sweep or deletion), "clear".
    void indexesFollowEveryChange_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("ticks among many rows")
            << QStringList{"load 50", "tick 3,17,50", "untick 17", "tick 1", "tick 49"};
        QTest::newRow("deleting above, at and below a ticked row")
            << QStringList{"add 10", "tick 2,5,8", "del 1", "del 4", "del 7", "del 3"};
        QTest::newRow("a deleted ticked row put back")
            << QStringList{"add 8", "tick 2,4,6", "del 4", "undo", "tick 8", "del 1", "undo"};
        QTest::newRow("a sweep of few runs and its undo")
            << QStringList{"load 20", "tick 1,2,3,10,19", "drop ticked", "tick 4", "undo"};
        // More runs than a view is told of one by one: the table starts over.
        QTest::newRow("a sweep of many runs and its undo")
            << QStringList{"load 200", "all", "untick 7", "drop even", "untick 9", "undo"};
        QTest::newRow("select-all on and off, then rows added")
            << QStringList{"load 30", "all", "add 3", "tick 33", "none", "tick 31", "load 5"};
        QTest::newRow("cleared and filled again")
            << QStringList{"add 5", "tick 1,5", "clear", "load 7", "tick 2", "del 2", "undo"};
    }

    void indexesFollowEveryChange()
    {
        QFETCH(QStringList, steps);
        SiteTable table;
        SiteId nextId = 1;
        QList<SiteId> gone;
        QList<SiteTable::Removed> lastRemoved;
        for (const QString& step : std::as_const(steps)) {
            const QString command = step.section(u' ', 0, 0);
            const QString argument = step.section(u' ', 1);
            QList<int> numbers;
            for (const QString& n : argument.split(u',', Qt::SkipEmptyParts))
                numbers.append(n.toInt());
            if (command == "add"_L1) {
                for (int i = 0; i < argument.toInt(); ++i, ++nextId)
                    table.append(u"site"_s, u"http://a.localhost/%1"_s.arg(nextId), {}, nextId);
            } else if (command == "load"_L1) {
                QList<SiteKey> keys;
                QList<SiteId> ids;
                for (int i = 0; i < argument.toInt(); ++i, ++nextId) {
                    keys.append({u"site"_s, u"http://a.localhost/%1"_s.arg(nextId), {}});
                    ids.append(nextId);
                }
                table.appendAll(std::move(keys), ids);
            } else if (command == "tick"_L1 || command == "untick"_L1) {
                for (int n : std::as_const(numbers))
                    table.setChecked(n, command == "tick"_L1);
            } else if (command == "all"_L1 || command == "none"_L1) {
                table.setAllChecked(command == "all"_L1);
            } else if (command == "del"_L1) {
                lastRemoved = {{numbers.first(), table.at(numbers.first())}};
                gone = {lastRemoved.first().row->id};
                table.remove(numbers.first());
            } else if (command == "drop"_L1) {
                lastRemoved = table.removeIf([&argument](const SiteRow& row) {
                    if (argument == "ticked"_L1)
                        return row.checked;
                    return (row.id % 2 == 0) == (argument == "even"_L1);
                });
                gone.clear();
                for (const SiteTable::Removed& r : std::as_const(lastRemoved))
                    gone.append(r.row->id);
            } else if (command == "undo"_L1) {
                table.restore(lastRemoved);
                gone.clear();
            } else if (command == "clear"_L1) {
                gone.clear();
                for (int n = 1; n <= table.count(); ++n)
                    gone.append(table.at(n)->id);
                table.clear();
            } else {
                QFAIL(qPrintable(u"unknown step "_s + step));
            }
            verifyIndexes(table, gone, step);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A row without an id (not yet given one) is no site's row.
    void rowWithoutIdIsNoSitesRow()
    {
        SiteTable table;
        table.append(u"a"_s, u"http://a.localhost/"_s, {});
        table.append(u"b"_s, u"http://b.localhost/"_s, {}, 7);
        QVERIFY(!table.rowById(kNoSite));
        QCOMPARE(table.rowById(7), table.at(2));
        table.remove(1);
        QCOMPARE(table.rowById(7), table.at(1));
    }
};

QTEST_GUILESS_MAIN(TestSiteRows)
#include "tst_siterows.moc"
