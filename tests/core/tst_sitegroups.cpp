// Groups of sites: kept in sites.json beside the sites' own options, read
// back by both readers, changed in one write each, moves taken back by undo.
#include "sites/SiteExport.h"
#include "sites/SiteGroups.h"
#include "sites/SiteImport.h"
#include "sites/SiteList.h"
#include "sites/SiteListText.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Two groups used throughout. The names are Chinese on purpose of reach: they have to pass through
// JSON, CSV and a reload unchanged, which ASCII names would not show.
const QString kCounty = QStringLiteral(u"县政府");
const QString kCompanies = QStringLiteral(u"企业客户");

// A file that cannot be opened reads as empty, so a caller that compares contents cannot tell a
// missing file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY and QCOMPARE leave the function with a bare return. A failure here
// is recorded but ends only this helper; the calling test runs on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs init() before each test function and again before each data row, so every case
// starts from the same five ungrouped sites in a folder of its own. Tests change the list through
// m_groups, then check the live objects, the bytes of sites.json, or a second SiteList loaded from
// the same folder, which shows what a restart would find. A slot ending in _data supplies the rows
// for the slot of the same name.
class tst_sitegroups : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void groupsSurviveARestart_data();
    void groupsSurviveARestart();
    void readerTakesWhatItCan_data();
    void readerTakesWhatItCan();
    void aListWithoutGroupsIsWrittenAsBefore();
    void namesAreChecked_data();
    void namesAreChecked();
    void renameAndDeleteFollowTheSites();
    void moveAndUndo();
    void countsPerGroup();
    void failedWriteKeepsTheGroups();
    void exportCarriesTheGroupAndImportKeepsIt();

private:
    // Table numbers start at 1, while the "sites" array in the JSON starts at 0: id(1) belongs to
    // array element 0.
    SiteId id(int number) const { return m_list->table()->at(number)->id; }
    QString json() const { return m_folder->path() + QStringLiteral("/sites.json"); }

    // Members are destroyed in reverse order, so the groups go before the list they were given a
    // pointer to, and the list before its folder. Keep this order when adding members.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<SiteList> m_list;
    std::unique_ptr<SiteGroups> m_groups;
};

void tst_sitegroups::init()
{
    // Take down the previous test's objects from the top: groups, then list. The old folder is
    // replaced only after that, when nothing built on it is left.
    m_groups.reset();
    m_list.reset();
    m_folder = std::make_unique<TestFolder>();
    m_folder->writeWebIni(QByteArray());
    m_list = std::make_unique<SiteList>(m_folder->path());
    QVERIFY(m_list->load().ok());
    QList<SiteEntry> sites;
    // Numbers run from 1 so that a site's name and address match its table number: site 3 is 站点3
    // at s3.example.cn.
    for (int i = 1; i <= 5; ++i)
        sites.append({kNoSite,
                      {QStringLiteral(u"站点%1").arg(i),
                       QStringLiteral("http://s%1.example.cn/").arg(i), QStringLiteral("k")},
                      {}});
    QVERIFY(m_list->addSites(sites).ok());
    m_groups = std::make_unique<SiteGroups>(m_list.get());
}

// Both rows carry the same data and face the same checks, so the two readers are held to one
// result.
void tst_sitegroups::groupsSurviveARestart_data()
{
    QTest::addColumn<QByteArray>("prefix"); // before the file's text
    QTest::newRow("streaming reader") << QByteArray();
    // A byte order mark only Qt's parser takes: the other reader.
    QTest::newRow("Qt's parser") << QByteArray("\xEF\xBB\xBF");
}

void tst_sitegroups::groupsSurviveARestart()
{
    QFETCH(QByteArray, prefix);
    QVERIFY(m_groups->add(kCounty).ok());
    // kCompanies was never added: moving sites into an unknown group creates it, behind kCounty in
    // the list.
    QVERIFY(m_groups->moveSites({id(1), id(3)}, kCompanies).ok());
    QVERIFY(m_groups->moveSites({id(2)}, kCounty).ok());
    QVERIFY(m_groups->setChannels(kCounty, QStringList{"robot2", "email"}).ok());
    // The prefix goes in front of the finished file. With the empty prefix the file is rewritten
    // with the same bytes.
    writeAll(json(), prefix + readAll(json()));

    SiteList again(m_folder->path());
    QVERIFY(again.load().ok());
    const SiteGroups groups(&again);
    QCOMPARE(groups.names(), (QStringList{kCounty, kCompanies}));
    QCOMPARE(groups.groups().at(0).channels, std::optional(QStringList{"robot2", "email"}));
    // nullopt means no choice was made, so all channels apply. It differs from an empty list,
    // which means none.
    QCOMPARE(groups.groups().at(1).channels, std::nullopt);
    QCOMPARE(groups.groupOf(again.table()->at(1)->id), kCompanies);
    QCOMPARE(groups.groupOf(again.table()->at(2)->id), kCounty);
    QCOMPARE(groups.groupOf(again.table()->at(4)->id), QString());
    // A site has no channels of its own here; the answer comes from its group, kCounty for site 2.
    QCOMPARE(groups.channelsOf(again.table()->at(2)->id),
             std::optional(QStringList{"robot2", "email"}));
    QCOMPARE(groups.channelsOf(again.table()->at(1)->id), std::nullopt);
}

