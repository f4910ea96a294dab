/*
 * Runs the writers of the settings and secrets files against real files on disk and checks what is
 * left there afterwards. The full-disk test fills a small disk around a known file, runs one
 * writer per data row, then compares bytes, the reported result and leftover file names. The other
 * tests use a temporary folder with room: they change a file through IniFile::update or
 * FileSecretStore, then open it afresh to check values, keys written from several threads, or
 * permission bits. Helpers for raw bytes go around QSettings, so the expected content doesn't
 * depend on the code under test.
 */
#include "IniFile.h"
#include "alerts/AlertSettings.h"
#include "alerts/FileSecretStore.h"
#include "monitor/MonitorSession.h"
#include "monitor/WatchResume.h"
#include "support/SmallDisk.h"

#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

namespace {
// A file that can't be opened gives a marker text, so a comparison tells a missing file from an
// emptied one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// A settings file as the program leaves it after a while: every part has something in it.
QByteArray settingsText()
{
    QByteArray text = "[Alerts]\nreminderMinutes=30\n\n[CertificateWarnings]\n";
    // The bare comma makes QSettings read each value as a list: site40 comes back as the two texts
    // 2027-03-01T00:00:00Z and 14.
    for (int i = 1; i <= 40; ++i)
        text += "site" + QByteArray::number(i) + "=2027-03-01T00:00:00Z, 14\n";
    text += "\n[Email]\nenabled=true\nhost=smtp.localhost\nport=25\n\n"
            "[Monitor]\nresume=true\nticked=1, 2, 3\nwasOn=true\n";
    return text;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// One writer of duvidar.ini (or of the secrets file), and whether it said it failed.
using Writer = std::function<bool(const QString& folder, const QString& path)>;
} // namespace

// QFETCH and addColumn carry the writer through Qt's meta-type system, which needs this
// declaration. It must stand outside the anonymous namespace because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(Writer)

// Each writer of the program's settings files, on a real full disk: the
// file keeps every byte it had and the writer says it failed. QSettings on
// its own emptied the file there and called it a success.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsSettings_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<qint64>("freeBytes");

