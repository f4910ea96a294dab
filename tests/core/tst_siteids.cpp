/*
 * Checks that sites keep their ids while web.ini and sites.json are rewritten, reordered, damaged
 * or removed between program starts. A start is imitated by building a SiteList or a
 * SiteSettingsStore on a temporary folder and loading it, so state passes from one start to the
 * next through the files there and not through memory. The helpers turn short site letters into
 * web.ini values, collect the ids of a start, and read sites.json through QJsonDocument as a
 * second opinion on the store's own reader. Qt Test runs a slot once per row of the slot of the
 * same name ending in _data. Tests that need a full or read-only disk mount a small one and skip
 * themselves when that fails.
 */
#include "sites/DataFolder.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Sites by letter; a primed letter is the same site edited: A' renamed,
// A@ another address, A# another keyword.
QStringList valuesOf(const QString& sites)
{
    QStringList v;
    const QStringList names = sites.split(u' ', Qt::SkipEmptyParts);
    for (const QString& s : names) {
        const QString base = s.left(1);
        QString name = QStringLiteral("网站") + base;
        QString url = QStringLiteral("http://%1.example/").arg(base.toLower());
        QString keyword = QStringLiteral("关键词") + base;
        if (s.contains(u'\''))
            name += QStringLiteral("（新）");
        if (s.contains(u'@'))
            url += QStringLiteral("new/");
        if (s.contains(u'#'))
            keyword += QStringLiteral("新");
        v << name << url << keyword;
    }
    return v;
}

// Runs one whole start and returns the ids in row order, index 0 for row 1. The list is gone when
// this returns, so a second call sees just what the first left on disk. Some callers want it for
// that effect alone and ignore the result.
QList<SiteId> idsAfterStart(const TestFolder& folder)
{
    SiteList list(folder.path());
    // QVERIFY contains a plain return, which does not compile in a function that returns a value.
    // Inside the lambda it leaves just the lambda: the failure is recorded, and the ids are still
    // collected from whatever was loaded.
    [&] { QVERIFY(list.load().ok()); }();
    QList<SiteId> ids;
    // Table rows count from 1, while the returned list counts from 0.
    for (int r = 1; r <= list.siteCount(); ++r)
        ids << list.table()->at(r)->id;
    return ids;
}