void tst_sitegroups::readerTakesWhatItCan_data()
{
    QTest::addColumn<QByteArray>("groups"); // the value of "groups"
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("channelsOfFirst"); // "*" for all
    QTest::newRow("not a list") << QByteArray("{\"name\": \"A\"}") << QStringList{"X"}
                                << QStringList{"*"};
    // Of the four entries one survives: the nameless one, the second "A" and the number 7 are
    // dropped, and the first "A" keeps robot1. "X" follows because site 1 names it.
    QTest::newRow("nameless and twice named left out")
        << QByteArray("[{\"name\": \"\"}, {\"name\": \"A\", \"channels\": [\"robot1\"]}, "
                      "{\"name\": \"A\"}, 7]")
        << QStringList{"A", "X"} << QStringList{"robot1"};
    QTest::newRow("channels not a list means all")
        << QByteArray("[{\"name\": \" A \", \"channels\": \"robot1\"}]") << QStringList{"A", "X"}
        << QStringList{"*"};
    QTest::newRow("no channel at all") << QByteArray("[{\"name\": \"A\", \"channels\": []}]")
                                       << QStringList{"A", "X"} << QStringList();
}

// A group a site names that the list lacks ("X", by hand) still shows.
void tst_sitegroups::readerTakesWhatItCan()
{
    QFETCH(QByteArray, groups);
    QFETCH(QStringList, names);
    QFETCH(QStringList, channelsOfFirst);
    QJsonObject root = QJsonDocument::fromJson(readAll(json())).object();
    QJsonArray sites = root.value(QStringLiteral("sites")).toArray();
    QJsonObject first = sites.at(0).toObject();
    // This replaces all the settings of the first site, leaving the group as its only option.
    first.insert(QStringLiteral("settings"), QJsonObject{{QStringLiteral("group"), "X"}});
    sites.replace(0, first);
    root.insert(QStringLiteral("sites"), sites);
    QByteArray text = QJsonDocument(root).toJson();
    QVERIFY(text.startsWith("{\n"));
    // The value is spliced in as text right after the opening brace and newline, two bytes in, so
    // a row can hold any value. The trailing comma is valid because "sites" still follows.
    text.insert(2, "    \"groups\": " + groups + ",\n");
    writeAll(json(), text);

    SiteList again(m_folder->path());
    QVERIFY(again.load().ok());
    const SiteGroups read(&again);
    QCOMPARE(read.names(), names);
    QCOMPARE(read.groupOf(again.table()->at(1)->id), QStringLiteral("X"));
    // The first group is "A" where the list could be read, and "X" in the row where it could not.
    const std::optional<QStringList> channels = read.groups().at(0).channels;
    if (channelsOfFirst == QStringList{"*"})
        QCOMPARE(channels, std::nullopt);
    else
        QCOMPARE(channels, std::optional(channelsOfFirst));
}

void tst_sitegroups::aListWithoutGroupsIsWrittenAsBefore()
{
    const QByteArray before = readAll(json());
    // The short word catches both keys, "groups" at the top and "group" in a site's settings.
    QVERIFY(!before.contains("group"));
    QVERIFY(m_groups->add(kCounty).ok());
    QVERIFY(readAll(json()).contains("\"groups\""));
    QVERIFY(m_groups->remove(kCounty).ok());
    // Compared byte by byte: removing the last group must take the key away too, not leave an
    // empty list behind.
    QCOMPARE(readAll(json()), before);
}

void tst_sitegroups::namesAreChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("blank") << QStringLiteral("  ") << int(ErrorKind::Empty);
    QTest::newRow("taken") << kCounty << int(ErrorKind::Taken);
    QTest::newRow("taken after trimming") << QStringLiteral(u" 县政府 ") << int(ErrorKind::Taken);
    QTest::newRow("new") << kCompanies << int(ErrorKind::None);
}

