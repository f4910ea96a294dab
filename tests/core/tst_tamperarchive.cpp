#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperArchive.h"
#include "monitor/TamperSwitch.h"
#include "sites/DataFolder.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TamperState)

namespace {

// A GBK page; `changed` adds a hidden foreign frame.
QByteArray page(bool changed = false)
{
    QString text = u"<html><head><meta charset=\"gbk\"></head><body>\n<p>新闻 ok</p>\n"_s;
    if (changed)
        text += u"<iframe src=\"http://evil.example/\" width=\"0\"></iframe>\n"_s;
    text += u"</body></html>\n"_s;
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

} // namespace

// The tamper check of a site kept across restarts: two sessions, one after
// the other, on the same folder, against pages on a loopback server.
class TestTamperArchive : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    // A full disk to keep the files on instead, for the tests that need one.
    std::unique_ptr<SmallDisk> m_disk;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<MonitorSession> m_session;

    void serve(int site, const QByteArray& body)
    {
        HttpRoute r;
        r.body = body;
        r.headers = {{"Content-Type", "text/html"}};
        m_http->setRoute(u"/p%1"_s.arg(site), r);
    }

    QString folder() const { return m_disk ? m_disk->path() : m_folder->path(); }

    // Every file of a site's evidence with its bytes.
    QMap<QString, QByteArray> filesOf(int number) const
    {
        QMap<QString, QByteArray> files;
        const QDir dir(siteDir(number));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.insert(name, file.readAll());
        }
        return files;
    }

    SiteTable* table() const { return m_session->table(); }
    SiteRowRef row(int number) const { return table()->at(number); }
    TamperArchive* archive() const { return m_session->tamperArchive(); }

    // A session over the folder's sites with the ids the site store would
    // give them: site "站点n" has id 100 + n, wherever its row is.
    void openSession()
    {
        m_session = std::make_unique<MonitorSession>(folder());
        m_session->fetcher()->setRequestTimeoutMs(2000);
        QVERIFY(m_session->sites()->load().ok());
        for (int r = 1; r <= table()->count(); ++r)
            table()->setId(row(r), 100 + row(r)->name.mid(2).toInt());
    }

    // The same, its archive read back.
    void open()
    {
        openSession();
        QSignalSpy restored(archive(), &TamperArchive::restored);
        archive()->restore();
        QVERIFY(restored.wait(5000));
    }

    // The program closes: what is being written is written.
    void close()
    {
        archive()->waitForWrites();
        m_session.reset();
    }

    // `sites` sites serving the unchanged page, in a new session.
    void start(int sites)
    {
        QStringList values;
        for (int i = 1; i <= sites; ++i) {
            serve(i, page());
            values << u"站点%1"_s.arg(i) << m_http->url(u"/p%1"_s.arg(i)) << u"ok"_s;
        }
        QFile web(DataFolder::siteFile(folder()));
        QVERIFY(web.open(QIODevice::WriteOnly | QIODevice::Truncate));
        web.write(SiteFile::serialize(values));
        web.close();
        open();
    }

    // Switches row `number`'s tamper check on, as the tamper command does.
    void switchOn(int number)
    {
        table()->armTamper(row(number));
        MonitorWaits::baseline(m_session->tamper(), row(number));
        QVERIFY(!row(number)->evidence.baseline().bytes().isEmpty());
    }

    void check(int number) { MonitorWaits::check(m_session->check(), row(number)); }

    // What row `number`'s files give back after a restart.
    TamperEvidence evidenceAfterRestart(int number)
    {
        close();
        open();
        return row(number)->evidence;
    }

    QString siteDir(int number) const
    {
        return QDir(folder()).filePath(u"evidence/%1"_s.arg(100 + number));
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TestFolder>();
        m_http = std::make_unique<HttpFixture>();
    }

    void cleanup()
    {
        m_session.reset();
        m_http.reset();
        m_disk.reset();
        m_folder.reset();
    }

    // What a site had when the program closed, whole after a restart: its
    // state, its baseline with the time it was taken, and the first and the
    // latest page that differed, with their times.
    void stateAndEvidenceSurviveRestart_data()
    {
        QTest::addColumn<int>("changedChecks");
        QTest::addColumn<TamperState>("before");
        QTest::addColumn<TamperState>("after");
        // Clean comes back as switched on: the next check compares again.
        QTest::newRow("switched on, not checked") << 0 << TamperState::Armed << TamperState::Armed;
        QTest::newRow("checked, unchanged") << -1 << TamperState::Clean << TamperState::Armed;
        QTest::newRow("changed once") << 1 << TamperState::Tampered << TamperState::Tampered;
        QTest::newRow("changed three times") << 3 << TamperState::Tampered << TamperState::Tampered;
    }
    void stateAndEvidenceSurviveRestart()
    {
        QFETCH(int, changedChecks);
        QFETCH(TamperState, before);
        QFETCH(TamperState, after);
        start(2);
        switchOn(1);
        if (changedChecks < 0)
            check(1);
        for (int i = 0; i < changedChecks; ++i) {
            // Each differing page differs from the one before it too.
            serve(1, page(true) + QByteArray(i, ' '));
            check(1);
        }
        QCOMPARE(row(1)->tamper, before);
        const TamperEvidence was = row(1)->evidence;
        close();

        open();
        QCOMPARE(row(1)->tamper, after);
        QCOMPARE(row(2)->tamper, TamperState::Off);
        const TamperEvidence& is = row(1)->evidence;
        QCOMPARE(is.baseline().bytes(), was.baseline().bytes());
        QCOMPARE(is.baseline().encoding(), was.baseline().encoding());
        QCOMPARE(is.baseline().text(), was.baseline().text());
        QVERIFY(is.baseline().text().contains(u"新闻"_s));
        QCOMPARE(is.baselineTime(), was.baselineTime());
        QCOMPARE(is.hasChange(), was.hasChange());
        QCOMPARE(is.firstChanged().bytes(), was.firstChanged().bytes());
        QCOMPARE(is.firstChangedTime(), was.firstChangedTime());
        QCOMPARE(is.latest().bytes(), was.latest().bytes());
        QCOMPARE(is.latestTime(), was.latestTime());
        if (changedChecks > 1)
            QVERIFY(is.firstChanged().bytes() != is.latest().bytes());

        // The page as it was switched on is the one compared with.
        serve(1, page());
        check(1);
        QCOMPARE(row(1)->outcome.pageChanged, false);
        QCOMPARE(row(1)->tamper, TamperState::Clean);
    }

    // The site changed while no copy of the program ran: the first check
    // after the restart finds it, against the baseline of the last run.
    void pageChangedWhileClosedFoundAtFirstCheck()
    {
        start(1);
        switchOn(1);
        check(1);
        QCOMPARE(row(1)->tamper, TamperState::Clean);
        close();

        serve(1, page(true));
        open();
        QCOMPARE(row(1)->tamper, TamperState::Armed);
        check(1);
        QCOMPARE(row(1)->tamper, TamperState::Tampered);
        QVERIFY(row(1)->outcome.pageChanged);
        QCOMPARE(row(1)->outcome.kind, CheckOutcome::Kind::Fault);
        QCOMPARE(row(1)->evidence.firstChanged().bytes(), page(true));
        QCOMPARE(row(1)->evidence.baseline().bytes(), page());
        // The session's counters start again: one check, one fault.
        QCOMPARE(row(1)->counters.failed, qint64(1));
        QCOMPARE(row(1)->counters.normal, qint64(0));
    }

    // A full disk while a changed page is kept: the files of the last good
    // state stay byte for byte, and a restart brings that state back.
    void fullDiskKeepsEvidence()
    {
        m_disk = std::make_unique<SmallDisk>(1024 * 1024, 256);
        if (!m_disk->mounted())
            QSKIP(qPrintable(m_disk->reason()));
        start(1);
        switchOn(1);
        check(1);
        archive()->waitForWrites();
        const QMap<QString, QByteArray> before = filesOf(1);
        QVERIFY(before.contains(u"meta.json"_s));

        QVERIFY(m_disk->fill());
        serve(1, page(true));
        check(1);
        QCOMPARE(row(1)->tamper, TamperState::Tampered);
        archive()->waitForWrites();
        QCOMPARE(filesOf(1), before);

        close();
        m_disk->empty();
        open();
        QCOMPARE(row(1)->tamper, TamperState::Armed);
        QCOMPARE(row(1)->evidence.baseline().bytes(), page());
    }

    // A site deleted, or whose check is switched off, leaves no files; the
    // others keep theirs.
    void filesGoWithTheSite_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("site deleted") << true;
        QTest::newRow("tamper check switched off") << false;
    }
    void filesGoWithTheSite()
    {
        QFETCH(bool, remove);
        start(3);
        for (int r = 1; r <= 3; ++r)
            switchOn(r);
        serve(2, page(true));
        check(2);
        archive()->waitForWrites();
        for (int r = 1; r <= 3; ++r)
            QVERIFY2(QFileInfo::exists(QDir(siteDir(r)).filePath(u"meta.json"_s)),
                     qPrintable(siteDir(r)));
        if (remove) {
            table()->setChecked(2, true);
            QVERIFY(m_session->sites()->removeChecked().ok());
        } else {
            table()->switchTamperOff(row(2));
        }
        archive()->waitForWrites();
        QVERIFY(!QFileInfo::exists(siteDir(2)));
        QVERIFY(QFileInfo::exists(siteDir(1)));
        QVERIFY(QFileInfo::exists(siteDir(3)));
        // Only the current pages stay: one baseline each.
        QCOMPARE(QDir(siteDir(1)).entryList({u"*.page"_s}, QDir::Files).size(), 1);
        close();

        open();
        QCOMPARE(row(1)->tamper, TamperState::Armed);
        if (remove) {
            QCOMPARE(table()->count(), 2);
            QCOMPARE(row(2)->name, u"站点3"_s);
            QCOMPARE(row(2)->tamper, TamperState::Armed);
        } else {
            QCOMPARE(row(2)->tamper, TamperState::Off);
            QCOMPARE(row(3)->tamper, TamperState::Armed);
        }
    }

    // Files that do not read back whole leave the site off, say nothing
    // wrong of other sites, and stay until the site is deleted.
    void damagedFilesLeaveTheSiteOff_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("page bytes altered") << u"page"_s;
        QTest::newRow("page missing") << u"missing"_s;
        QTest::newRow("meta not JSON") << u"json"_s;
        QTest::newRow("unknown state") << u"state"_s;
        QTest::newRow("unknown format") << u"format"_s;
        QTest::newRow("page named outside the folder") << u"path"_s;
        QTest::newRow("meta cut short") << u"short"_s;
    }
    void damagedFilesLeaveTheSiteOff()
    {
        QFETCH(QString, damage);
        start(2);
        switchOn(1);
        switchOn(2);
        close();

        const QDir dir(siteDir(1));
        const QString metaPath = dir.filePath(u"meta.json"_s);
        QFile metaFile(metaPath);
        QVERIFY(metaFile.open(QIODevice::ReadOnly));
        const QByteArray metaBytes = metaFile.readAll();
        metaFile.close();
        QJsonObject meta = QJsonDocument::fromJson(metaBytes).object();
        const QString pageFile =
            meta[u"pages"_s].toObject()[u"baseline"_s].toObject()[u"file"_s].toString();
        QVERIFY(dir.exists(pageFile));
        const auto writeMeta = [&](const QByteArray& bytes) {
            QFile f(metaPath);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        if (damage == u"page"_s) {
            QFile f(dir.filePath(pageFile));
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(10);
            f.write("X");
        } else if (damage == u"missing"_s) {
            QVERIFY(QFile::remove(dir.filePath(pageFile)));
        } else if (damage == u"json"_s) {
            writeMeta("{ not json");
        } else if (damage == u"state"_s) {
            meta[u"state"_s] = u"maybe"_s;
            writeMeta(QJsonDocument(meta).toJson());
        } else if (damage == u"format"_s) {
            meta[u"format"_s] = 99;
            writeMeta(QJsonDocument(meta).toJson());
        } else if (damage == u"path"_s) {
            QJsonObject pages = meta[u"pages"_s].toObject();
            QJsonObject baseline = pages[u"baseline"_s].toObject();
            // The other site's page, reached through the parent folder.
            baseline[u"file"_s] = u"../%1/%2"_s.arg(100 + 2).arg(pageFile);
            pages[u"baseline"_s] = baseline;
            meta[u"pages"_s] = pages;
            writeMeta(QJsonDocument(meta).toJson());
        } else if (damage == u"short"_s) {
            writeMeta(metaBytes.left(metaBytes.size() / 2));
        }

        openSession();
        QSignalSpy restored(archive(), &TamperArchive::restored);
        archive()->restore();
        QVERIFY(restored.wait(5000));
        QCOMPARE(restored.at(0).at(0).toInt(), 1);
        QCOMPARE(row(1)->tamper, TamperState::Off);
        QVERIFY(row(1)->evidence.baseline().bytes().isEmpty());
        QCOMPARE(row(2)->tamper, TamperState::Armed);

        // A check of the site left off does not take its files away...
        check(1);
        archive()->waitForWrites();
        QVERIFY(QFileInfo::exists(siteDir(1)));
        // ...its deletion does.
        table()->setChecked(1, true);
        QVERIFY(m_session->sites()->removeChecked().ok());
        archive()->waitForWrites();
        QVERIFY(!QFileInfo::exists(siteDir(1)));
        QVERIFY(QFileInfo::exists(siteDir(2)));
    }

    // Pages fetched within one tick of the clock are still told apart: each
    // is written, not taken for the one before it.
    void pagesOfOneInstantAllWritten_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("new baseline") << u"baseline"_s;
        QTest::newRow("new latest page") << u"latest"_s;
        QTest::newRow("new search engine views") << u"views"_s;
    }
    void pagesOfOneInstantAllWritten()
    {
        QFETCH(QString, next);
        start(1);
        const QDateTime at = QDateTime::currentDateTime();
        const Page a = Page::fromBody(page(), "text/html");
        const Page b = Page::fromBody(page(true), "text/html");
        const Page c = Page::fromBody(page(true) + "<!-- c -->", "text/html");
        TamperEvidence first(a, at);
        first.recordDifferent(b, at);
        first.recordSearchEngineViews(b, b, at);
        table()->restoreTamper(row(1), first, true);
        archive()->waitForWrites();

        TamperEvidence then = first;
        if (next == u"baseline"_s) {
            then.setBaseline(c, at);
        } else if (next == u"latest"_s) {
            then.recordDifferent(c, at);
        } else {
            then.recordSearchEngineViews(c, a, at);
        }
        table()->restoreTamper(row(1), then, then.hasChange());

        const TamperEvidence is = evidenceAfterRestart(1);
        QCOMPARE(is.baseline().bytes(), then.baseline().bytes());
        QCOMPARE(is.firstChanged().bytes(), then.firstChanged().bytes());
        QCOMPARE(is.latest().bytes(), then.latest().bytes());
        QCOMPARE(is.spiderView().bytes(), then.spiderView().bytes());
        QCOMPARE(is.searchVisitorView().bytes(), then.searchVisitorView().bytes());
    }

    // A change that only search engines were shown keeps its two views, and
    // its "有木马", across a restart.
    void searchEngineViewsSurviveRestart()
    {
        start(1);
        switchOn(1);
        const Page spider = Page::fromBody(page(true), "text/html; charset=gbk");
        const Page visitor = Page::fromBody(page(true) + "<!-- v -->", "text/html; charset=gbk");
        const QDateTime at = QDateTime::currentDateTime().addSecs(-60);
        TamperEvidence evidence = row(1)->evidence;
        evidence.recordSearchEngineViews(spider, visitor, at);
        table()->restoreTamper(row(1), evidence, true);

        const TamperEvidence is = evidenceAfterRestart(1);
        QCOMPARE(row(1)->tamper, TamperState::Tampered);
        QVERIFY(is.hasSearchEngineViews());
        QVERIFY(!is.pageChanged());
        QCOMPARE(is.spiderView().bytes(), spider.bytes());
        QCOMPARE(is.searchVisitorView().bytes(), visitor.bytes());
        QVERIFY(is.spiderView().text().contains(u"evil.example"_s));
        QCOMPARE(is.searchEngineViewsTime(), at);
        QCOMPARE(is.baseline().bytes(), page());
    }

    // Rows without an id yet (a site list from before ids) are left alone.
    void rowsWithoutIdWriteNothing()
    {
        start(1);
        table()->setId(row(1), kNoSite);
        switchOn(1);
        check(1);
        archive()->waitForWrites();
        QVERIFY(!QFileInfo::exists(QDir(m_folder->path()).filePath(u"evidence"_s)) ||
                QDir(QDir(m_folder->path()).filePath(u"evidence"_s)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTamperArchive)
#include "tst_tamperarchive.moc"
