#include "sites/DataFolder.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsChange.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SiteSettingsChange)

namespace {
SiteSettings withTiming(int interval, int timeout, int failures)
{
    SiteSettings s;
    s.timing.intervalSeconds = interval;
    s.timing.timeoutSeconds = timeout;
    s.timing.failuresToAlarm = failures;
    return s;
}

SiteSettings withRule(const QString& pattern)
{
    SiteSettings s;
    s.tamper.ignoreRules.append(IgnoreRule::lines(pattern));
    return s;
}
} // namespace

// "网站设置…" on several sites as the list keeps it: the ticked settings go to every chosen
// site in one write of sites.json, the others keep each site's own, and one undo gives every
// site back what it had.
class tst_manysettings : public QObject
{
    Q_OBJECT

    // Four sites; the first three, with options of their own, are the ones changed.
    void fill(SiteList& list)
    {
        for (int i = 1; i <= 4; ++i)
            QVERIFY(list.addSite(u"站%1"_s.arg(i), u"http://s%1.example.cn/"_s.arg(i), "k").ok());
        QVERIFY(list.settings()->setSettings(id(list, 1), withTiming(60, 10, 3)).ok());
        QVERIFY(list.settings()->setSettings(id(list, 2), withRule(u"/\\d+/"_s)).ok());
        SiteSettings third = withTiming(300, 30, 2);
        third.tamper.searchEngineViews = true;
        QVERIFY(list.settings()->setSettings(id(list, 3), third).ok());
    }
    static SiteId id(const SiteList& list, int number) { return list.table()->at(number)->id; }
    static QList<SiteSettings> all(const SiteList& list)
    {
        QList<SiteSettings> out;
        for (int r = 1; r <= list.siteCount(); ++r)
            out.append(list.settings()->settings(id(list, r)));
        return out;
    }

private slots:
    void change_data()
    {
        QTest::addColumn<SiteSettingsChange>("change");
        SiteSettingsChange interval;
        interval.intervalSeconds = 120;
        QTest::newRow("one timing value") << interval;
        SiteSettingsChange timing;
        timing.timeoutSeconds = 20;
        timing.failuresToAlarm = 5;
        timing.successesToRecover = 2;
        QTest::newRow("three timing values") << timing;
        SiteSettingsChange rules;
        rules.tamper = withRule(u"访问量"_s).tamper;
        QTest::newRow("tamper rules") << rules;
        SiteSettingsChange conditions;
        conditions.conditions = SiteConditions();
        conditions.conditions->slowAfterMs = 3000;
        conditions.intervalSeconds = 0; // back to every pass
        QTest::newRow("conditions and the interval") << conditions;
    }
    void change()
    {
        QFETCH(SiteSettingsChange, change);
        TestFolder folder;
        folder.writeWebIni(QByteArray());
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        fill(list);
        const QList<SiteSettings> before = all(list);
        const QList<SiteId> chosen = {id(list, 1), id(list, 2), id(list, 3)};

        QSignalSpy told(list.settings(), &SiteSettingsStore::settingsChanged);
        QVERIFY(list.changeSettings(chosen, [&](SiteSettings& s) { change.applyTo(s); }).ok());
        for (int r = 1; r <= 3; ++r) {
            SiteSettings expected = before.at(r - 1);
            change.applyTo(expected);
            QCOMPARE(list.settings()->settings(id(list, r)), expected);
        }
        QCOMPARE(list.settings()->settings(id(list, 4)), before.at(3));
        QVERIFY(told.size() >= 1 && told.size() <= 3);
        QVERIFY(list.undoTakesChange());
        QCOMPARE(list.undoableCount(), int(told.size()));
        {
            // The next start reads what was chosen.
            SiteList again(folder.path());
            QVERIFY(again.load().ok());
            QCOMPARE(all(again), all(list));
        }

        QVERIFY(list.undoRemove().ok());
        QCOMPARE(all(list), before);
        QCOMPARE(list.undoableCount(), 0);
        SiteList after(folder.path());
        QVERIFY(after.load().ok());
        QCOMPARE(all(after), before);
    }

    // Which settings the chosen sites do not share, for "（多个值）".
    void differing()
    {
        using D = SiteSettingsChange::Differing;
        const auto flags = [](const D& d) {
            return QList<bool>{d.intervalSeconds,    d.timeoutSeconds, d.failuresToAlarm,
                               d.successesToRecover, d.tamper,         d.conditions};
        };
        QCOMPARE(flags(SiteSettingsChange::differing({})), QList<bool>(6, false));
        QCOMPARE(
            flags(SiteSettingsChange::differing({withTiming(60, 10, 3), withTiming(60, 10, 3)})),
            QList<bool>(6, false));
        QCOMPARE(flags(SiteSettingsChange::differing(
                     {withTiming(60, 10, 3), withTiming(60, 20, 3), withRule(u"x"_s)})),
                 (QList<bool>{true, true, true, false, true, false}));
        // A value out of range in a file edited by hand counts as the value it is brought to.
        QCOMPARE(
            flags(SiteSettingsChange::differing({withTiming(0, 200, 2), withTiming(0, 120, 2)})),
            QList<bool>(6, false));
    }

    // A change the file cannot take changes nothing, and offers no undo.
    void failedWriteChangesNothing()
    {
        TestFolder folder;
        folder.writeWebIni(QByteArray());
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        fill(list);
        const QList<SiteSettings> before = all(list);
        QFile file(QDir(folder.path()).filePath(QLatin1String(DataFolder::kSettingsFileName)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        file.close();
        Result<void> changed;
        {
            const FileSizeLimit limit(onDisk.size() + 10);
            QVERIFY(limit.set());
            changed = list.changeSettings(
                {id(list, 1), id(list, 2), id(list, 3), id(list, 4)}, [](SiteSettings& s) {
                    for (int i = 0; i < 50; ++i)
                        s.tamper.ignoreRules.append(IgnoreRule::lines(u"很长的规则 %1"_s.arg(i)));
                });
        }
        QVERIFY(!changed.ok());
        QCOMPARE(all(list), before);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), onDisk);
        QVERIFY(!list.undoTakesChange());
    }

    // The undo takes the latest step back: a delete after a change is what it gives back, and
    // the change stays.
    void latestStepIsUndone()
    {
        TestFolder folder;
        folder.writeWebIni(QByteArray());
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        fill(list);
        QVERIFY(list.changeSettings({id(list, 1), id(list, 4)},
                                    [](SiteSettings& s) { s.timing.timeoutSeconds = 9; })
                    .ok());
        QVERIFY(list.undoTakesChange());
        QVERIFY(list.removeRow(list.table()->at(2)).ok());
        QVERIFY(!list.undoTakesChange());
        QVERIFY(list.undoRemove().ok());
        QCOMPARE(list.siteCount(), 4);
        QCOMPARE(list.settings()->settings(id(list, 4)).timing.timeoutSeconds, 9);
        // A change that changes nothing is no step.
        QVERIFY(list.changeSettings({id(list, 1)}, [](SiteSettings&) {}).ok());
        QVERIFY(!list.undoTakesChange());
    }
};

QTEST_MAIN(tst_manysettings)
#include "tst_manysettings.moc"
