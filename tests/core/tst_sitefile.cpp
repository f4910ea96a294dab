#include "SiteTableModel.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {
// Argument that turns the test executable into the child that is killed mid-rewrite.
constexpr const char* kKilledSaveChild = "--killed-save-child";

// What the site list reported as failed, in the order it happened.
QStringList* g_told = nullptr;

void tell(const SiteList::Outcome& outcome)
{
    if (!outcome.ok && g_told)
        g_told->append(outcome.error);
}

const QDateTime kOldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// The three cells that the file stores, row after row.
QStringList storedCells(const SiteList& list)
{
    const SiteTableModel model(list.table());
    QStringList v;
    for (int r = 1; r <= model.siteCount(); ++r) {
        v << model.cellText(r, SiteTableModel::ColName) << model.cellText(r, SiteTableModel::ColUrl)
          << model.cellText(r, SiteTableModel::ColKeyword);
    }
    return v;
}

// Rows as the program shows them after a start in `folder`.
QStringList rowsAfterStart(const TestFolder& folder)
{
    SiteList list(folder.path());
    tell(list.load());
    return storedCells(list);
}

void addSites(SiteList& list, const QStringList& values)
{
    for (qsizetype i = 0; i + 2 < values.size(); i += 3)
        tell(list.addSite(values.at(i), values.at(i + 1), values.at(i + 2)));
}

// Big enough that a rewrite takes many chunks.
QStringList largeList()
{
    QStringList v;
    for (int i = 1; i <= 200; ++i) {
        v << QStringLiteral("网站%1").arg(i) << QStringLiteral("http://site%1.example/").arg(i)
          << QStringLiteral("关键词,%1").arg(i);
    }
    return v;
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

QStringList otherEntries(const TestFolder& folder)
{
    QStringList names =
        QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("web.ini"));
    return names;
}

// Fails the hook call numbered `failAt`, counting from 0 since it was installed.
SiteFile::WriteHook failOnCall(int failAt)
{
    auto calls = std::make_shared<int>(0);
    return [calls, failAt](qint64) { return (*calls)++ != failAt; };
}

int killedSaveChild(const QString& folder, qint64 killAt)
{
    SiteFile::setWriteHook([killAt](qint64 offset) {
        if (offset >= killAt) {
            // Tells the parent that the kill came in the middle of the write.
            std::fprintf(stderr, "killed at %lld\n", static_cast<long long>(offset));
            std::fflush(stderr);
            std::raise(SIGKILL);
        }
        return true;
    });
    SiteFile file(QDir(folder).filePath(QStringLiteral("web.ini")));
    file.save(largeList());
    return 3; // not killed: the parent reports it
}
} // namespace

