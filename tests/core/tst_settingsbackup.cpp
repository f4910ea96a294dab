// The backup of the whole setup: one JSON file that names the files it holds,
// without secrets, and a restore that writes only those files, durably,
// with a copy of each file it replaces.
#include "sites/SettingsBackup.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QtTest>

namespace {

// Fixed so that the names of set-aside copies can be written out in the tests: this time becomes
// 20270104-093005.
const QDateTime kAt(QDate(2027, 1, 4), QTime(9, 30, 5));
const QByteArray kSecret = "S3cr3t-value-never-in-a-backup";

QByteArray gb18030(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// A file that can't be opened reads as a marker, so that a missing file is not taken for an empty
// one, which roundTrip() has as a row.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed check returns from this helper only: the test is marked as failed, but its caller runs
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Wraps hand-made entries in a valid format mark, so that a refusal comes from the entries or the
// version.
QByteArray archiveWith(const QJsonArray& files, int version = SettingsBackup::kVersion)
{
    return QJsonDocument(QJsonObject{{"format", SettingsBackup::kFormat},
                                     {"version", version},
                                     {"files", files}})
        .toJson();
}

} // namespace

class tst_settingsbackup : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void secretsStayOut();
    void refused_data();
    void refused();
    void restoreKeepsWhatItReplaces();
    void failedWriteKeepsTheFile();
};

void tst_settingsbackup::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable"); // kept as text, not base64
    QTest::newRow("web.ini in GB18030")
        << "web.ini" << gb18030(QStringLiteral(u"[网站1]\r\n名称=县政府\r\n")) << true;
    QTest::newRow("sites.json in UTF-8")
        << "sites.json" << QByteArray("{\n    \"nextId\": 2,\n    \"note\": \"县\"\n}\n") << true;
    // The length is passed because the third byte is zero: without it the array would end after
    // two bytes.
    QTest::newRow("bytes no encoding gives back")
        << "tamper-words.txt" << QByteArray("\xff\xfe\x00\x81\x30", 5) << false;
    // An empty file is still a file: it must be listed, kept as text and written back with no
    // bytes.
    QTest::newRow("empty file") << "tamper-words.txt" << QByteArray() << true;
}

void tst_settingsbackup::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    TestFolder from;
    writeFile(QDir(from.path()).filePath(name), bytes);
    const Result<QByteArray> archive = SettingsBackup::create(from.path(), kAt, "note");
    QVERIFY(archive.ok());
    const QJsonObject root = QJsonDocument::fromJson(*archive).object();
    QCOMPARE(root.value("format").toString(), QString(SettingsBackup::kFormat));
    QCOMPARE(root.value("files").toArray().size(), 1); // only what is there
    // The key that is present tells the form: text for bytes that survive decoding and encoding
    // again, otherwise base64.
    QCOMPARE(root.value("files").toArray().at(0).toObject().contains("text"), readable);

    const Result<QList<SettingsBackup::File>> files = SettingsBackup::read(*archive);
    QVERIFY(files.ok());
    // A second, empty folder: nothing is replaced there, so no copy may be set aside.
    TestFolder to;
    const auto restored = SettingsBackup::restore(to.path(), *files, kAt);
    QVERIFY(restored.ok());
    QCOMPARE(restored->written, QStringList{name});
    QVERIFY(restored->keptAside.isEmpty());
    QCOMPARE(readFile(QDir(to.path()).filePath(name)), bytes);
}

void tst_settingsbackup::secretsStayOut()
{
    TestFolder from;
    // Three keys carry the secret: password, secret and appToken. The lines between them must come
    // through unchanged, the masked url too, which shows that single lines are dropped and not
    // whole sections.
    const QByteArray ini = "[Email]\nhost=smtp.example.test\npassword=" + kSecret +
                           "\nuser=ops\n[Robot1]\nurl=https://oapi.example.test/***\n"
                           "secret=" +
                           kSecret + "\nappToken=" + kSecret + "\nkeyword=ok\n";
    writeFile(QDir(from.path()).filePath("duvidar.ini"), ini);
    writeFile(QDir(from.path()).filePath("secrets.ini"), "robot1/secret=" + kSecret);
    const Result<QByteArray> archive = SettingsBackup::create(from.path(), kAt);
    QVERIFY(archive.ok());
    QVERIFY(!archive->contains(kSecret));
    QVERIFY(!archive->contains("secrets.ini"));
    const auto files = SettingsBackup::read(*archive);
    QVERIFY(files.ok());
    QCOMPARE(files->size(), 1);
    const QByteArray kept = files->at(0).bytes;
    QVERIFY(kept.contains("host=smtp.example.test\n"));
    QVERIFY(kept.contains("user=ops\n"));
    QVERIFY(kept.contains("keyword=ok\n"));
    QVERIFY(kept.contains("url=https://oapi.example.test/***\n"));
    // A secret written into an archive by hand is not restored either.
    const QByteArray forged = archiveWith(QJsonArray{QJsonObject{
        {"name", "duvidar.ini"}, {"encoding", "UTF-8"}, {"text", "[E]\npassword=x\nhost=h\n"}}});
    const auto read = SettingsBackup::read(forged);
    QVERIFY(read.ok());
    // The password line goes as a whole, key included, while the section and the host line stay:
    // three lines in, two out.
    QCOMPARE(read->at(0).bytes, QByteArray("[E]\nhost=h\n"));
}

