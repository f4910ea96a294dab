/*
 * Checks how CertificateWarnings counts the days to a certificate's expiry and when it gives a
 * warning. The count is a pure function of two times. The warnings depend on memory: a decider
 * remembers what it has told for each site, so the order of the calls within a test matters. The
 * clock is passed in, which keeps the results independent of the day the tests run.
 */
#include "fetch/CertificateWarnings.h"

#include <QtTest>

// The one-time warnings before a site's certificate runs out.
class TestCertificateWarnings : public QObject
{
    Q_OBJECT

private slots:
    // Days left as the operator counts them on the calendar, in the zone of
    // the clock read: a certificate made for 5 days has 5 days left, not 4.
    void daysLeft_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expiry");
        QTest::addColumn<qint64>("days");
        // A fixed offset of eight hours, so no time zone database is needed.
        const QTimeZone beijing(8 * 3600);
        const auto at = [](int day, int hour, int minute, const QTimeZone& zone) {
            return QDateTime(QDate(2026, 3, day), QTime(hour, minute), zone);
        };
        const QDateTime noon = at(1, 12, 0, QTimeZone::utc());
        // From 1 March 12:00 to 6 March 11:59 there are only four full periods of 24 hours, but
        // the dates are five apart.
        QTest::newRow("made for 5 days, a minute ago")
            << noon << noon.addDays(5).addSecs(-60) << qint64(5);
        QTest::newRow("made for 5 days") << noon << noon.addDays(5) << qint64(5);
        // This row spans almost six times 24 hours and the next barely four; both run from the 4th
        // to the 9th and so count 5.
        QTest::newRow("early in the day, ending late")
            << at(4, 0, 1, beijing) << at(9, 23, 59, beijing) << qint64(5);
        QTest::newRow("late in the day, ending early")
            << at(4, 23, 59, beijing) << at(9, 0, 1, beijing) << qint64(5);
        QTest::newRow("tomorrow, a minute from now")
            << at(4, 23, 59, beijing) << at(5, 0, 0, beijing) << qint64(1);
        QTest::newRow("later today") << at(4, 8, 0, beijing) << at(4, 20, 0, beijing) << qint64(0);
        // The calendar is the clock's: 02:00 in Beijing is the day before in UTC.
        QTest::newRow("the date where the clock is")
            << at(4, 2, 0, beijing) << at(9, 1, 0, QTimeZone::utc()) << qint64(5);
        // The dates are equal, which alone would give 0; a time already past has to give -1 so
        // that it differs from expiring later today.
        QTest::newRow("over an hour ago")
            << at(4, 8, 0, beijing) << at(4, 7, 0, beijing) << qint64(-1);
        QTest::newRow("over yesterday")
            << at(4, 8, 0, beijing) << at(3, 9, 0, beijing) << qint64(-1);
        QTest::newRow("30 days") << noon << noon.addDays(30).addSecs(3600) << qint64(30);
        // March has 31 days, so midnight on 1 April counts 31 although only 30 and a half days
        // remain.
        QTest::newRow("31 days, ending at midnight")
            << noon << QDateTime(QDate(2026, 4, 1), QTime(0, 0), QTimeZone::utc()) << qint64(31);
    }
    void daysLeft()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expiry);
        QFETCH(qint64, days);
        QCOMPARE(CertificateWarnings::daysLeft(expiry, now), days);
    }

    // Checks of one site, day after day: each row lists the days left at
    // each check and the mark each one warns of (0: none).
    void dueWarning_data()
    {
        QTest::addColumn<QList<int>>("daysLeftAtChecks");
        QTest::addColumn<QList<int>>("warnings");
        // The marks are 30, 14, 7, 3 and 1. A warning falls on the first check at or below a mark,
        // so 29 and 15 stay silent after 30 has been told.
        QTest::newRow("every day from 40 down")
            << QList<int>{40, 31, 30, 29, 15, 14, 13, 8, 7, 6, 4, 3, 2, 1, 0}
            << QList<int>{0, 0, 30, 0, 0, 14, 0, 0, 7, 0, 0, 3, 0, 1, 0};
        QTest::newRow("many checks a day")
            << QList<int>{30, 30, 30, 14, 14} << QList<int>{30, 0, 0, 14, 0};
        // With 5 days left the smallest mark not yet passed is 7; 30 and 14 are not made up for.
        // Then 4 is silent and 3 is the next mark.
        QTest::newRow("started late: the nearest mark only")
            << QList<int>{5, 4, 3} << QList<int>{7, 0, 3};
        QTest::newRow("expired: not warned here") << QList<int>{-1, -5} << QList<int>{0, 0};
        QTest::newRow("far off") << QList<int>{365, 90, 31} << QList<int>{0, 0, 0};
    }
    void dueWarning()
    {
        QFETCH(QList<int>, daysLeftAtChecks);
        QFETCH(QList<int>, warnings);
        const QDateTime expiry(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
        // One decider for the whole row, as the silence after a warning comes from its memory.
        CertificateWarnings decider;
        QList<int> given;
        // The 7 is the site, not a mark. Each check lies the given days and one minute before
        // expiry: 0 days is 11:59 on the last day, still valid, and -1 is 11:59 the day after,
        // expired.
        for (const int days : daysLeftAtChecks)
            given << decider.dueWarning(7, expiry, expiry.addSecs(-qint64(days) * 86400 - 60));
        QCOMPARE(given, warnings);
    }

    void renewedCertificateStartsOver()
    {
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        CertificateWarnings decider;
        // Two days left falls under the mark 3; asking again at the same moment gives nothing.
        QCOMPARE(decider.dueWarning(1, now.addDays(2), now), 3);
        QCOMPARE(decider.dueWarning(1, now.addDays(2), now), 0);
        // Renewed for a year, then, a year on, running out again.
        QCOMPARE(decider.dueWarning(1, now.addDays(365), now), 0);
        // The clock moves on 364 of the 365 days, which leaves 1 day and its mark.
        QCOMPARE(decider.dueWarning(1, now.addDays(365), now.addDays(364)), 1);
    }

    void sitesAreWarnedApart()
    {
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        CertificateWarnings decider;
        QCOMPARE(decider.dueWarning(1, now.addDays(10), now), 14);
        QCOMPARE(decider.dueWarning(2, now.addDays(10), now), 14);
        // Drops the memory of site 1 alone: it is warned again with the same dates, while site 2
        // stays silent.
        decider.forget(1);
        QCOMPARE(decider.dueWarning(1, now.addDays(10), now), 14);
        QCOMPARE(decider.dueWarning(2, now.addDays(10), now), 0);
        // An invalid date, as when no expiry is known, gives no warning.
        QCOMPARE(decider.dueWarning(3, QDateTime(), now), 0);
    }
};

QTEST_GUILESS_MAIN(TestCertificateWarnings)
#include "tst_certificatewarnings.moc"
