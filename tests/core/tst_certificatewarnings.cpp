/*
 * Checks how CertificateWarnings counts the days to an expiry and which mark (30, 14, 7, 3 or 1
 * days) it warns of. The tests pass in both the expiry and the present moment, so no result
 * depends on the clock. A test keeps one decider for its whole run, because the decider remembers
 * for each site number what it has warned of, and so the order of the calls matters.
 */
#include "fetch/CertificateWarnings.h"

#include <QtTest>

// The one-time warnings before a site's certificate runs out.
class TestCertificateWarnings : public QObject
{
    Q_OBJECT

private slots:
    void daysLeft_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<qint64>("days");
        QTest::newRow("30 days and an hour") << qint64(30 * 86400 + 3600) << qint64(30);
        QTest::newRow("an hour short of 30 days") << qint64(30 * 86400 - 3600) << qint64(29);
        QTest::newRow("an hour") << qint64(3600) << qint64(0);
        // Days round down, not towards zero: -3600 s gives -1, which keeps a certificate that has
        // just run out apart from one with an hour left, which gives 0.
        QTest::newRow("an hour ago") << qint64(-3600) << qint64(-1);
    }
    void daysLeft()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(qint64, days);
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(CertificateWarnings::daysLeft(now.addSecs(secondsLeft), now), days);
    }

    // Checks of one site, day after day: each row lists the days left at
    // each check and the mark each one warns of (0: none).
    void dueWarning_data()
    {
        QTest::addColumn<QList<int>>("daysLeftAtChecks");
        QTest::addColumn<QList<int>>("warnings");
        QTest::newRow("every day from 40 down")
            << QList<int>{40, 31, 30, 29, 15, 14, 13, 8, 7, 6, 4, 3, 2, 1, 0}
            << QList<int>{0, 0, 30, 0, 0, 14, 0, 0, 7, 0, 0, 3, 0, 1, 0};
        QTest::newRow("many checks a day")
            << QList<int>{30, 30, 30, 14, 14} << QList<int>{30, 0, 0, 14, 0};
        // At 5 days the marks 30, 14 and 7 are already passed, and only 7 is given; 4 days adds
        // nothing and 3 reaches the next mark.
        QTest::newRow("started late: the nearest mark only")
            << QList<int>{5, 4, 3} << QList<int>{7, 0, 3};
        QTest::newRow("expired: not warned here") << QList<int>{-1, -5} << QList<int>{0, 0};
        QTest::newRow("far off") << QList<int>{365, 90, 31} << QList<int>{0, 0, 0};
    }
    void dueWarning()
    {
        QFETCH(QList<int>, daysLeftAtChecks);
        QFETCH(QList<int>, warnings);
        const QDateTime expiry(QDate(2026, 6, 1), QTime(0, 0), QTimeZone::utc());
        CertificateWarnings decider;
        QList<int> given;
        // The extra 60 s keep each check clear of the day's edge: for 30 the time left is 30 days
        // and a minute, which rounds down to 30.
        for (const int days : daysLeftAtChecks)
            given << decider.dueWarning(7, expiry, expiry.addSecs(-qint64(days) * 86400 - 60));
        QCOMPARE(given, warnings);
    }

    void renewedCertificateStartsOver()
    {
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        CertificateWarnings decider;
        // Two days left falls under mark 3, the nearest one not yet passed.
        QCOMPARE(decider.dueWarning(1, now.addDays(2), now), 3);
        QCOMPARE(decider.dueWarning(1, now.addDays(2), now), 0);
        // Renewed for a year, then, a year on, running out again.
        QCOMPARE(decider.dueWarning(1, now.addDays(365), now), 0);
        QCOMPARE(decider.dueWarning(1, now.addDays(365), now.addDays(364)), 1);
    }

    void sitesAreWarnedApart()
    {
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        CertificateWarnings decider;
        QCOMPARE(decider.dueWarning(1, now.addDays(10), now), 14);
        QCOMPARE(decider.dueWarning(2, now.addDays(10), now), 14);
        // Forgetting site 1 makes its mark due again, while site 2 keeps its memory and stays
        // silent.
        decider.forget(1);
        QCOMPARE(decider.dueWarning(1, now.addDays(10), now), 14);
        QCOMPARE(decider.dueWarning(2, now.addDays(10), now), 0);
        // An invalid expiry gives no warning.
        QCOMPARE(decider.dueWarning(3, QDateTime(), now), 0);
    }
};

QTEST_GUILESS_MAIN(TestCertificateWarnings)
#include "tst_certificatewarnings.moc"