void tst_sitegroups::namesAreChecked()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QVERIFY(m_groups->add(kCounty).ok());
    const Result<void> added = m_groups->add(name);
    // ErrorKind::None stands for success, so one column can hold both outcomes.
    QCOMPARE(added.ok() ? int(ErrorKind::None) : int(added.error().kind), kind);
    const Result<void> renamed = m_groups->rename(kCounty, name);
    // Renaming a group to its own name changes nothing and is no fault.
    if (kind == int(ErrorKind::Taken))
        QVERIFY(renamed.ok() || renamed.error().kind == ErrorKind::Taken);
    else if (kind == int(ErrorKind::Empty))
        QCOMPARE(int(renamed.error().kind), kind);
}

void tst_sitegroups::renameAndDeleteFollowTheSites()
{
    QVERIFY(m_groups->moveSites({id(1), id(2)}, kCounty).ok());
    QVERIFY(m_groups->moveSites({id(3)}, kCompanies).ok());
    QVERIFY(m_groups->setChannels(kCounty, QStringList{"robot1"}).ok());
    // Created after the setup, so it counts the rename alone: one signal, although two sites
    // change with it.
    QSignalSpy changed(m_groups.get(), &SiteGroups::changed);
    QVERIFY(m_groups->rename(kCounty, QStringLiteral(u"县直单位")).ok());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_groups->groupOf(id(1)), QStringLiteral(u"县直单位"));
    QCOMPARE(m_groups->groupOf(id(2)), QStringLiteral(u"县直单位"));
    QCOMPARE(m_groups->channelsOf(id(1)), std::optional(QStringList{"robot1"}));
    // The renamed group keeps its place ahead of kCompanies.
    QCOMPARE(m_groups->names(), (QStringList{QStringLiteral(u"县直单位"), kCompanies}));
    QCOMPARE(int(m_groups->rename(QStringLiteral("nope"), QStringLiteral("y")).error().kind),
             int(ErrorKind::NotFound));

    // Removing a group leaves its sites in the list without a group; site 3, in the other group,
    // is untouched.
    QVERIFY(m_groups->remove(QStringLiteral(u"县直单位")).ok());
    QCOMPARE(m_groups->names(), QStringList{kCompanies});
    QCOMPARE(m_groups->groupOf(id(1)), QString());
    QCOMPARE(m_groups->channelsOf(id(1)), std::nullopt);
    QCOMPARE(m_groups->groupOf(id(3)), kCompanies);
    SiteList again(m_folder->path());
    QVERIFY(again.load().ok());
    // If a site in the file still named the removed group, the reader would list that group again,
    // so this also checks that the sites were cleared on disk.
    QCOMPARE(SiteGroups(&again).names(), QStringList{kCompanies});
    QCOMPARE(SiteGroups(&again).groupOf(again.table()->at(1)->id), QString());
}

void tst_sitegroups::moveAndUndo()
{
    QVERIFY(m_groups->moveSites({id(1), id(2)}, kCounty).ok());
    QVERIFY(m_groups->moveSites({id(2), id(3)}, kCompanies).ok());
    // Counts the sites of the latest move, here 2 and 3, not the number of moves.
    QCOMPARE(m_groups->undoableMoveCount(), 2);
    // A rename between keeps the undo pointing at the same group.
    QVERIFY(m_groups->rename(kCounty, QStringLiteral(u"县直")).ok());
    // Each site returns to where it was before that move: site 2 to the first group under its new
    // name, site 3 to none. Site 1 was not part of it and stays.
    QVERIFY(m_groups->undoMove().ok());
    QCOMPARE(m_groups->groupOf(id(1)), QStringLiteral(u"县直"));
    QCOMPARE(m_groups->groupOf(id(2)), QStringLiteral(u"县直"));
    QCOMPARE(m_groups->groupOf(id(3)), QString());
    // Undo goes back one move only; the first move cannot be taken back afterwards.
    QVERIFY(!m_groups->canUndoMove());
    // ... and what it put back is on disk.
    SiteList again(m_folder->path());
    QVERIFY(again.load().ok());
    QCOMPARE(SiteGroups(&again).groupOf(again.table()->at(2)->id), QStringLiteral(u"县直"));
    QCOMPARE(SiteGroups(&again).groupOf(again.table()->at(3)->id), QString());

    // Out of a group that was deleted meanwhile: nothing to undo into it.
    QVERIFY(m_groups->moveSites({id(4)}, kCompanies).ok());
    // An empty name as the target takes the site out of its group. Undoing this would need
    // kCompanies, which the next line removes.
    QVERIFY(m_groups->moveSites({id(4)}, QString()).ok());
    QVERIFY(m_groups->remove(kCompanies).ok());
    QVERIFY(!m_groups->canUndoMove());
}