        // The prepared file has wasOn=true, so this is a real change and not a rewrite of the same
        // value.
        const Writer update = [](const QString&, const QString& path) {
            return IniFile::update(
                       path,
                       [](QSettings& s) { s.setValue(QStringLiteral("Monitor/wasOn"), false); })
                .ok();
        };
        const Writer alerts = [](const QString&, const QString& path) {
            AlertSettings settings;
            settings.emailEnabled = true;
            settings.email.host = QStringLiteral("mail.localhost");
            return settings.save(path);
        };
        // writeNow answers with an error text, and an empty one means success, hence isEmpty() as
        // the result.
        const Writer secrets = [](const QString&, const QString& path) {
            FileSecretStore store(path);
            return store.writeNow({{QStringLiteral("Email/password"), QStringLiteral("pw")}})
                .isEmpty();
        };
        // This writer gets only the folder and reports failure by signal. It returns false,
        // meaning "said it failed", just when exactly one signal came, with the kind DiskFull and
        // a text. No signal, two signals or another kind count as written and fail the test.
        const Writer resume = [](const QString& folder, const QString&) {
            MonitorSession session(folder);
            WatchResume watch(&session, folder);
            QSignalSpy failed(&watch, &WatchResume::writeFailed);
            watch.setResumeEnabled(false);
            // Wait for the writes first, then process events, so that a signal queued by a
            // finished write is delivered before the count is checked.
            watch.waitForWrites();
            QCoreApplication::processEvents();
            if (failed.size() != 1)
                return true;
            const Error error = failed.at(0).at(0).value<Error>();
            return error.kind != ErrorKind::DiskFull || error.text.isEmpty();
        };
        // Four writers times two amounts of room give eight rows, and in each of them the write is
        // expected to fail.
        for (const qint64 free : {qint64(0), SmallDisk::kPage}) {
            const char* room = free == 0 ? "no room" : "one page of room";
            QTest::addRow("IniFile, %s", room) << update << free;
            QTest::addRow("alert settings, %s", room) << alerts << free;
            QTest::addRow("secrets file, %s", room) << secrets << free;
            QTest::addRow("ticked sites, %s", room) << resume << free;
        }
    }
    void fullDiskKeepsSettings()
    {
        QFETCH(Writer, writer);
        QFETCH(qint64, freeBytes);

        SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        // The name comes from WatchResume because the ticked sites writer is told only the folder,
        // while the others are given this path.
        const QString path = disk.filePath(QString::fromLatin1(WatchResume::kSettingsFileName));
        const QByteArray before = settingsText();
        // The file must be written before the disk is filled, since afterwards there may be no
        // room for it.
        QVERIFY(writeFile(path, before));
        QVERIFY(disk.fill(freeBytes));

        const bool written = writer(disk.path(), path);
        QCOMPARE(readFile(path), before);
        QVERIFY(!written);
        // Hidden is needed because the names looked for start with a dot and would otherwise be
        // left out of the list.
        const QStringList names = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(names.filter(QStringLiteral(".duvidar.ini.")).isEmpty(),
                 qPrintable(names.join(u' ')));
    }

    // With room, a change keeps the rest of the file, reads back through
    // QSettings, and a rewrite of the same size at once is read as new.
    void changeKeepsTheRest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("duvidar.ini"));
        QVERIFY(writeFile(path, settingsText()));
        for (int round = 0; round < 20; ++round) {
            // Round 0 writes 2, round 1 writes 1, and so on. Both have the same length, so a stale
            // read in round 1 would show 2, 9 where 1, 9 is expected.
            const QString value = round % 2 ? QStringLiteral("1") : QStringLiteral("2");
            QVERIFY(IniFile::update(path, [&](QSettings& s) {
                        s.setValue(QStringLiteral("Monitor/ticked"), QStringList{value, "9"});
                    }).ok());
            const QSettings read(path, QSettings::IniFormat);
            QCOMPARE(read.value(QStringLiteral("Monitor/ticked")).toStringList(),
                     (QStringList{value, "9"}));
            QCOMPARE(read.value(QStringLiteral("CertificateWarnings/site40")).toStringList(),
                     (QStringList{"2027-03-01T00:00:00Z", "14"}));
            QCOMPARE(read.value(QStringLiteral("Email/host")).toString(),
                     QStringLiteral("smtp.localhost"));
        }
    }

    // A value whose text QSettings writes in its own way must still pass the
    // reading back, or the file could never be changed again.
    void everyKindOfValueIsWritten_data()
    {
        QTest::addColumn<QVariant>("value");

        QTest::newRow("number") << QVariant(8025);
        QTest::newRow("negative number") << QVariant(-1);
        QTest::newRow("fraction") << QVariant(0.1);
        QTest::newRow("truth") << QVariant(false);
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("text QSettings quotes")
            << QVariant(QStringLiteral(" a, b; c=d \"e\" \\ f\n\tg "));
        // QSettings uses a leading @ for its own encodings, and @Invalid() is how it writes an
        // empty variant, so this text must be escaped to stay a text.
        QTest::newRow("text starting with @") << QVariant(QStringLiteral("@Invalid()"));
        QTest::newRow("Chinese and emoji") << QVariant(QStringLiteral("县政府 😀 €"));
        QTest::newRow("empty list") << QVariant(QStringList());
        // The ini format doesn't keep the type here: a list of one is written like a plain text
        // and reads back as one.
        QTest::newRow("list of one") << QVariant(QStringList{QStringLiteral("1")});
        QTest::newRow("list of three")
            << QVariant(QStringList{QStringLiteral("a, b"), QString(), QStringLiteral("站")});
        // The length is given because the first byte is zero and would end the text at once. The
        // 11 takes in ten bytes and the literal's closing zero.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x80 binary", 11));
        QTest::newRow("point in time")
            << QVariant(QDateTime(QDate(2027, 1, 4), QTime(19, 0), Qt::UTC));
        QTest::newRow("rectangle") << QVariant(QRect(10, 20, 800, 600));
        QTest::newRow("nothing") << QVariant();
    }
    void everyKindOfValueIsWritten()
    {
        QFETCH(QVariant, value);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("duvidar.ini"));
        QVERIFY(writeFile(path, settingsText()));
        const Result<void> written = IniFile::update(
            path, [&](QSettings& s) { s.setValue(QStringLiteral("Test/value"), value); });
        // error() is asked for only after a failure, because the message may be evaluated even
        // when the check passes.
        QVERIFY2(written.ok(), written.ok() ? "" : qPrintable(written.error().text));
        const QSettings read(path, QSettings::IniFormat);
        QCOMPARE(read.value(QStringLiteral("Email/host")).toString(),
                 QStringLiteral("smtp.localhost"));
        // Only the key's presence is checked, not its value or type. An invalid QVariant is let
        // off, as it may leave no key behind.
        QVERIFY(read.contains(QStringLiteral("Test/value")) || !value.isValid());
    }

    // Writers on several threads (the ticked sites, the certificate warnings,
    // the alert windows) each keep what the others wrote.
    void writersOnThreadsKeepEachOther()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("duvidar.ini"));
        QList<QFuture<bool>> writers;
        for (int t = 0; t < 4; ++t) {
            // The path and t are captured by copy, since the loop changes t while the thread runs.
            // After a failed update, ok stays false and the remaining ones are skipped.
            writers.append(QtConcurrent::run([path, t] {
                bool ok = true;
                for (int i = 0; i < 10; ++i)
                    ok = ok && IniFile::update(path, [&](QSettings& s) {
                                   s.setValue(QStringLiteral("T%1/k%2").arg(t).arg(i), i);
                               }).ok();
                return ok;
            }));
        }
        // result() blocks until that thread is done, so the file is read only after the last
        // write.
        for (QFuture<bool>& w : writers)
            QVERIFY(w.result());
        const QSettings read(path, QSettings::IniFormat);
        // Four threads with ten keys each, T0/k0 to T3/k9, make 40. A writer that saved over
        // another's change would leave fewer.
        QCOMPARE(read.allKeys().size(), 40);
    }

    void secretsStayPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.ini"));
        QVERIFY(writeFile(path, "[Email]\npassword=old\n"));
        // The mode is set openly to readable by everyone, whatever the umask gave, so the 0600
        // found later must come from writeNow.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        FileSecretStore store(path);
        QCOMPARE(store.writeNow({{QStringLiteral("Email/password"), QStringLiteral("new")}}),
                 QString());
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // st_mode also holds the file type; the mask keeps the permission bits, so 0100600 becomes
        // 0600.
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(store.readNow({QStringLiteral("Email/password")})
                     .value(QStringLiteral("Email/password")),
                 QStringLiteral("new"));
    }
};

// Gives the tests a QCoreApplication, which processEvents needs, without requiring a display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