// A file that cannot be opened and one that does not parse both come back as an empty object, so
// callers see missing keys rather than an error.
QJsonObject storedJson(const TestFolder& folder)
{
    QFile file(DataFolder::settingsFile(folder.path()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// sites.json as a QJsonDocument reads it, by the store's rules: what the
// store's own streaming reading must agree with.
SiteSettingsStore::Stored readAsDocument(const QByteArray& bytes)
{
    // Works on the whole document at once, in a fixed order: version, retired ids, sites, next id.
    // The order of the keys in the file therefore has no influence on the result.
    SiteSettingsStore::Stored stored;
    // Text that does not parse gives a null document and so an empty root. Its missing version
    // reads as 0, and the function returns at the version check with nothing but defaults.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    if (root.value(QStringLiteral("version")).toInt() != SiteSettingsStore::kVersion)
        return stored;
    stored.wellFormed = true;
    // Filled with the retired ids before the sites are looked at, so a site that claims a retired
    // id is refused by the same test as one that repeats an earlier site's id.
    QSet<SiteId> seen;
    const auto valid = [](SiteId id) { return id > 0 && id <= kMaxSiteId; };
    for (const QJsonValue& v : root.value(QStringLiteral("retired")).toArray()) {
        // toInteger() gives 0 for text, lists, fractions and numbers beyond 64 bits, and valid()
        // refuses 0, so one check covers them. A bad retired id is skipped without calling the
        // file malformed, unlike a bad site below.
        const SiteId id = v.toInteger();
        if (valid(id)) {
            stored.retired.insert(id);
            seen.insert(id);
        }
    }
    SiteId highest = 0;
    for (const QJsonValue& v : root.value(QStringLiteral("sites")).toArray()) {
        const QJsonObject o = v.toObject();
        SiteSettingsStore::Entry e;
        e.id = o.value(QStringLiteral("id")).toInteger();
        // One unusable entry marks the file as not well formed, but the reading goes on: the sites
        // after it keep their ids and options. Of two sites with one id, the first wins.
        if (!valid(e.id) || seen.contains(e.id)) {
            stored.wellFormed = false;
            continue;
        }
        seen.insert(e.id);
        e.key = {o.value(QStringLiteral("name")).toString(),
                 o.value(QStringLiteral("url")).toString(),
                 o.value(QStringLiteral("keyword")).toString()};
        e.settings = SiteSettings::fromJson(o.value(QStringLiteral("settings")).toObject());
        highest = std::max(highest, e.id);
        stored.entries.append(e);
    }
    for (SiteId id : std::as_const(stored.retired))
        highest = std::max(highest, id);
    const SiteId written = root.value(QStringLiteral("nextId")).toInteger();
    // The next id must lie above each id in use or retired, and not beyond one past the largest
    // id. With a highest id of 4, a written 5 stands, while a written 3 is raised to 5 by the
    // clamp and so differs from what was written.
    stored.nextId = std::clamp<SiteId>(written, highest + 1, std::max(highest + 1, kMaxSiteId + 1));
    // A value out of bounds on either side falls back to the lowest free id. Without this, one
    // that was too large would stay clamped at the far end and leave no ids to give.
    if (stored.nextId != written)
        stored.nextId = highest + 1;
    // A next id that had to be corrected also counts as damage, even when the sites themselves
    // were fine.
    stored.wellFormed = stored.wellFormed && stored.nextId == written;
    return stored;
}

// The root object counts as the first level, so depth - 1 lists are opened: nested(3) begins
// {"deep":[[]]. The depth must be at least 2, or "deep" is left without a value. The deep part
// stands before the version and the sites, so a reader has to get past it to find them.
QByteArray nested(int depth)
{
    return "{\"deep\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') +
           ",\"version\":1,\"nextId\":3,\"sites\":[{\"id\":2}]}";
}
} // namespace

// Sites keep their ids across restarts, moves and edits of web.ini; ids are
// never given twice.
class TestSiteIds : public QObject
{
    Q_OBJECT
private slots:
    // web.ini as it was, web.ini as it is at the next start, what became of
    // sites.json meanwhile, and for each row of the new file the row of the
    // old one whose id it keeps (-1: a new id).
    void idsFollowTheirSites_data()
    {
        // "kept" leaves sites.json untouched, and the other words pick a branch in the test below.
        // "keeps" needs one number for each row of "after", and the numbers index the rows of
        // "before" from 0.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("idFile");
        QTest::addColumn<QList<int>>("keeps");
        QTest::newRow("unchanged") << "A B C"
                                   << "A B C"
                                   << "kept" << QList<int>{0, 1, 2};
        // C was row 2, A row 0 and B row 1, which gives 2, 0, 1.
        QTest::newRow("reordered") << "A B C"
                                   << "C A B"
                                   << "kept" << QList<int>{2, 0, 1};
        QTest::newRow("renamed") << "A B C"
                                 << "A B' C"
                                 << "kept" << QList<int>{0, 1, 2};
        QTest::newRow("address edited") << "A B C"
                                        << "A B@ C"
                                        << "kept" << QList<int>{0, 1, 2};
        QTest::newRow("keyword edited") << "A B C"
                                        << "A B# C"
                                        << "kept" << QList<int>{0, 1, 2};
        QTest::newRow("renamed and moved") << "A B C"
                                           << "B' C A"
                                           << "kept" << QList<int>{1, 2, 0};
        // The name alone is enough to recognise a site. The next case keeps just the keyword, and
        // that is not enough.
        QTest::newRow("everything but the name edited") << "A B"
                                                        << "A B@#"
                                                        << "kept" << QList<int>{0, 1};
        QTest::newRow("name and address edited: another site") << "A B"
                                                               << "A B'@"
                                                               << "kept" << QList<int>{0, -1};
        QTest::newRow("duplicates stay two") << "A A B"
                                             << "A A B"
                                             << "kept" << QList<int>{0, 1, 2};
        // Equal sites can only be told apart by their order. The old rows are A0 B1 A2, so the
        // first A of the new file takes 0 and the second takes 2.
        QTest::newRow("duplicates moved apart") << "A B A"
                                                << "A A B"
                                                << "kept" << QList<int>{0, 2, 1};
        QTest::newRow("duplicated by hand") << "A B"
                                            << "A A B"
                                            << "kept" << QList<int>{0, -1, 1};
        // Both new rows resemble the old A, but an id goes to one row at most. A' gets it, and A@
        // counts as a new site.
        QTest::newRow("one edit, two claimants") << "A B"
                                                 << "A' A@ B"
                                                 << "kept" << QList<int>{0, -1, 1};
        // A'' has the values of A', so both rows have an exact counterpart and simply swap ids.
        // Taking near matches in row order first would give the first row the id of A and break
        // this.
        QTest::newRow("exact match first") << "A A'"
                                           << "A'' A"
                                           << "kept" << QList<int>{1, 0};
        QTest::newRow("deleted by hand") << "A B C"
                                         << "A C"
                                         << "kept" << QList<int>{0, 2};
        QTest::newRow("last ones deleted by hand") << "A B C D"
                                                   << "A B"
                                                   << "kept" << QList<int>{0, 1};
        QTest::newRow("later duplicate deleted by hand") << "A B A"
                                                         << "A B"
                                                         << "kept" << QList<int>{0, 1};
        // Nothing in web.ini tells which of two equal sites was deleted. The one left takes the id
        // of the first stored, 0, even though by position it is the later one, and id 2 is
        // retired.
        QTest::newRow("earlier duplicate deleted by hand") << "A B A"
                                                           << "B A"
                                                           << "kept" << QList<int>{1, 0};
        QTest::newRow("added by hand") << "A B"
                                       << "A C B"
                                       << "kept" << QList<int>{0, -1, 1};
        // Without a usable sites.json the rows can only be numbered afresh. The test then asks for
        // valid and distinct ids, not for ids that differ from the old ones.
        QTest::newRow("from a program without ids") << "A B"
                                                    << "A B"
                                                    << "missing" << QList<int>{-1, -1};
        QTest::newRow("id file damaged") << "A B"
                                         << "A B"
                                         << "damaged" << QList<int>{-1, -1};
        QTest::newRow("id file of another version") << "A B"
                                                    << "A B"
                                                    << "version" << QList<int>{-1, -1};
    }
    void idsFollowTheirSites()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, idFile);
        QFETCH(QList<int>, keeps);

        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(valuesOf(before)));
        // The first start finds no sites.json and gives the ids that the rest of the test measures
        // against.
        const QList<SiteId> old = idsAfterStart(folder);
        // Counts the sites by their separators, so "before" has to use exactly one space between
        // sites, although valuesOf() itself would skip extra ones.
        QCOMPARE(old.size(), before.count(u' ') + 1);
        QCOMPARE(idsAfterStart(folder), old); // a second start changes nothing

        folder.writeWebIni(SiteFile::serialize(valuesOf(after)));
        const QString json = DataFolder::settingsFile(folder.path());
        if (idFile == "missing") {
            QVERIFY(QFile::remove(json));
        } else if (idFile == "damaged") {
            QFile file(json);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Ends in the middle of a key, so it does not parse, although the version and the
            // first id can be seen in it.
            file.write("{\"version\": 1, \"sites\": [{\"id\": 1, \"na");
        } else if (idFile == "version") {
            // Read before the file is opened below, because opening with WriteOnly empties it. The
            // content stays valid JSON and only the version differs, so the ids are refused for
            // that reason alone.
            QJsonObject root = storedJson(folder);
            root.insert(QStringLiteral("version"), 99);
            QFile file(json);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(root).toJson());
        }
        // Taken after the edit and before the start, so the comparison below covers just what the
        // start itself does to web.ini.
        const QByteArray webIni = folder.readWebIni();
        const QList<SiteId> now = idsAfterStart(folder);
        QCOMPARE(folder.readWebIni(), webIni); // web.ini keeps its bytes
        // Has to hold before the loop, which uses the same index for both lists.
        QCOMPARE(now.size(), keeps.size());
        QSet<SiteId> given;
        for (qsizetype r = 0; r < now.size(); ++r) {
            QVERIFY(now.at(r) != kNoSite);
            QVERIFY2(!given.contains(now.at(r)), "two rows, one id");
            given.insert(now.at(r));
            if (keeps.at(r) >= 0) {
                QCOMPARE(now.at(r), old.at(keeps.at(r)));
            } else if (idFile == "kept") {
                // Asked for only when sites.json survived: once the file is lost or refused, the
                // new numbers may well equal the old ones.
                QVERIFY2(!old.contains(now.at(r)), "an id given twice");
            }
        }
        // And the match holds at the next start.
        QCOMPARE(idsAfterStart(folder), now);

        // Ids of sites no longer in the list stay retired.
        const QJsonObject root = storedJson(folder);
        QCOMPARE(root.value(QStringLiteral("version")).toInt(), SiteSettingsStore::kVersion);
        QSet<SiteId> retired;
        for (const QJsonValue& v : root.value(QStringLiteral("retired")).toArray())
            retired.insert(v.toInteger());
        if (idFile == "kept") {
            // An old id is either still on a row or in the retired list. One that was in neither
            // place could be handed to another site later.
            for (SiteId id : old) {
                if (!now.contains(id))
                    QVERIFY2(retired.contains(id), qPrintable(QString::number(id)));
            }
        }
        // The iterator may be dereferenced because none of the cases has an empty "after". The
        // next id must be past the largest one in use, or the next site added would share an id.
        QVERIFY(root.value(QStringLiteral("nextId")).toInteger() >
                *std::max_element(now.begin(), now.end()));
    }

    // A long list is read while the window builds and its rows are made in
    // two halves on two threads: every row must still sit in its place with
    // its own values and id, start after start.
    void longListKeepsItsPlacesAndIds()
    {
        // Names and addresses are unique here, but there are just seven different keywords, so
        // rows mixed up between sites show in the values.
        constexpr int kSites = 6000;
        QStringList values;
        for (int i = 0; i < kSites; ++i)
            values << QStringLiteral("站点%1").arg(i)
                   << QStringLiteral("http://s%1.example.cn/").arg(i)
                   << QStringLiteral("关键词%1").arg(i % 7);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(values));

        // Returns the ids of one start, or an empty list as soon as something is wrong. The
        // comparisons after the calls turn an empty list into a failure, since a QVERIFY cannot be
        // used in a lambda that returns a value.
        const auto start = [&folder](bool early) {
            SiteList list(folder.path());
            if (early)
                list.startLoading();
            // Connected before load(), which must announce the rows in a single signal whose
            // second argument equals the site count. Rows reported in two signals, one for each
            // half, would fail the check.
            QSignalSpy inserted(list.table(), &SiteTable::rowsInserted);
            if (!list.load().ok())
                return QList<SiteId>();
            if (inserted.count() != 1 || inserted.at(0).at(1).toInt() != list.siteCount())
                return QList<SiteId>();
            QList<SiteId> ids;
            for (int r = 1; r <= list.siteCount(); ++r) {
                const SiteRowRef row = list.table()->at(r);
                // Asks both ways: the row found at r must also say that its number is r.
                if (list.table()->numberOf(row) != r)
                    return QList<SiteId>();
                ids << row->id;
            }
            return ids;
        };
        const QList<SiteId> first = start(true);
        QCOMPARE(first.size(), kSites);
        // A set drops repeated values, so equal sizes mean that no id occurs twice.
        QCOMPARE(QSet<SiteId>(first.cbegin(), first.cend()).size(), kSites);
        {
            SiteList list(folder.path());
            QVERIFY(list.load().ok());
            QCOMPARE(list.values(), values);
        }
        // Loading without the early start must give the same ids as loading with it, and in the
        // same order.
        QCOMPARE(start(false), first);
        QCOMPARE(start(true), first);

        // The last site moved to the top by hand keeps its id; so do the rest.
        QStringList moved = values.mid(values.size() - 3) + values.mid(0, values.size() - 3);
        // The last three strings, which make up one site, now stand first.
        folder.writeWebIni(SiteFile::serialize(moved));
        const QList<SiteId> after = start(true);
        QCOMPARE(after.size(), kSites);
        QCOMPARE(after.first(), first.last());
        // The other sites moved down by one place, so new row i + 1 is compared with old row i.
        QCOMPARE(after.mid(1), first.mid(0, kSites - 1));
    }

    // Compares the raw JSON with the rows, not going through the store's own reader, which could
    // hide a mistake made the same way in both directions. The entries must stand in row order.
    void fileHoldsEachSite()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(valuesOf("A B")));
        const QList<SiteId> ids = idsAfterStart(folder);
        const QJsonArray sites = storedJson(folder).value(QStringLiteral("sites")).toArray();
        QCOMPARE(sites.size(), 2);
        const QStringList values = valuesOf("A B");
        for (int i = 0; i < 2; ++i) {
            const QJsonObject site = sites.at(i).toObject();
            QCOMPARE(site.value(QStringLiteral("id")).toInteger(), ids.at(i));
            // Three strings belong to a site, so site 1 has its name at 3, its address at 4 and
            // its keyword at 5.
            QCOMPARE(site.value(QStringLiteral("name")).toString(), values.at(3 * i));
            QCOMPARE(site.value(QStringLiteral("url")).toString(), values.at(3 * i + 1));
            QCOMPARE(site.value(QStringLiteral("keyword")).toString(), values.at(3 * i + 2));
            // The object is there even for a site whose options are still the defaults.
            QVERIFY(site.value(QStringLiteral("settings")).isObject());
        }
    }

    // The file is written as text straight out; it must be the very text
    // QJsonDocument makes of it, for names that JSON has to escape as well.
    void fileIsPlainJson()
    {
        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        // Quotes, backslashes, control characters, a character outside the 16-bit range and a site
        // of empty texts: the places where escapes written by hand most easily differ from those
        // of Qt.
        const QList<SiteKey> rows{
            {QStringLiteral("新闻\"中心\""), QStringLiteral("http://例子.中国/a\\b"),
             QStringLiteral("版权所有")},
            {QStringLiteral("tab\there, line\nend, bell\u0007, esc\u001b, del\u007f"),
             QStringLiteral("http://127.0.0.1/?q=1&r=/x/"), QStringLiteral("😀 emoji")},
            {QStringLiteral("gone"), QStringLiteral("http://127.0.0.1/gone"), QString()},
            {QString(), QString(), QString()},
        };
        SiteSettingsStore store(path);
        // The store is used without a SiteList here. There is no sites.json yet, so the four rows
        // get new ids.
        const QList<SiteId> ids = store.load(rows);
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::lines(QStringLiteral("/\\d+\"次/"), true),
                                       IgnoreRule::part(QStringLiteral("div#ad"))};
        settings.tamper.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        QVERIFY(store.setSettings(ids.at(1), settings).ok());
        // Moves the id to the retired list, so that the file compared below has an entry there as
        // well.
        store.sitesRemoved({ids.at(2)});
        QVERIFY(store.save().ok());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(written, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Comparing bytes covers the order of the keys, the indentation and the choice of escapes
        // at once. QJsonObject keeps its keys sorted, so the store has to write them sorted too.
        QCOMPARE(written, parsed.toJson(QJsonDocument::Indented));

        // And read back as it was.
        SiteSettingsStore again(path);
        // The removed site is left out in the middle. The empty row after it must still find its
        // own id and not slide into the gap.
        const QList<SiteKey> left{rows.at(0), rows.at(1), rows.at(3)};
        QCOMPARE(again.load(left), (QList<SiteId>{ids.at(0), ids.at(1), ids.at(3)}));
        QVERIFY(again.isRetired(ids.at(2)));
        QCOMPARE(again.settings(ids.at(1)), settings);
        QCOMPARE(again.settings(ids.at(0)), SiteSettings());
    }

    // A site's timing as sites.json holds it: what a hand-edited value
    // becomes, and that a default is never written.
    void timingInTheFile_data()
    {
        // "timing" is JSON text put into the file as it stands, and empty means the key is absent.
        // "writtenAgain" is the compact text expected after a save, again empty when the key
        // should be gone. Its keys are in alphabetical order because QJsonObject sorts them.
        QTest::addColumn<QByteArray>("timing");
        QTest::addColumn<CheckTiming>("expected");
        QTest::addColumn<QByteArray>("writtenAgain");

        const auto timing = [](int interval, int timeout, int failures, int successes) {
            return CheckTiming{interval, timeout, failures, successes};
        };
        QTest::newRow("none") << QByteArray() << CheckTiming() << QByteArray();
        QTest::newRow("all four")
            << QByteArray(R"({"interval":300,"timeout":15,"failuresToAlarm":3,)"
                          R"("successesToRecover":2})")
            << timing(300, 15, 3, 2)
            << QByteArray(R"({"failuresToAlarm":3,"interval":300,"successesToRecover":2,)"
                          R"("timeout":15})");
        // These four numbers are what CheckTiming() holds by default, so saving drops the whole
        // "timing" object.
        QTest::newRow("defaults spelled out are not written again")
            << QByteArray(R"({"interval":0,"timeout":60,"failuresToAlarm":2,)"
                          R"("successesToRecover":1})")
            << CheckTiming() << QByteArray();
        // Each value is raised to its lowest allowed one: 5 to 30, 1 to 5, 0 to 1 and -3 to 1. One
        // success is also the default and is left out of the written text, while one failure
        // differs from the default of 2 and stays.
        QTest::newRow("below the ranges")
            << QByteArray(R"({"interval":5,"timeout":1,"failuresToAlarm":0,)"
                          R"("successesToRecover":-3})")
            << timing(30, 5, 1, 1)
            << QByteArray(R"({"failuresToAlarm":1,"interval":30,"timeout":5})");
        // The interval and the successes do not fit an int, so the range has to be applied before
        // the value is narrowed. Narrowing first could turn them into some number that looks
        // valid.
        QTest::newRow("above the ranges, far beyond an int")
            << QByteArray(R"({"interval":1e12,"timeout":121,"failuresToAlarm":11,)"
                          R"("successesToRecover":99999999999})")
            << timing(86400, 120, 10, 10)
            << QByteArray(R"({"failuresToAlarm":10,"interval":86400,)"
                          R"("successesToRecover":10,"timeout":120})");
        // Negative values become 0, the default, and are not raised to 30 as the 5 above was.
        QTest::newRow("a negative interval is the pass interval")
            << QByteArray(R"({"interval":-60})") << CheckTiming() << QByteArray();
        // 90.2 becomes 91 and 7.5 becomes 8. The two keys that are absent keep their defaults, 2
        // and 1.
        QTest::newRow("fractions round up")
            << QByteArray(R"({"interval":90.2,"timeout":7.5})") << timing(91, 8, 2, 1)
            << QByteArray(R"({"interval":91,"timeout":8})");
        // Values are not converted between types: "300" in quotes is no number, and the default
        // stays.
        QTest::newRow("not numbers")
            << QByteArray(R"({"interval":"300","timeout":null,"failuresToAlarm":true,)"
                          R"("successesToRecover":[2]})")
            << CheckTiming() << QByteArray();
        QTest::newRow("not an object") << QByteArray("[300]") << CheckTiming() << QByteArray();
    }
    void timingInTheFile()
    {
        QFETCH(QByteArray, timing);
        QFETCH(CheckTiming, expected);
        QFETCH(QByteArray, writtenAgain);

        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        const SiteKey row{QStringLiteral("服务器"), QStringLiteral("http://127.0.0.1/"),
                          QStringLiteral("版权")};
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // An empty timing gives settings without the key, which is not the same as an empty
            // "timing" object.
            const QByteArray settings = timing.isEmpty() ? "{}" : "{\"timing\":" + timing + "}";
            // Id 7 is fixed in the text so that the steps below can name it. The file object goes
            // out of scope before the store is created, which makes sure the bytes have left its
            // buffer.
            file.write(R"({"version":1,"nextId":8,"sites":[{"id":7,"name":"服务器",)"
                       R"("url":"http://127.0.0.1/","keyword":"版权","settings":)" +
                       settings + "}]}");
        }
        SiteSettingsStore store(path);
        // The row equals the stored texts exactly, so the load has to find id 7. A new id here
        // would make the timing checks look at another site.
        QCOMPARE(store.load({row}), (QList<SiteId>{7}));
        QCOMPARE(store.settings(7).timing, expected);
        // Qt's own reading of the file agrees.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Has to come before the change below, while the file still holds the hand-written text.
        // value(0) returns a default entry if the list is empty, where at(0) would stop the
        // program.
        QCOMPARE(readAsDocument(written.readAll()).entries.value(0).settings.timing, expected);
        written.close();

        // Written again through a change of another option: only what
        // differs from the defaults goes in.
        SiteSettings changed = store.settings(7);
        changed.tamper.searchEngineViews = true;
        QVERIFY(store.setSettings(7, changed).ok());
        QVERIFY(store.save().ok());
        const QJsonObject site =
            storedJson(folder).value(QStringLiteral("sites")).toArray().at(0).toObject();
        const QJsonObject settings = site.value(QStringLiteral("settings")).toObject();
        // The key must be present exactly when something differs from the defaults. An empty
        // object left behind would fail too.
        QCOMPARE(settings.contains(QStringLiteral("timing")), !writtenAgain.isEmpty());
        if (!writtenAgain.isEmpty())
            QCOMPARE(QJsonDocument(settings.value(QStringLiteral("timing")).toObject())
                         .toJson(QJsonDocument::Compact),
                     writtenAgain);

        SiteSettingsStore again(path);
        QCOMPARE(again.load({row}), (QList<SiteId>{7}));
        QCOMPARE(again.settings(7), changed);
    }

    // The store reads sites.json with a streaming parser; whatever the file
    // holds, by hand or by another version, it must come out as Qt's own
    // JSON document reads it.
    void fileIsReadAsJsonReadsIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::lines(QStringLiteral("/}{\\d+\"]/"), true),
                                       IgnoreRule::part(QStringLiteral("div#ad"))};
        // The rule texts contain braces, a bracket, a quote and backslashes. A reader that finds
        // the end of the options by counting braces without following the strings would stop too
        // early.
        const QByteArray own = QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact);
        QTest::newRow("as written") << QByteArray(
            "{\n    \"nextId\": 5,\n    \"retired\": [\n        2,\n        4\n    ],\n"
            "    \"sites\": [\n        {\n            \"id\": 1,\n            \"keyword\": "
            "\"版权所有\",\n            \"name\": \"新闻\",\n            \"settings\": "
            "{\n            },\n            \"url\": \"http://例子.中国/\"\n        },\n"
            "        {\"id\": 3, \"name\": \"b\", \"url\": \"u\", \"keyword\": \"k\", "
            "\"settings\": " +
            own + "}\n    ],\n    \"version\": 1\n}\n");
        // The options stand before the id here, so the reader has to hold on to them until it
        // knows which site they belong to.
        QTest::newRow("settings with braces and quotes in their texts")
            << QByteArray("{\"version\":1,\"nextId\":2,\"sites\":[{\"settings\":" + own +
                          ",\"id\":1,\"name\":\"}\",\"url\":\"{\",\"keyword\":\"\\\"}\"}]}");
        // The file is read in blocks of 64 KiB: options, texts and escapes
        // run across the ends of blocks at every offset of a site's entry.
        {
            QByteArray many = "{\"version\":1,\"nextId\":3001,\"sites\":[";
            for (int i = 1; i <= 3000; ++i) {
                many += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"站\\u70b9\\\"" +
                        QByteArray::number(i) + "\",\"url\":\"u\",\"keyword\":\"k\",\"settings\":" +
                        (i % 3 == 0 ? QByteArray("{}") : own) + "}" + (i < 3000 ? "," : "");
                // Zero to six spaces vary the length of the entries, so the ends of the blocks do
                // not keep falling on the same part of an entry.
                many += QByteArray(i % 7, ' ');
            }
            QTest::newRow("many blocks") << many + "]}";
            // 200000 spaces are more than three blocks of 65536 bytes, which puts the NUL in the
            // fourth. The length 2 is given because the constructor would otherwise stop at the
            // NUL.
            QTest::newRow("a NUL blocks after the start")
                << QByteArray("{\"version\":1,\"nextId\":2") + QByteArray(200000, ' ') +
                       QByteArray("}\0", 2);
            // The object is complete in the first block, but the stray x comes in the third. The
            // reader may not accept the file before it has seen the end of it.
            QTest::newRow("text after the object, blocks after the start")
                << QByteArray("{\"version\":1,\"nextId\":2}") + QByteArray(140000, '\n') + "x";
        }
        // The "sites" inside "future" lies deeper than the root and must not be taken for the list
        // of sites.
        QTest::newRow("keys in another order, unknown keys and values")
            << QByteArray("{\"sites\":[{\"extra\":{\"a\":[1,{\"b\":[]}]},\"url\":\"u\","
                          "\"id\":3,\"name\":\"n\",\"keyword\":\"k\",\"x\":null}],"
                          "\"future\":[[{}],{\"sites\":[]}],\"version\":1,\"nextId\":4}");
        // Repeats occur in the root, in an entry and around the options. Whichever value
        // QJsonObject ends up with is the expected one, so the store has to follow it at all three
        // levels.
        QTest::newRow("a key given twice")
            << QByteArray("{\"version\":1,\"nextId\":9,\"retired\":[5],\"retired\":[6],"
                          "\"sites\":[{\"id\":1,\"name\":\"a\",\"name\":\"b\",\"id\":2}],"
                          "\"sites\":[{\"id\":7,\"name\":\"c\",\"settings\":" +
                          own + ",\"settings\":{}}]}");
        // Only true numbers count as ids. Of the retired list 6 and 2.0 remain, the site with "7"
        // is dropped, and 8 and 9 stay with empty texts where another type was given. The next id
        // in quotes reads as 0 and becomes 10.
        QTest::newRow("values of other types")
            << QByteArray("{\"version\":1,\"nextId\":\"9\",\"retired\":[\"3\",[4],{\"5\":5},"
                          "6,-2,2.0,2.5,true,null],\"sites\":[{\"id\":\"7\"},{\"id\":8,"
                          "\"name\":5,\"url\":null,\"keyword\":true,\"settings\":[1]},"
                          "{\"id\":9,\"name\":[\"x\"],\"url\":{\"u\":1},\"settings\":\"{}\"}]}");
        QTest::newRow("lists where numbers belong")
            << QByteArray("{\"version\":[1],\"nextId\":{},\"sites\":[]}");
        // A number or an object in place of a list reads as an empty list. The file still counts
        // as well formed, with next id 3.
        QTest::newRow("lists that are not lists")
            << QByteArray("{\"version\":1,\"nextId\":3,\"retired\":7,\"sites\":{\"id\":1}}");
        // A decimal that is a whole number is accepted: 3.0 is site 3, 1e1 is next id 10 and 4e0
        // is retired id 4. The other three ids are out of range, zero or a fraction, and their
        // entries are dropped.
        QTest::newRow("numbers written as decimals")
            << QByteArray("{\"version\":1.0,\"nextId\":1e1,\"retired\":[4e0],\"sites\":"
                          "[{\"id\":3.0},{\"id\":1e30},{\"id\":-0.0},{\"id\":5.5}]}");
        // The next id does not fit a signed 64-bit integer. The retired 4294967296 is 2 to the
        // power of 32, which becomes 0 if it passes through 32 bits on the way.
        QTest::newRow("numbers at the ends of their range")
            << QByteArray("{\"version\":1,\"nextId\":18446744073709551615,\"sites\":"
                          "[{\"id\":9223372036854775807},{\"id\":9223372036854775808},"
                          "{\"id\":-9223372036854775808}],\"retired\":[4294967296]}");
        // 9007199254740993 is the first whole number a double cannot hold; it would round to the
        // 9007199254740992 beside it. A reader that goes through double would see one id twice.
        QTest::newRow("ids at the end of the store's range")
            << QByteArray("{\"version\":1,\"nextId\":9007199254740993,\"sites\":"
                          "[{\"id\":9007199254740992},{\"id\":9007199254740993}]}");
        QTest::newRow("a next id past the store's range")
            << QByteArray("{\"version\":1,\"nextId\":9007199254740994,\"sites\":"
                          "[{\"id\":3}],\"retired\":[9007199254740993,5]}");
        // 4294967297 cut to 32 bits is 1, which would pass for the version the store knows.
        QTest::newRow("a version too large for an int")
            << QByteArray("{\"version\":4294967297,\"nextId\":2,\"sites\":[{\"id\":1}]}");
        // These read as objects without an id and are dropped, which marks the file as not well
        // formed. The entry with id 2 between them still has to come through.
        QTest::newRow("entries that are not objects")
            << QByteArray("{\"version\":1,\"nextId\":3,\"sites\":[1,\"x\",[],null,"
                          "{\"id\":2,\"name\":\"n\"},[{\"id\":1}]]}");
        // The first site 1 and site 2 remain. The second 1 repeats an id and the 3 is retired, so
        // both are dropped.
        QTest::newRow("two sites of one id, and a retired one")
            << QByteArray("{\"version\":1,\"nextId\":4,\"retired\":[3],\"sites\":"
                          "[{\"id\":1},{\"id\":1},{\"id\":3},{\"id\":2}]}");
        // Includes a surrogate pair, which makes one character out of two escapes, and an escaped
        // NUL, after which the rest of the name must still be there.
        QTest::newRow("escapes") << QByteArray(
            "{\"version\":1,\"nextId\":2,\"sites\":[{\"id\":1,\"name\":\"\\u4e2d\\\"\\\\\\n"
            "\\t\\/\\b\\f\\r\\u0000x\",\"url\":\"\\ud83d\\ude00\",\"keyword\":\"\\u00e9\"}]}");
        QTest::newRow("another version")
            << QByteArray("{\"version\":2,\"nextId\":2,\"sites\":[{\"id\":1}]}");
        QTest::newRow("no version") << QByteArray("{\"nextId\":2,\"sites\":[{\"id\":1}]}");
        QTest::newRow("root a list") << QByteArray("[{\"version\":1}]");
        QTest::newRow("root a number") << QByteArray("1");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \r\n\t");
        QTest::newRow("cut short")
            << QByteArray("{\"version\":1,\"nextId\":2,\"sites\":[{\"id\":1}");
        QTest::newRow("a comma too many") << QByteArray("{\"version\":1,\"nextId\":2,}");
        QTest::newRow("text after the object") << QByteArray("{\"version\":1,\"nextId\":2} x");
        // The size is passed because the text contains a NUL, where the constructor would
        // otherwise stop.
        QTest::newRow("a NUL inside") << QByteArray("{\"version\":1,\"nextId\":2}\0\n", 26);
        QTest::newRow("a NUL in a text") << QByteArray(
            "{\"version\":1,\"nextId\":2,\"sites\":[{\"id\":1,\"name\":\"a\0b\"}]}", 55);
        QTest::newRow("bytes that are not UTF-8") << QByteArray(
            "{\"version\":1,\"nextId\":2,\"sites\":[{\"id\":1,\"name\":\"\xff\xfe\"}]}");
        QTest::newRow("a control character in a text")
            << QByteArray("{\"version\":1,\"nextId\":2,\"sites\":[{\"id\":1,\"name\":\"a\tb\"}]}");
        QTest::newRow("a byte order mark")
            << QByteArray("\xef\xbb\xbf{\"version\":1,\"nextId\":1}");
        // The depths on both sides of 1024 pin down where Qt's parser gives up, and the store must
        // give up at the same one. At 100000, a reader that calls itself for each level without a
        // limit could run out of stack.
        QTest::newRow("nested 1000 deep") << nested(1000);
        QTest::newRow("nested 1024 deep") << nested(1024);
        QTest::newRow("nested 1025 deep") << nested(1025);
        QTest::newRow("nested 100000 deep") << nested(100000);
    }

    void fileIsReadAsJsonReadsIt()
    {
        QFETCH(QByteArray, text);
        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
        file.close();

        // read() is called without a store, so no rows are matched. The comparison sees the pure
        // result of the parsing.
        const SiteSettingsStore::Stored read = SiteSettingsStore::read(path);
        const SiteSettingsStore::Stored expected = readAsDocument(text);
        QCOMPARE(read.wellFormed, expected.wellFormed);
        QCOMPARE(read.nextId, expected.nextId);
        QCOMPARE(read.retired, expected.retired);
        // Checked before the loop, which uses the index of one list in the other. The fields are
        // then compared one by one, so that a failure names the one that differs.
        QCOMPARE(read.entries.size(), expected.entries.size());
        for (qsizetype i = 0; i < read.entries.size(); ++i) {
            QCOMPARE(read.entries.at(i).id, expected.entries.at(i).id);
            QCOMPARE(read.entries.at(i).key.name, expected.entries.at(i).key.name);
            QCOMPARE(read.entries.at(i).key.url, expected.entries.at(i).key.url);
            QCOMPARE(read.entries.at(i).key.keyword, expected.entries.at(i).key.keyword);
            QCOMPARE(read.entries.at(i).settings, expected.entries.at(i).settings);
        }
    }

    // A file edited by hand to the end of the integers: the site gets a
    // fresh id, and the ids given after it neither wrap nor repeat.
    void idsBeyondTheRangeAreGivenAnew()
    {
        // The id at the end of the integers and the retired one just below it are outside the
        // range and are ignored. That leaves 7 as the highest id, so the next ones count on from
        // there.
        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\":1,\"nextId\":9223372036854775807,\"retired\":"
                   "[9223372036854775806],\"sites\":[{\"id\":9223372036854775807,"
                   "\"name\":\"a\",\"url\":\"http://a.example/\",\"keyword\":\"k\"},"
                   "{\"id\":7,\"name\":\"b\",\"url\":\"http://b.example/\",\"keyword\":\"k\"}]}");
        file.close();
        SiteSettingsStore store(path);
        const QList<SiteId> ids = store.load(
            {{QStringLiteral("a"), QStringLiteral("http://a.example/"), QStringLiteral("k")},
             {QStringLiteral("b"), QStringLiteral("http://b.example/"), QStringLiteral("k")}});
        QCOMPARE(ids.at(1), SiteId(7));
        // Site a lost its stored id and gets the first free one, 7 + 1.
        QCOMPARE(ids.at(0), SiteId(8));
        const SiteId next = store.newId();
        QCOMPARE(next, SiteId(9));
        // Id 9 was handed out but belongs to no site. Saving has to record that all the same.
        QVERIFY(store.save().ok());
        SiteSettingsStore again(path);
        // Site a is missing from the rows this time. The next id is still 10, so neither its 8 nor
        // the unused 9 comes back.
        again.load(
            {{QStringLiteral("b"), QStringLiteral("http://b.example/"), QStringLiteral("k")}});
        QCOMPARE(again.newId(), SiteId(10));
    }

    // A start that finds sites.json saying what web.ini says leaves it as it
    // is; one that finds web.ini edited writes what it matched.
    void writtenOnlyWhenSomethingChanged_data()
    {
        QTest::addColumn<QString>("nextStart");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("the same list") << QStringLiteral("A B C") << false;
        QTest::newRow("a site edited by hand") << QStringLiteral("A B' C") << true;
        QTest::newRow("a site gone") << QStringLiteral("A C") << true;
        QTest::newRow("a site added") << QStringLiteral("A B C D") << true;
        QTest::newRow("two sites swapped") << QStringLiteral("A C B") << true;
    }
    void writtenOnlyWhenSomethingChanged()
    {
        QFETCH(QString, nextStart);
        QFETCH(bool, rewritten);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(valuesOf(QStringLiteral("A B C"))));
        const QList<SiteId> first = idsAfterStart(folder);
        // Written by hand in another layout: only a rewrite would change it.
        const QString path = DataFolder::settingsFile(folder.path());
        // Holds the same content as the store's file but without indentation. If the bytes are
        // unchanged after the next start, the store did not write, since its own layout is the
        // indented one.
        QByteArray compact;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            compact = QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact);
        }
        {
            // Opened in a block of its own after the reading one has ended, because WriteOnly
            // empties the file, and closed again before the next start reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(compact);
        }
        folder.writeWebIni(SiteFile::serialize(valuesOf(nextStart)));
        const QList<SiteId> next = idsAfterStart(folder);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        // Works in both directions: an unneeded rewrite fails the first row, a missing one fails
        // the others.
        QCOMPARE(now != compact, rewritten);
        // Whatever was written, the ids read back are those of the start.
        QCOMPARE(idsAfterStart(folder), next);
        // Site A is first and unchanged in all five lists, so its id must be the same whether or
        // not the file was written.
        QCOMPARE(next.first(), first.first());
    }

    // Add, edit and delete keep sites.json in step; a deleted site's id is
    // never given again, also not to the same site added back.
    void deletedThenAddedAgain()
    {
        // The first list lives in a block of its own, so the second half of the test works from
        // the files alone. The ids are kept outside the block for comparison.
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(valuesOf("A B C")));
        SiteId oldB = kNoSite;
        SiteId newB = kNoSite;
        SiteId d = kNoSite;
        {
            SiteList list(folder.path());
            QVERIFY(list.load().ok());
            oldB = list.table()->at(2)->id;
            QVERIFY(list.settings()->contains(oldB));
            list.table()->setChecked(2, true);
            // Created before the removal, which must announce the deleted id once, so that
            // listeners can drop what they hold for it.
            QSignalSpy changed(list.settings(), &SiteSettingsStore::settingsChanged);
            QVERIFY(list.removeChecked().ok());
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).value<SiteId>(), oldB);
            QVERIFY(!list.settings()->contains(oldB));
            QVERIFY(list.settings()->isRetired(oldB));
            const QStringList b = valuesOf("B");
            QVERIFY(list.addSite(b.at(0), b.at(1), b.at(2)).ok());
            // After the removal the list is A, C, so B comes back as row 3 and D follows as row 4.
            newB = list.table()->at(3)->id;
            QVERIFY(newB != oldB);
            const QStringList dValues = valuesOf("D");
            QVERIFY(list.addSite(dValues.at(0), dValues.at(1), dValues.at(2)).ok());
            d = list.table()->at(4)->id;
            // Edited through the list, the site keeps its id at the next start
            // even with a name and an address both new.
            const QStringList edited = valuesOf("D'@");
            QVERIFY(
                list.editSite(list.table()->at(4), edited.at(0), edited.at(1), edited.at(2)).ok());
        }
        const QList<SiteId> ids = idsAfterStart(folder);
        QCOMPARE(ids.size(), 4);
        // Row 3 is the B added back, with the same three texts as the deleted one. If retired
        // entries still took part in the matching, oldB would turn up here.
        QCOMPARE(ids.at(2), newB);
        QCOMPARE(ids.at(3), d);
        QVERIFY(!ids.contains(oldB));
        SiteList list(folder.path());
        QVERIFY(list.load().ok());
        QVERIFY(list.settings()->isRetired(oldB));
        QVERIFY(list.settings()->newId() > d);
    }

    // A file from a program without ids: rows matched as well as possible,
    // nothing two rows share, each match as in the order of the rows.
    void matchRules()
    {
        using Entry = SiteSettingsStore::Entry;
        // The entries are built by hand, since match() takes lists and needs neither a store nor a
        // file. 10 and 11 share address and keyword on purpose, so that the order of the rules
        // decides between them.
        const QList<Entry> stored = {
            {10, {"a", "u1", "k1"}, {}},
            {11, {"b", "u1", "k1"}, {}},
            {12, {"c", "u2", "k2"}, {}},
            {13, {"d", "u3", "k3"}, {}},
        };
        const QList<SiteKey> rows = {
            {"x", "u1", "k1"}, // address and keyword: the first of 10 and 11 left
            {"a", "u1", "k1"}, // exact: 10, first of all
            {"c", "u2", "kx"}, // address: 12
            {"d", "ux", "kx"}, // name: 13
            {"d", "uy", "ky"}, // name again: taken, so new
        };
        // Exact matches are settled for all rows before weaker ones are tried. Row 1 takes 10, so
        // row 0 has to make do with 11 although 10 comes earlier in the list. In plain row order
        // the first two ids would be swapped.
        QCOMPARE(SiteSettingsStore::match(stored, rows), (QList<SiteId>{11, 10, 12, 13, kNoSite}));
    }

    // A full disk while sites.json is written leaves the file as it was, byte
    // for byte, and says so: the ids and options of every site depend on it.
    void fullDiskKeepsSitesFile_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<int>("sites");

        QTest::newRow("no room at all") << 0LL << 3;
        // With some room free, the writing can begin and fails on the way, which is where a file
        // written in place would end up cut short.
        QTest::newRow("room for part of the file") << SmallDisk::kPage << 200;
    }
    void fullDiskKeepsSitesFile()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(int, sites);

        // Filling the disk has to stay within the test, so it is a small mounted one of 512 KiB.
        // Where it cannot be mounted, the test is skipped with the reason and does not fail.
        SmallDisk disk(512 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString path = DataFolder::settingsFile(disk.path());
        QList<SiteKey> rows;
        for (int i = 0; i < sites; ++i)
            rows.append({QStringLiteral("网站%1").arg(i),
                         QStringLiteral("http://s%1.example/").arg(i), QStringLiteral("关键词")});
        SiteSettingsStore store(path);
        const QList<SiteId> ids = store.load(rows);
        // Saved while there is room, so there is a good file to lose.
        QVERIFY(store.save().ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QVERIFY(disk.fill(freeBytes));
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::part(QStringLiteral("div#ad"))};
        // Results are collected first and judged later, so that the file is compared after all the
        // failed attempts and not just after the first.
        QList<Result<void>> results;
        for (const SiteId id : ids)
            results.append(store.setSettings(id, settings));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        for (const Result<void>& set : std::as_const(results)) {
            QVERIFY(!set.ok());
            // The error has to name its cause, so that the full disk can be told apart from other
            // failures.
            QCOMPARE(set.error().kind, ErrorKind::DiskFull);
        }

        // Room again: what was kept in memory reaches the file.
        disk.empty();
        QVERIFY(store.save().ok());
        SiteSettingsStore again(path);
        QCOMPARE(again.load(rows), ids);
        // The last site's options were set while the disk was full, and that call failed. Finding
        // them here shows that the store kept them in memory despite the error.
        QCOMPARE(again.settings(ids.last()), settings);
    }

    // A sites.json that cannot be read as ours is kept whole under a name
    // of its own, a new one begun from web.ini, and the start says so.
    void damagedFileMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");

        QByteArray good;
        {
            // A real file is made by a real start in a folder of its own, so the cases follow the
            // format as it is written and do not touch the folder under test.
            TestFolder scratch;
            scratch.writeWebIni(SiteFile::serialize(valuesOf("A B")));
            idsAfterStart(scratch);
            QFile file(DataFolder::settingsFile(scratch.path()));
            if (file.open(QIODevice::ReadOnly))
                good = file.readAll();
        }
        QTest::newRow("cut short") << good.left(good.size() / 2) << true;
        // The length is given because the bytes contain NULs, which would otherwise end the array
        // early.
        QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 17) << true;
        QTest::newRow("empty, as a full disk left it") << QByteArray() << true;
        // Valid JSON is not enough: a root that is a list has no version and is treated like a
        // damaged file.
        QTest::newRow("another program's JSON") << QByteArray("[1, 2, 3]\n") << true;
        QTest::newRow("another version")
            << QByteArray("{\"version\": 99, \"sites\": []}\n") << true;
        // The counterpart of the other rows: a good file must not be moved, and no copy may
        // appear.
        QTest::newRow("ours, whole") << good << false;
    }
    void damagedFileMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);

        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(valuesOf("A B")));
        const QString path = DataFolder::settingsFile(folder.path());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The copy's name contains the time of the load, so a fixed clock makes it predictable:
        // 18:30:05 on 4 January 2027 gives 20270104-183005.
        const QDateTime at(QDate(2027, 1, 4), QTime(18, 30, 5));
        const QString asideName = QStringLiteral("sites.json.broken-20270104-183005");
        for (int start = 1; start <= 2; ++start) {
            SiteList list(folder.path());
            // Has to be set before load(), which moves the file and names the copy.
            list.setClock([at] { return at; });
            const Result<SiteList::Loaded> loaded = list.load();
            QVERIFY(loaded.ok());
            // Set when the damaged file had to stay where it was. Here the move must succeed, so
            // it stays empty on both starts.
            QVERIFY(!loaded->damagedSettingsKept);
            // Told once: the new file is ours.
            const bool moved = damaged && start == 1;
            QCOMPARE(loaded->damagedSettingsMovedTo, moved ? asideName : QString());
            QCOMPARE(list.siteCount(), 2);
            // Checked after each of the two starts, because the first one has to leave a file that
            // the second can read.
            QVERIFY(SiteSettingsStore::read(path).wellFormed);
        }
        const QString aside = folder.path() + u'/' + asideName;
        // Also covers the good file, for which no copy may exist. The copy must hold the damaged
        // bytes unchanged, so that something can still be recovered from it by hand.
        QCOMPARE(QFile::exists(aside), damaged);
        if (damaged) {
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), content);
        }
    }

    // Two damaged files in one second keep both copies.
    void secondDamagedFileGetsItsOwnName()
    {
        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        const QDateTime at(QDate(2027, 1, 4), QTime(18, 30, 5));
        // Each round writes over the sites.json that the previous load created and starts again.
        // The clock stands still, so both copies ask for the same name and the second has to step
        // aside with -2.
        for (const QByteArray& content : {QByteArray("{bad"), QByteArray("{worse")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            // Closed before the load, so that the bytes are in the file when the list reads it and
            // moves it away.
            file.close();
            SiteList list(folder.path());
            list.setClock([at] { return at; });
            QVERIFY(list.load().ok());
        }
        QFile first(path + QStringLiteral(".broken-20270104-183005"));
        QFile second(path + QStringLiteral(".broken-20270104-183005-2"));
        QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("{bad"));
        QCOMPARE(second.readAll(), QByteArray("{worse"));
    }

    // A damaged file that cannot be moved (the disk went read-only) is left
    // exactly as it is, and the start says why.
    void damagedFileThatCannotMoveIsLeftAlone()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString path = DataFolder::settingsFile(disk.path());
        {
            // Both files are written and closed in this block, before the disk becomes read-only;
            // after that nothing can be put there.
            QFile web(DataFolder::siteFile(disk.path()));
            QVERIFY(web.open(QIODevice::WriteOnly));
            web.write(SiteFile::serialize(valuesOf("A")));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"version\": 1, \"sites\": [");
        }
        QVERIFY(disk.makeReadOnly());
        SiteList list(disk.path());
        const Result<SiteList::Loaded> loaded = list.load();
        // The start succeeds all the same: the sites come from web.ini, which can still be read.
        QVERIFY(loaded.ok());
        QVERIFY(loaded->damagedSettingsMovedTo.isEmpty());
        QVERIFY(loaded->damagedSettingsKept.has_value());
        // The reason belongs to the failed move and must name the read-only disk, not the damage
        // to the file.
        QCOMPARE(loaded->damagedSettingsKept->kind, ErrorKind::ReadOnlyFileSystem);
        // Saving has to report the failure as well, so that a caller does not take the ids of this
        // run as stored.
        QVERIFY(!list.settings()->save().ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"version\": 1, \"sites\": ["));
    }

    // An unwritable folder does not stop the start: load() succeeds with an empty list and carries
    // the reason in notWritable. The path leads through a regular file, so the folder can be
    // neither found nor created, which is why NotFound is expected.
    void unwritableFolderIsToldAtStart()
    {
        TestFolder folder;
        QFile plain(folder.path() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A folder that cannot exist: even an administrator cannot write there.
        SiteList list(folder.path() + QStringLiteral("/plain/sites"));
        const Result<SiteList::Loaded> loaded = list.load();
        QVERIFY(loaded.ok());
        QVERIFY(loaded->notWritable.has_value());
        QCOMPARE(loaded->notWritable->kind, ErrorKind::NotFound);
        QVERIFY(!loaded->notWritable->text.isEmpty());
        QCOMPARE(list.siteCount(), 0);

        // The same start in an ordinary folder, for contrast: no complaint, and a web.ini is
        // created where there was none.
        SiteList fine(folder.path());
        const Result<SiteList::Loaded> created = fine.load();
        QVERIFY(created.ok());
        QVERIFY(!created->notWritable.has_value());
        QVERIFY(QFile::exists(folder.webIni()));
    }
};

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the code
// moc makes for the Q_OBJECT class, which is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSiteIds)
#include "tst_siteids.moc"
