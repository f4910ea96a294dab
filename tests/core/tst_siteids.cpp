#include "sites/DataFolder.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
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

QList<SiteId> idsAfterStart(const TestFolder& folder)
{
    SiteList list(folder.path());
    [&] { QVERIFY(list.load().ok()); }();
    QList<SiteId> ids;
    for (int r = 1; r <= list.siteCount(); ++r)
        ids << list.table()->at(r)->id;
    return ids;
}

QJsonObject storedJson(const TestFolder& folder)
{
    QFile file(DataFolder::settingsFile(folder.path()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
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
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("idFile");
        QTest::addColumn<QList<int>>("keeps");
        QTest::newRow("unchanged") << "A B C"
                                   << "A B C"
                                   << "kept" << QList<int>{0, 1, 2};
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
        QTest::newRow("everything but the name edited") << "A B"
                                                        << "A B@#"
                                                        << "kept" << QList<int>{0, 1};
        QTest::newRow("name and address edited: another site") << "A B"
                                                               << "A B'@"
                                                               << "kept" << QList<int>{0, -1};
        QTest::newRow("duplicates stay two") << "A A B"
                                             << "A A B"
                                             << "kept" << QList<int>{0, 1, 2};
        QTest::newRow("duplicates moved apart") << "A B A"
                                                << "A A B"
                                                << "kept" << QList<int>{0, 2, 1};
        QTest::newRow("duplicated by hand") << "A B"
                                            << "A A B"
                                            << "kept" << QList<int>{0, -1, 1};
        QTest::newRow("one edit, two claimants") << "A B"
                                                 << "A' A@ B"
                                                 << "kept" << QList<int>{0, -1, 1};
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
        QTest::newRow("earlier duplicate deleted by hand") << "A B A"
                                                           << "B A"
                                                           << "kept" << QList<int>{1, 0};
        QTest::newRow("added by hand") << "A B"
                                       << "A C B"
                                       << "kept" << QList<int>{0, -1, 1};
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
        const QList<SiteId> old = idsAfterStart(folder);
        QCOMPARE(old.size(), before.count(u' ') + 1);
        QCOMPARE(idsAfterStart(folder), old); // a second start changes nothing

        folder.writeWebIni(SiteFile::serialize(valuesOf(after)));
        const QString json = DataFolder::settingsFile(folder.path());
        if (idFile == "missing") {
            QVERIFY(QFile::remove(json));
        } else if (idFile == "damaged") {
            QFile file(json);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"version\": 1, \"sites\": [{\"id\": 1, \"na");
        } else if (idFile == "version") {
            QJsonObject root = storedJson(folder);
            root.insert(QStringLiteral("version"), 99);
            QFile file(json);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(root).toJson());
        }
        const QByteArray webIni = folder.readWebIni();
        const QList<SiteId> now = idsAfterStart(folder);
        QCOMPARE(folder.readWebIni(), webIni); // web.ini keeps its bytes
        QCOMPARE(now.size(), keeps.size());
        QSet<SiteId> given;
        for (qsizetype r = 0; r < now.size(); ++r) {
            QVERIFY(now.at(r) != kNoSite);
            QVERIFY2(!given.contains(now.at(r)), "two rows, one id");
            given.insert(now.at(r));
            if (keeps.at(r) >= 0) {
                QCOMPARE(now.at(r), old.at(keeps.at(r)));
            } else if (idFile == "kept") {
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
            for (SiteId id : old) {
                if (!now.contains(id))
                    QVERIFY2(retired.contains(id), qPrintable(QString::number(id)));
            }
        }
        QVERIFY(root.value(QStringLiteral("nextId")).toInteger() >
                *std::max_element(now.begin(), now.end()));
    }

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
            QCOMPARE(site.value(QStringLiteral("name")).toString(), values.at(3 * i));
            QCOMPARE(site.value(QStringLiteral("url")).toString(), values.at(3 * i + 1));
            QCOMPARE(site.value(QStringLiteral("keyword")).toString(), values.at(3 * i + 2));
            QVERIFY(site.value(QStringLiteral("settings")).isObject());
        }
    }

    // The file is written as text straight out; it must be the very text
    // QJsonDocument makes of it, for names that JSON has to escape as well.
    void fileIsPlainJson()
    {
        TestFolder folder;
        const QString path = DataFolder::settingsFile(folder.path());
        const QList<SiteKey> rows{
            {QStringLiteral("新闻\"中心\""), QStringLiteral("http://例子.中国/a\\b"),
             QStringLiteral("版权所有")},
            {QStringLiteral("tab\there, line\nend, bell\u0007, esc\u001b, del\u007f"),
             QStringLiteral("http://127.0.0.1/?q=1&r=/x/"), QStringLiteral("😀 emoji")},
            {QStringLiteral("gone"), QStringLiteral("http://127.0.0.1/gone"), QString()},
            {QString(), QString(), QString()},
        };
        SiteSettingsStore store(path);
        const QList<SiteId> ids = store.load(rows);
        SiteSettings settings;
        settings.tamper.ignoreRules = {IgnoreRule::lines(QStringLiteral("/\\d+\"次/"), true),
                                       IgnoreRule::part(QStringLiteral("div#ad"))};
        settings.tamper.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        QVERIFY(store.setSettings(ids.at(1), settings).ok());
        store.sitesRemoved({ids.at(2)});
        QVERIFY(store.save().ok());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(written, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(written, parsed.toJson(QJsonDocument::Indented));

        // And read back as it was.
        SiteSettingsStore again(path);
        const QList<SiteKey> left{rows.at(0), rows.at(1), rows.at(3)};
        QCOMPARE(again.load(left), (QList<SiteId>{ids.at(0), ids.at(1), ids.at(3)}));
        QVERIFY(again.isRetired(ids.at(2)));
        QCOMPARE(again.settings(ids.at(1)), settings);
        QCOMPARE(again.settings(ids.at(0)), SiteSettings());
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
        QByteArray compact;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            compact = QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact);
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(compact);
        }
        folder.writeWebIni(SiteFile::serialize(valuesOf(nextStart)));
        const QList<SiteId> next = idsAfterStart(folder);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        QCOMPARE(now != compact, rewritten);
        // Whatever was written, the ids read back are those of the start.
        QCOMPARE(idsAfterStart(folder), next);
        QCOMPARE(next.first(), first.first());
    }

    // Add, edit and delete keep sites.json in step; a deleted site's id is
    // never given again, also not to the same site added back.
    void deletedThenAddedAgain()
    {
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
            QSignalSpy changed(list.settings(), &SiteSettingsStore::settingsChanged);
            QVERIFY(list.removeChecked().ok());
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).value<SiteId>(), oldB);
            QVERIFY(!list.settings()->contains(oldB));
            QVERIFY(list.settings()->isRetired(oldB));
            const QStringList b = valuesOf("B");
            QVERIFY(list.addSite(b.at(0), b.at(1), b.at(2)).ok());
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
        QCOMPARE(SiteSettingsStore::match(stored, rows), (QList<SiteId>{11, 10, 12, 13, kNoSite}));
    }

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

        SiteList fine(folder.path());
        const Result<SiteList::Loaded> created = fine.load();
        QVERIFY(created.ok());
        QVERIFY(!created->notWritable.has_value());
        QVERIFY(QFile::exists(folder.webIni()));
    }
};

QTEST_GUILESS_MAIN(TestSiteIds)
#include "tst_siteids.moc"
