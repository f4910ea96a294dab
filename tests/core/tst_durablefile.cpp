/*
 * Makes writes through DurableFile::write and AlertOutbox::writeFile fail on purpose and checks
 * what is left in the folder. The disk and size-limit tests go the same way: put an old file in
 * place, set up the obstacle, write the new bytes, then read the file back. The old file has to
 * come first, since the obstacle could refuse it as well. The other tests look at the permission
 * bits of the result, at writing through a symbolic link and at the kind of error reported.
 */
#include "DurableFile.h"
#include "alerts/AlertOutbox.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison fails
// visibly and is not taken for an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// What the folder holds besides the fixture's own fillers: no half-made file may stay.
QStringList folderNames(const QString& path)
{
    // Hidden is needed to list names that start with a dot, so a leftover temporary file with such
    // a name is caught too.
    QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden);
    names.removeIf(
        [](const QString& n) { return n.startsWith(u".filler") || n.startsWith(u".inode-"); });
    return names;
}

// The mask 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits. A
// regular file with st_mode 0100640 gives 0640.
unsigned modeOf(const QString& path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}
} // namespace

// A file replaced through DurableFile is all old or all new: on a real full
// disk (a small tmpfs) and under a system file-size limit, every failure
// keeps the old bytes and names the system's reason.
class TestDurableFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the function below once for each row made here; QFETCH finds the columns by
    // name and type, so both must match.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<qint64>("oldBytes");
        QTest::addColumn<qint64>("newBytes");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("noFileLeft");
        QTest::addColumn<bool>("fits");

        QTest::newRow("no room at all, small file") << 300LL << 400LL << 0LL << false << false;
        QTest::newRow("fails part-way")
            << 5000LL << 40000LL << 2 * SmallDisk::kPage << false << false;
        QTest::newRow("new file would be empty of room") << 1LL << 1LL << 0LL << false << false;
        QTest::newRow("no file can be made") << 2000LL << 10LL << 0LL << true << false;
        // The one row where the write must succeed: 6000 new bytes with four pages free.
        QTest::newRow("room enough") << 5000LL << 6000LL << 4 * SmallDisk::kPage << false << true;
    }
    void fullDiskKeepsOldFile()
    {
        QFETCH(qint64, oldBytes);
        QFETCH(qint64, newBytes);
        QFETCH(qint64, freeBytes);
        QFETCH(bool, noFileLeft);
        QFETCH(bool, fits);

        SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString path = disk.filePath(QStringLiteral("sites.json"));
        const QByteArray old(oldBytes, 'o');
        // Written before the disk is filled, or there would be no room for the old file itself.
        QVERIFY(writeFile(path, old));
        // Running out of files is a different shortage from running out of bytes, yet DiskFull is
        // expected for both. freeBytes is not used in that row.
        if (noFileLeft)
            QVERIFY(disk.useUpFiles());
        else
            QVERIFY(disk.fill(freeBytes));

        const QByteArray next(newBytes, 'n');
        const Result<void> written = DurableFile::write(path, next);
        QCOMPARE(written.ok(), fits);
        if (fits) {
            QCOMPARE(readFile(path), next);
        } else {
            QCOMPARE(written.error().kind, ErrorKind::DiskFull);
            QVERIFY(!written.error().text.isEmpty());
            QCOMPARE(readFile(path), old);
        }
        // Checked after success and failure alike: the folder must hold the one target and no
        // temporary file beside it.
        QCOMPARE(folderNames(disk.path()), QStringList{QStringLiteral("sites.json")});
    }

    // The alerts waiting to go, written as each is raised: a full disk keeps
    // those already on disk.
    void outboxKeptOnFullDisk_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::newRow("no room") << 0LL;
        QTest::newRow("room for part") << SmallDisk::kPage;
    }
    void outboxKeptOnFullDisk()
    {
        QFETCH(qint64, freeBytes);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString path = disk.filePath(QStringLiteral("outbox.json"));
        const QByteArray old = "{\"outbox\": [{\"channel\": \"email\"}]}\n";
        QVERIFY(AlertOutbox::writeFile(path, old));
        QVERIFY(disk.fill(freeBytes));
        // Three pages of blanks plus the old text exceed both the zero and the one free page of
        // the rows, so this write must be refused.
        QVERIFY(!AlertOutbox::writeFile(path, QByteArray(3 * SmallDisk::kPage, ' ') + old));
        QCOMPARE(readFile(path), old);
    }

    // Anyone can meet this one: a write refused part-way by the system.
    void refusedWriteKeepsOldFile_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("newBytes");

        // The three limits stop a write at its start, in the middle, and one byte short of the
        // end: 99999 allowed of 100000.
        QTest::newRow("refused at the first byte") << 0LL << 10LL;
        QTest::newRow("refused part-way") << 4096LL << 100000LL;
        QTest::newRow("refused at the last byte") << 99999LL << 100000LL;
    }
    void refusedWriteKeepsOldFile()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, newBytes);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("duvidar.ini"));
        const QByteArray old = "[General]\nresume=true\n";
        QVERIFY(writeFile(path, old));
        // Declared outside the block so that the result outlives the limit; the limit object is
        // destroyed at the closing brace, before the checks below.
        Result<void> written;
        {
            FileSizeLimit refuse{rlim_t(limit)};
            QVERIFY(refuse.set());
            written = DurableFile::write(path, QByteArray(newBytes, 'n'));
        }
        QVERIFY(!written.ok());
        QVERIFY(!written.error().text.isEmpty());
        QCOMPARE(readFile(path), old);
        QCOMPARE(folderNames(dir.path()), QStringList{QStringLiteral("duvidar.ini")});
    }

    void modeOfNewFile_data()
    {
        QTest::addColumn<int>("oldMode"); // -1: no old file
        QTest::addColumn<int>("asked");   // -1: none asked
        QTest::addColumn<int>("expected");

        // With the umask 027 set below, the usual 0666 for a new file becomes 0640.
        QTest::newRow("new file, the umask's") << -1 << -1 << 0640;
        QTest::newRow("replaced file keeps its mode") << 0604 << -1 << 0604;
        QTest::newRow("asked mode wins over the old") << 0644 << 0600 << 0600;
        QTest::newRow("asked mode for a new file") << -1 << 0600 << 0600;
    }
    void modeOfNewFile()
    {
        QFETCH(int, oldMode);
        QFETCH(int, asked);
        QFETCH(int, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        if (oldMode >= 0) {
            QVERIFY(writeFile(path, "old"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
        }
        // The umask belongs to the whole process, so it is put back right after the write, before
        // a failing check can leave the function early. It is set after the old file is made,
        // whose mode chmod has fixed anyway.
        const mode_t mask = ::umask(027);
        DurableFile::Options options;
        // Left unset for -1, which lets the write choose between the old file's mode and the
        // umask.
        if (asked >= 0)
            options.mode = unsigned(asked);
        const Result<void> written = DurableFile::write(path, "new", options);
        ::umask(mask);
        QVERIFY(written.ok());
        QCOMPARE(modeOf(path), unsigned(expected));
        QCOMPARE(readFile(path), QByteArray("new"));
    }

    void linkIsFollowed()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.ini"));
        const QString link = dir.filePath(QStringLiteral("duvidar.ini"));
        QVERIFY(writeFile(real, "old"));
        // The first argument is the target, the second the name of the new link.
        QVERIFY(QFile::link(real, link));
        QVERIFY(DurableFile::write(link, "new").ok());
        // Replacing the link itself with a plain file would also read back as "new", so the link
        // must still be one and the target must hold the new bytes.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(real), QByteArray("new"));
    }

    void failuresNamed_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<ErrorKind>("kind");

        // Only "sub" is made by the test, so "gone" has no folder to write into, while "sub" is
        // itself a folder where a file is wanted.
        QTest::newRow("folder missing") << QStringLiteral("gone/sites.json") << ErrorKind::NotFound;
        QTest::newRow("a folder in the way") << QStringLiteral("sub") << ErrorKind::IsFolder;
    }
    void failuresNamed()
    {
        QFETCH(QString, relative);
        QFETCH(ErrorKind, kind);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const Result<void> written = DurableFile::write(dir.filePath(relative), "x");
        QVERIFY(!written.ok());
        QCOMPARE(written.error().kind, kind);
        QVERIFY(!written.error().text.isEmpty());
    }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