void tst_settingsbackup::refused_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("offending");
    // Encoding and text are good, so the name alone decides the refusal.
    const auto one = [](const QString& name) {
        return archiveWith(
            QJsonArray{QJsonObject{{"name", name}, {"encoding", "UTF-8"}, {"text", "x"}}});
    };
    const int bad = int(ErrorKind::BadAddress);
    QTest::newRow("up out of the folder") << one("../web.ini") << bad << "../web.ini";
    QTest::newRow("an absolute path") << one("/etc/cron.d/x") << bad << "/etc/cron.d/x";
    QTest::newRow("a folder inside") << one("evidence/web.ini") << bad << "evidence/web.ini";
    QTest::newRow("an unknown file") << one("history.sqlite") << bad << "history.sqlite";
    QTest::newRow("the secrets file") << one("secrets.ini") << bad << "secrets.ini";
    // Each entry would pass alone; together they would leave open which content is restored.
    QTest::newRow("a name twice")
        << archiveWith(
               QJsonArray{QJsonObject{{"name", "web.ini"}, {"encoding", "UTF-8"}, {"text", "a"}},
                          QJsonObject{{"name", "web.ini"}, {"encoding", "UTF-8"}, {"text", "b"}}})
        << bad << "web.ini";
    QTest::newRow("not ours") << QByteArray("{\"files\": []}") << int(ErrorKind::BadForm)
                              << QString();
    QTest::newRow("not JSON") << QByteArray("PK\x03\x04") << int(ErrorKind::BadForm) << QString();
    // The file list is empty as well, yet the expected kind is BadForm and not Empty: the version
    // is judged before the files are counted. The offending text is the version itself.
    QTest::newRow("a later version") << archiveWith({}, 2) << int(ErrorKind::BadForm) << "2";
    // A lenient decoder, as QByteArray::fromBase64 is by default, skips such characters and gives
    // empty bytes, so reading must be strict to refuse this.
    QTest::newRow("bad base64") << archiveWith(QJsonArray{
                                       QJsonObject{{"name", "web.ini"}, {"base64", "@@@"}}})
                                << int(ErrorKind::BadForm) << "web.ini";
    QTest::newRow("an unknown encoding")
        << archiveWith(
               QJsonArray{QJsonObject{{"name", "web.ini"}, {"encoding", "EBCDIC"}, {"text", "x"}}})
        << int(ErrorKind::BadForm) << "web.ini";
    QTest::newRow("no file") << archiveWith({}) << int(ErrorKind::Empty) << QString();
}

void tst_settingsbackup::refused()
{
    QFETCH(QByteArray, archive);
    QFETCH(int, kind);
    QFETCH(QString, offending);
    const auto files = SettingsBackup::read(archive);
    QVERIFY(!files.ok());
    QCOMPARE(int(files.error().kind), kind);
    QCOMPARE(files.error().text, offending);
    // Nor does the restore write a name of its own choosing.
    TestFolder to;
    // This list never went through read(), so restore() has to check names itself. The input is
    // the same for each row.
    const auto restored = SettingsBackup::restore(to.path(), {{"../escaped", "x"}}, kAt);
    QVERIFY(!restored.ok());
    QVERIFY(!QFile::exists(QDir(to.path()).filePath("../escaped")));
}

void tst_settingsbackup::restoreKeepsWhatItReplaces()
{
    TestFolder folder;
    const QString web = QDir(folder.path()).filePath("web.ini");
    const QString json = QDir(folder.path()).filePath("sites.json");
    writeFile(web, "old list");
    writeFile(json, "same");
    // A copy of that second already there is not overwritten.
    writeFile(web + ".before-restore-20270104-093005", "earlier copy");
    const auto restored = SettingsBackup::restore(
        folder.path(), {{"web.ini", "new list"}, {"sites.json", "same"}}, kAt);
    QVERIFY(restored.ok());
    // The written list holds both files in the order given, also the one whose bytes were already
    // the same; only keptAside tells them apart.
    QCOMPARE(restored->written, (QStringList{"web.ini", "sites.json"}));
    // The name made from kAt is taken, so the copy gets -2 at its end. There is no copy of
    // sites.json, as its content did not change.
    QCOMPARE(restored->keptAside, QStringList{"web.ini.before-restore-20270104-093005-2"});
    QCOMPARE(readFile(web), QByteArray("new list"));
    QCOMPARE(readFile(web + ".before-restore-20270104-093005-2"), QByteArray("old list"));
    QCOMPARE(readFile(web + ".before-restore-20270104-093005"), QByteArray("earlier copy"));
    QVERIFY(!QFile::exists(json + ".before-restore-20270104-093005"));
}

void tst_settingsbackup::failedWriteKeepsTheFile()
{
    TestFolder folder;
    const QString web = QDir(folder.path()).filePath("web.ini");
    writeFile(web, "old list");
    // Starts as a success, so that the failure checked below has to come from restore().
    Result<SettingsBackup::Restored> restored = SettingsBackup::Restored{};
    {
        // The new content of 4096 bytes passes the limit of 64, while the 8 bytes of the old list
        // fit in it. The limit object lives only in this block, so that it is gone before the file
        // is read back and the results are reported.
        const FileSizeLimit limit(64);
        QVERIFY(limit.set());
        restored =
            SettingsBackup::restore(folder.path(), {{"web.ini", QByteArray(4096, 'x')}}, kAt);
    }
    QVERIFY(!restored.ok());
    QCOMPARE(readFile(web), QByteArray("old list"));
}

QTEST_GUILESS_MAIN(tst_settingsbackup)
#include "tst_settingsbackup.moc"