void tst_sitegroups::countsPerGroup()
{
    QVERIFY(m_groups->moveSites({id(1), id(2), id(3)}, kCounty).ok());
    CheckOutcome fault;
    fault.kind = CheckOutcome::Kind::Fault;
    CheckOutcome error;
    error.kind = CheckOutcome::Kind::Error;
    CheckOutcome fine;
    fine.kind = CheckOutcome::Kind::Success;
    SiteTable* table = m_list->table();
    // Sites 1 to 3 get fault, success and error, and both fault and error count as at fault, so
    // kCounty has 2 of 3. Sites 4 and 5 have no group and are counted under the empty name; site 5
    // gets no outcome, which leaves 1 of 2.
    table->applyOutcome(table->at(1), fault, table->at(1)->counters);
    table->applyOutcome(table->at(2), fine, table->at(2)->counters);
    table->applyOutcome(table->at(3), error, table->at(3)->counters);
    table->applyOutcome(table->at(4), error, table->at(4)->counters);
    const QHash<QString, SiteGroups::Count> counts = m_groups->counts();
    QCOMPARE(counts.value(kCounty).sites, 3);
    QCOMPARE(counts.value(kCounty).atFault, 2);
    QCOMPARE(counts.value(QString()).sites, 2);
    QCOMPARE(counts.value(QString()).atFault, 1);
}

void tst_sitegroups::failedWriteKeepsTheGroups()
{
    QVERIFY(m_groups->moveSites({id(1)}, kCounty).ok());
    const QByteArray before = readAll(json());
    Result<void> moved;
    {
        // Five sites need far more than 100 bytes, so saving the list cannot succeed. The block
        // ends the life of the limit before the checks below.
        const FileSizeLimit limit(100);
        // Without the limit in force the move would go through, and the test would say nothing
        // about failed writes.
        QVERIFY(limit.set());
        moved = m_groups->moveSites({id(2), id(3)}, kCompanies);
    }
    QVERIFY(!moved.ok());
    QCOMPARE(readAll(json()), before);
    // The move would have created kCompanies, so its absence shows that memory, like the file, was
    // left as it was.
    QCOMPARE(m_groups->names(), QStringList{kCounty});
    QCOMPARE(m_groups->groupOf(id(2)), QString());
    QCOMPARE(m_groups->undoableMoveCount(), 1); // still the first move
}

void tst_sitegroups::exportCarriesTheGroupAndImportKeepsIt()
{
    QVERIFY(m_groups->moveSites({id(1)}, kCounty).ok());
    // Changed on a copy of the stored settings, so the site's other options are written back with
    // the new timeout.
    SiteSettings timed = m_list->settings()->settings(id(1));
    timed.timing.timeoutSeconds = 9;
    QVERIFY(m_list->settings()->setSettings(id(1), timed).ok());
    const QString text = SiteListText::decode(SiteExport::csv(m_list->entries())).text;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The group in its own column, not again among the options.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral(u"站点1,http://s1.example.cn/,k,县政府,")),
             qPrintable(lines.at(1)));
    // Fields count from 0: name, address, key and group are 0 to 3, so section 4 onwards is
    // everything behind the group column.
    QVERIFY2(!lines.at(1).section(u',', 4).contains(kCounty), qPrintable(lines.at(1)));

    TestFolder other;
    other.writeWebIni(QByteArray());
    SiteList copy(other.path());
    QVERIFY(copy.load().ok());
    // Rows go in without an id, as in init(), since ids belong to the list that holds the site.
    QList<SiteEntry> back;
    for (const SiteImport::Row& row : SiteImport::readText(text, {}).rows)
        back.append({kNoSite, row.key, row.settings});
    QVERIFY(copy.addSites(back).ok());
    const SiteGroups copied(&copy);
    // No group was added to the copy by hand; it exists because an imported site names it.
    QCOMPARE(copied.names(), QStringList{kCounty});
    QCOMPARE(copied.groupOf(copy.table()->at(1)->id), kCounty);
    QCOMPARE(copy.settings()->settings(copy.table()->at(1)->id).timing.timeoutSeconds, 9);
    QCOMPARE(copied.groupOf(copy.table()->at(2)->id), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_sitegroups)
#include "tst_sitegroups.moc"