class TestSiteFile : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_messages.clear();
        g_told = &m_messages;
    }

    void cleanup()
    {
        SiteFile::setWriteHook({});
        g_told = nullptr;
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::newRow("Chinese") << QStringList{QStringLiteral("百度"),
                                                QStringLiteral("http://www.baidu.com/"),
                                                QStringLiteral("百度一下，你就知道")};
        QTest::newRow("commas") << QStringList{"a,b", "http://x.example/?q=1,2", ",,"};
        QTest::newRow("blanks at both ends") << QStringList{
            QStringLiteral(" 甲 "), "  http://x.example/ ", QStringLiteral("\t关键词 ")};
        QTest::newRow("empty values") << QStringList{"", "", ""};
        QTest::newRow("double quotes") << QStringList{"\"", "id=\"beian\"", "\"\"\"\""};
        QTest::newRow("quote then comma") << QStringList{"\",\"", "a\",", ",\""};
        QTest::newRow("outside code page 936") << QStringList{
            QStringLiteral("😀🚀"), QStringLiteral("𠀀𪜀𰀀"), QStringLiteral("한국어ẞ")};
        QTest::newRow("byte order mark and replacement character")
            << QStringList{QStringLiteral("\uFEFF甲"), QStringLiteral("\uFFFD"), "k"};
        QTest::newRow("line ends inside values") << QStringList{"a\r\nb", "c\nd", "e\rf"};
        QTest::newRow("two sites")
            << QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"};
    }

    void roundTrip()
    {
        QFETCH(QStringList, values);

        TestFolder saved;
        QVERIFY(SiteFile(saved.webIni()).save(values));
        const SiteFile::LoadResult loaded = SiteFile(saved.webIni()).load();
        QCOMPARE(loaded.status, SiteFile::Status::Ok);
        QCOMPARE(loaded.values, values);

        TestFolder added;
        {
            SiteList list(added.path());
            tell(list.load());
            addSites(list, values);
            QCOMPARE(storedCells(list), values);
        }
        QCOMPARE(rowsAfterStart(added), values);

        // A rewrite of what was read stores the same bytes as the appends did.
        const QByteArray appended = added.readWebIni();
        {
            SiteList list(added.path());
            tell(list.load());
            tell(list.save());
        }
        QCOMPARE(added.readWebIni(), appended);
        QCOMPARE(rowsAfterStart(added), values);
        QVERIFY(m_messages.isEmpty());
    }

    void writtenBytes_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("two Chinese sites")
            << QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"}
            << QByteArray(
                   "\"\xBC\xD7\"\r\n\"u1\"\r\n\"k1\"\r\n\"\xD2\xD2\"\r\n\"u2\"\r\n\"k2\"\r\n");
        QTest::newRow("empty keyword")
            << QStringList{"a", "u", ""} << QByteArray("\"a\"\r\n\"u\"\r\n\"\"\r\n");
        QTest::newRow("blanks and comma kept")
            << QStringList{" a ", "u,v", "k "} << QByteArray("\" a \"\r\n\"u,v\"\r\n\"k \"\r\n");
        QTest::newRow("double quote doubled")
            << QStringList{"x", "u", "id=\"beian\""}
            << QByteArray("\"x\"\r\n\"u\"\r\n\"id=\"\"beian\"\"\"\r\n");
        QTest::newRow("outside code page 936")
            << QStringList{QStringLiteral("😀"), QStringLiteral("𠀀"), "k"}
            << QByteArray("\"\x94\x39\xFC\x36\"\r\n\"\x95\x32\x82\x36\"\r\n\"k\"\r\n");
        QTest::newRow("no sites") << QStringList{} << QByteArray();
    }

    void writtenBytes()
    {
        QFETCH(QStringList, values);
        QFETCH(QByteArray, bytes);

        TestFolder folder;
        SiteList list(folder.path());
        tell(list.load());
        addSites(list, values);
        QCOMPARE(folder.readWebIni(), bytes);

        folder.writeWebIni("\"stale\"\r\n");
        tell(list.save());
        QCOMPARE(folder.readWebIni(), bytes);
        QVERIFY(m_messages.isEmpty());
    }

    void handMadeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three values on one line") << QByteArray("\"\xBC\xD7\",\"u1\",\"k1\"\r\n")
                                                  << QStringList{QStringLiteral("甲"), "u1", "k1"};
        QTest::newRow("LF line ends") << QByteArray("\"a\"\n\"b\"\n\"c\"\n\"d\"\n\"e\"\n\"f\"\n")
                                      << QStringList{"a", "b", "c", "d", "e", "f"};
        QTest::newRow("four values") << QByteArray("\"a\"\r\n\"b\"\r\n\"c\"\r\n\"d\"\r\n")
                                     << QStringList{"a", "b", "c", "d", "", ""};
        QTest::newRow("unterminated quote runs to the end")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c,\r\nd") << QStringList{"a", "b", "c,\r\nd"};
        QTest::newRow("blank line is an empty value")
            << QByteArray("\"a\"\r\n\r\n\"c\"\r\n") << QStringList{"a", "", "c"};
        QTest::newRow("unquoted values")
            << QByteArray("\xBC\xD7,http://x.example/, k1 \r\n")
            << QStringList{QStringLiteral("甲"), "http://x.example/", " k1 "};
        QTest::newRow("no line end after the last value")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c\"") << QStringList{"a", "b", "c"};
        QTest::newRow("comma inside quotes")
            << QByteArray("\"a,b\",\"u\",\"k\"\r\n") << QStringList{"a,b", "u", "k"};
        QTest::newRow("doubled quotes") << QByteArray("\"id=\"\"x\"\"\",\"\"\"\",\"\"\r\n")
                                        << QStringList{"id=\"x\"", "\"", ""};

        QByteArray many;
        QStringList manyRows;
        for (int i = 1; i <= 12; ++i) {
            many += QStringLiteral("\"site%1\"\r\n\"u%1\"\r\n\"k%1\"\r\n").arg(i).toLatin1();
            manyRows << QStringLiteral("site%1").arg(i) << QStringLiteral("u%1").arg(i)
                     << QStringLiteral("k%1").arg(i);
        }
        QTest::newRow("more than 30 values") << many << manyRows;
    }

    void handMadeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);

        TestFolder folder;
        folder.writeWebIni(bytes);
        setModified(folder.webIni(), kOldTime);
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(storedCells(list), rows);
        for (int r = 1; r <= list.siteCount(); ++r)
            QVERIFY(!list.table()->isChecked(r));
        QCOMPARE(folder.readWebIni(), bytes);
        QCOMPARE(modified(folder.webIni()), kOldTime);
        QVERIFY(m_messages.isEmpty());
    }

    void missingFileIsCreatedEmpty()
    {
        TestFolder folder;
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        QVERIFY(folder.hasWebIni());
        QCOMPARE(QFileInfo(folder.webIni()).size(), 0);
        QVERIFY(m_messages.isEmpty());
    }

    void zeroByteFileIsNotTouched()
    {
        TestFolder folder;
        folder.writeWebIni({});
        setModified(folder.webIni(), kOldTime);
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        QCOMPARE(QFileInfo(folder.webIni()).size(), 0);
        QCOMPARE(modified(folder.webIni()), kOldTime);
        QVERIFY(m_messages.isEmpty());
    }

    void unreadableFileIsLeftAlone()
    {
        // A folder in the file's place cannot be opened for reading, not even by root.
        TestFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("web.ini")));
        const QString inside = QDir(folder.webIni()).filePath(QStringLiteral("keep"));
        {
            QFile f(inside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }

        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        QCOMPARE(m_messages.size(), 1);

        // Later writes fail too; the operator hears of each, and the table
        // does not keep a change that the file could not take.
        tell(list.addSite(QStringLiteral("甲"), "u1", "k1"));
        QCOMPARE(m_messages.size(), 2);
        QCOMPARE(list.siteCount(), 0);
        tell(list.save());
        QCOMPARE(m_messages.size(), 3);

        QVERIFY(QFileInfo(folder.webIni()).isDir());
        QFile f(inside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
        QCOMPARE(otherEntries(folder), QStringList());
    }

    void deletingEverySiteLeavesZeroBytes()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({"a", "u1", "k1", "b", "u2", "k2"}));
        {
            SiteList list(folder.path());
            tell(list.load());
            list.table()->remove(1);
            list.table()->remove(1);
            tell(list.save());
        }
        QVERIFY(folder.hasWebIni());
        QCOMPARE(folder.readWebIni(), QByteArray());
        QCOMPARE(rowsAfterStart(folder), QStringList());
        QVERIFY(m_messages.isEmpty());
    }

    void appendAfterFileRemoved()
    {
        TestFolder folder;
        folder.writeWebIni("\"a\"\r\n\"u1\"\r\n\"k1\"\r\n");
        SiteList list(folder.path());
        tell(list.load());
        QVERIFY(QFile::remove(folder.webIni()));
        tell(list.addSite(QStringLiteral("乙"), "u2", "k2"));
        QCOMPARE(folder.readWebIni(), QByteArray("\"\xD2\xD2\"\r\n\"u2\"\r\n\"k2\"\r\n"));
        QCOMPARE(list.siteCount(), 2);
        QVERIFY(m_messages.isEmpty());
    }

    // The hand-made files that also seed the fuzzer, and what it found: a file may stop
    // anywhere (mid-line, inside a quote, mid-site, in half a character), and still start-up
    // leaves it alone, a site added comes back after the rows that were read, and a rewrite
    // reads back as the table.
    void handMadeFileReadsBack_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(DUVIDAR_TEST_DATA "/sitefiles"));
        const QStringList names = dir.entryList({QStringLiteral("*.ini")}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void handMadeFileReadsBack()
    {
        QFETCH(QString, path);
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        TestFolder folder;
        folder.writeWebIni(bytes);
        QStringList shown;
        {
            SiteList list(folder.path());
            tell(list.load());
            QCOMPARE(folder.readWebIni(), bytes);
            tell(list.addSite(QStringLiteral("乙"), "u,2", "k\"2"));
            shown = storedCells(list);
        }
        QVERIFY(folder.readWebIni().startsWith(bytes));
        QCOMPARE(rowsAfterStart(folder), shown);
        {
            SiteList list(folder.path());
            tell(list.load());
            tell(list.save());
        }
        QCOMPARE(folder.readWebIni(), SiteFile::serialize(shown));
        QVERIFY(m_messages.isEmpty());
    }

    void failedAppendTakesBackItsBytes_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray canonical("\"a\"\r\n\"u1\"\r\n\"k1\"\r\n");
        QTest::newRow("before the name") << 0 << canonical;
        QTest::newRow("before the keyword") << 2 << canonical;
        QTest::newRow("after the keyword") << 3 << canonical;
        QTest::newRow("after completing a hand-made end") << 1 << QByteArray("\"a\",\"u1\",\"k1");
        QTest::newRow("empty file") << 1 << QByteArray();
    }

    void failedAppendTakesBackItsBytes()
    {
        QFETCH(int, failAt);
        QFETCH(QByteArray, bytes);

        TestFolder folder;
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        tell(list.load());
        const QStringList before = storedCells(list);
        SiteFile::setWriteHook(failOnCall(failAt));
        tell(list.addSite(QStringLiteral("乙"), "u2", "k2"));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(list.siteCount(), before.size() / 3);
        QCOMPARE(folder.readWebIni(), bytes);
        QCOMPARE(otherEntries(folder), QStringList());

        // The next add works again on a clean end.
        SiteFile::setWriteHook({});
        tell(list.addSite(QStringLiteral("丙"), "u3", "k3"));
        QCOMPARE(rowsAfterStart(folder), before + QStringList({QStringLiteral("丙"), "u3", "k3"}));
    }

    void failedRewriteKeepsOldFile_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("first line") << 0;
        QTest::newRow("second line") << 1;
        QTest::newRow("last line") << 2;
        QTest::newRow("after the last line") << 3;
    }

    void failedRewriteKeepsOldFile()
    {
        QFETCH(int, failAt);

        TestFolder folder;
        const QByteArray old = SiteFile::serialize(
            {QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"});
        folder.writeWebIni(old);
        SiteList list(folder.path());
        tell(list.load());
        list.table()->setChecked(1, true);
        SiteFile::setWriteHook(failOnCall(failAt));
        tell(list.removeChecked());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(folder.readWebIni(), old);
        QCOMPARE(otherEntries(folder), QStringList());
        // The delete is taken back: the table shows what the file holds.
        QCOMPARE(storedCells(list),
                 (QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"}));
    }

    void killedRewriteKeepsOldFile_data()
    {
        QTest::addColumn<qint64>("killAt");
        const qint64 total = SiteFile::serialize(largeList()).size();
        QTest::newRow("before the first byte") << qint64(0);
        QTest::newRow("early") << qint64(100);
        QTest::newRow("midway") << total / 2;
        QTest::newRow("every byte written") << total;
    }

    void killedRewriteKeepsOldFile()
    {
        QFETCH(qint64, killAt);

        TestFolder folder;
        const QByteArray old = SiteFile::serialize({QStringLiteral("甲"), "u1", "k1"});
        folder.writeWebIni(old);

        const QByteArray fresh = SiteFile::serialize(largeList());
        QProcess child;
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kKilledSaveChild), folder.path(), QString::number(killAt)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray report = child.readAllStandardError().trimmed();
        QVERIFY2(report.startsWith("killed at "), report.constData());
        const qint64 killedAt = report.mid(10).toLongLong();
        QVERIFY(killedAt >= killAt && killedAt <= fresh.size());

        QCOMPARE(folder.readWebIni(), old);
        QCOMPARE(rowsAfterStart(folder), (QStringList{QStringLiteral("甲"), "u1", "k1"}));

        // Where the temporary file has a name, what is left of it lies beside web.ini.
        for (const QString& name : otherEntries(folder)) {
            QFile partial(QDir(folder.path()).filePath(name));
            QVERIFY(partial.open(QIODevice::ReadOnly));
            QVERIFY(fresh.startsWith(partial.readAll()));
        }
    }

private:
    QStringList m_messages;
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], kKilledSaveChild) == 0)
        return killedSaveChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    QCoreApplication app(argc, argv);
    TestSiteFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sitefile.moc"
