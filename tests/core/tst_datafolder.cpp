/*
 * Checks how DataFolder picks the folder for the site settings, finds the alarm sound, names the
 * user's data folder and creates folders. The table-driven tests list the files that should exist,
 * build them with makeTree() under one temporary folder, and compare the path returned with the
 * expected one. Paths in the tables are relative and go through path(), so the user's real folders
 * stay out of the comparison. The tree is emptied after each row, since a file left over could
 * change the next choice.
 */
#include "sites/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// An installed tree and a portable folder made up in a temporary folder:
//   prefix/bin/            the executable's folder of an installed copy
//   prefix/share/duvidar/  the installed sound (when `installedSound`)
//   portable/              the executable's folder of a portable copy
//   home/duvidar/          the user's data folder
//   chosen/                a folder given with --folder
class tst_DataFolder : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and deleted with the test object; the tests clear its contents
    // themselves.
    QTemporaryDir m_dir;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // Creates the parent folders first, as QFile::open() does not. A failed QVERIFY marks the test
    // as failed but returns from this helper only, so the calling test goes on.
    void touch(const QString& relative) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The four folders exist in each row even when no file is asked for, so a row with an empty
    // list still has a writable portable folder.
    void makeTree(const QStringList& files) const
    {
        for (const QString& folder : {QStringLiteral("prefix/bin"), QStringLiteral("portable"),
                                      QStringLiteral("home/duvidar"), QStringLiteral("chosen")})
            QDir().mkpath(path(folder));
        for (const QString& file : files)
            touch(file);
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Qt Test calls this after each data row, not just after each test function. It removes the
    // top folders with their contents and keeps the temporary folder itself.
    void cleanup()
    {
        for (const QString& folder :
             QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(path(folder)).removeRecursively();
    }

    void siteFolder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");

        const QString installedSound = QStringLiteral("prefix/share/duvidar/01.wav");
        QTest::newRow("portable folder that can be written")
            << QStringList() << "portable" << QString() << "portable";
        QTest::newRow("portable folder holding web.ini")
            << QStringList{QStringLiteral("portable/web.ini")} << "portable" << QString()
            << "portable";
        // prefix/bin can be written here too, so it is the sound in ../share/duvidar that marks
        // the copy as installed and sends the settings to the user's folder.
        QTest::newRow("installed copy: user's data folder")
            << QStringList{installedSound} << "prefix/bin" << QString() << "home/duvidar";
        // A web.ini already beside the executable outweighs the installed sound, so existing
        // settings stay in use.
        QTest::newRow("installed copy that holds web.ini beside it keeps it")
            << QStringList{installedSound, QStringLiteral("prefix/bin/web.ini")} << "prefix/bin"
            << QString() << "prefix/bin";
        // makeTree() does not create missing/bin, so the executable's folder does not exist in
        // this row.
        QTest::newRow("executable folder gone: user's data folder")
            << QStringList() << "missing/bin" << QString() << "home/duvidar";
        QTest::newRow("--folder wins over a portable folder")
            << QStringList{QStringLiteral("portable/web.ini")} << "portable"
            << "chosen"
            << "chosen";
        QTest::newRow("--folder wins over the user's data folder")
            << QStringList{installedSound} << "prefix/bin"
            << "chosen"
            << "chosen";
    }

    void siteFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, executableFolder);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        makeTree(files);
        // An empty choice must be passed on as empty: path() would turn it into the temporary
        // folder itself, which would count as a folder given with --folder.
        const QString got =
            DataFolder::siteFolder(path(executableFolder), path(QStringLiteral("home/duvidar")),
                                   chosen.isEmpty() ? QString() : path(chosen));
        QCOMPARE(QDir::cleanPath(got), QDir::cleanPath(path(expected)));
    }

    void readOnlyFolderIsNotUsed()
    {
        // Permission bits do not hold root back, so the folder would still be writable and the
        // test would prove nothing.
        if (::geteuid() == 0)
            QSKIP("root writes to any folder");
        makeTree({});
        QFile::setPermissions(path(QStringLiteral("portable")),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString got = DataFolder::siteFolder(path(QStringLiteral("portable")),
                                                   path(QStringLiteral("home/duvidar")));
        // Write permission comes back before the comparison, because a failing QCOMPARE returns at
        // once and would leave the folder read-only.
        QFile::setPermissions(path(QStringLiteral("portable")), QFileDevice::ReadOwner |
                                                                    QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
        QCOMPARE(got, path(QStringLiteral("home/duvidar")));
    }

    void alarmSound_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("siteFolder");
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("expected");

        const QString installed = QStringLiteral("prefix/share/duvidar/01.wav");
        // The sound exists in all three places, so the result shows the order of the search; the
        // next two rows take away the winner each time.
        QTest::newRow("user's own sound beside web.ini first")
            << QStringList{QStringLiteral("home/duvidar/01.wav"),
                           QStringLiteral("prefix/bin/01.wav"), installed}
            << "home/duvidar"
            << "prefix/bin"
            << "home/duvidar/01.wav";
        QTest::newRow("then beside the executable")
            << QStringList{QStringLiteral("prefix/bin/01.wav"), installed} << "home/duvidar"
            << "prefix/bin"
            << "prefix/bin/01.wav";
        QTest::newRow("then the installed one") << QStringList{installed} << "home/duvidar"
                                                << "prefix/bin" << installed;
        QTest::newRow("portable copy: beside the executable, which is the site folder")
            << QStringList{QStringLiteral("portable/01.wav")} << "portable"
            << "portable"
            << "portable/01.wav";
        QTest::newRow("none anywhere: the installed path, for the player to report")
            << QStringList() << "home/duvidar"
            << "prefix/bin" << installed;
        // Creating 01.wav/x makes 01.wav a folder. The search has to pass over it and go on to the
        // installed file.
        QTest::newRow("a folder named 01.wav is no sound")
            << QStringList{QStringLiteral("home/duvidar/01.wav/x"), installed} << "home/duvidar"
            << "prefix/bin" << installed;
    }

    void alarmSound()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, siteFolder);
        QFETCH(QString, executableFolder);
        QFETCH(QString, expected);
        makeTree(files);
        QCOMPARE(QDir::cleanPath(DataFolder::alarmSound(path(siteFolder), path(executableFolder))),
                 QDir::cleanPath(path(expected)));
    }

    void userDataFolderFollowsXdgDataHome()
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // The variable holds raw bytes, so the path is written in the encoding used for file
        // names.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("xdg"))));
        const QString got = DataFolder::defaultUserDataFolder();
        // Put back before the comparison, which may return early. If the variable was unset it is
        // now empty, which the XDG rules treat the same way.
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(got, path(QStringLiteral("xdg/duvidar")));
    }

    void ensureFolderCreatesParents()
    {
        const QString folder = path(QStringLiteral("a/b/c"));
        QVERIFY(DataFolder::ensureFolder(folder));
        QVERIFY(QFileInfo(folder).isDir());
        // A plain file cannot hold a folder, so creating file/sub has to fail and be reported as
        // false, as does an empty path.
        touch(QStringLiteral("file"));
        QVERIFY(!DataFolder::ensureFolder(path(QStringLiteral("file/sub"))));
        QVERIFY(!DataFolder::ensureFolder(QString()));
    }
};

QTEST_GUILESS_MAIN(tst_DataFolder)
#include "tst_datafolder.moc"
