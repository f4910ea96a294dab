/*
 * Pits single-instance objects living in this process against real program processes and bare
 * local sockets, to settle which copy becomes primary and what the primary answers. The tests keep
 * apart by taking different site folders below one temporary root, while they share one runtime
 * folder. Setup has to come first, because it prepares the environment that creates the runtime
 * folder. A child process or socket that waits for an answer is served from this process's event
 * loop, so the tests turn that loop through signal spies and timed waits rather than blocking
 * outright.
 */
#include "ProgramRun.h"
#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One copy per site-file folder: this process plays the running copy, the
// real program plays the later start (and, killed, leaves a stale lock).
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and deleted with the test object, so site folders made by one test
    // are still there for the next.
    QTemporaryDir m_root;
    QString runtime() const { return m_root.filePath(QStringLiteral("runtime")); }
    // Returns the same folder again for a repeated name, since mkpath also succeeds on an existing
    // directory. A test that needs an untouched folder must therefore pick a name no other test
    // uses.
    QString sites(const QString& name) const
    {
        const QString folder = m_root.filePath(QStringLiteral("sites/") + name);
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        ProgramRun::environment(m_root.path()); // makes the runtime folder
    }

    void secondStartHandsOverAndExits()
    {
        const QString folder = sites(QStringLiteral("a"));
        SingleInstance first(folder, runtime());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
        // The spy is in place before the child starts, so the request cannot slip by uncounted.
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QProcess second;
        second.setProcessEnvironment(ProgramRun::environment(m_root.path()));
        second.start(ProgramRun::executable(), {QStringLiteral("--folder"), folder});
        // The child blocks on our answer: serve it from the event loop.
        QVERIFY(activated.wait(30000));
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(activated.count(), 1);
        // A copy that runs normally creates web.ini in its folder, which the stale lock test
        // relies on. Its absence here shows that the second copy stopped before it got to the
        // sites.
        QVERIFY2(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("web.ini"))),
                 "the second copy must not touch the site file");
    }

    void sameFolderByAnotherPathIsTheSameCopy()
    {
        const QString folder = sites(QStringLiteral("b"));
        SingleInstance first(folder, runtime());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
        // The text differs, ending in "sites/b/../b/." instead of "sites/b", but both name one
        // directory. The key must come out equal, or the two starts would use different locks and
        // both run.
        const QString roundabout = folder + QStringLiteral("/../b/.");
        QCOMPARE(SingleInstance::key(roundabout), SingleInstance::key(folder));

        QProcess second;
        second.setProcessEnvironment(ProgramRun::environment(m_root.path()));
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        second.start(ProgramRun::executable(), {QStringLiteral("--folder"), roundabout});
        QVERIFY(activated.wait(30000));
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
    }

    // What the running copy makes of whatever connects to its socket: only
    // the one request, whole, brings the window up and is answered.
    void callerIsAnsweredOnlyForTheRequest_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<bool>("activates");
        QTest::newRow("the request") << QByteArrayList{"activate\n"} << true;
        QTest::newRow("the request in pieces") << QByteArrayList{"acti", "vate\n"} << true;
        QTest::newRow("another line") << QByteArrayList{"raise\n"} << false;
        QTest::newRow("the request without its line end") << QByteArrayList{"activate"} << false;
        QTest::newRow("the request with more after it")
            << QByteArrayList{"activate\nactivate\n"} << false;
        // These 4096 bytes hold no line end, so they test that unfinished input of some length is
        // not taken for a request.
        QTest::newRow("a long line") << QByteArrayList{QByteArray(4096, 'a')} << false;
        QTest::newRow("nothing") << QByteArrayList{} << false;
    }

    void callerIsAnsweredOnlyForTheRequest()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(bool, activates);
        // All data rows reuse this folder, so a row can become primary only if the previous row's
        // instance gave up its lock when it was destroyed.
        const QString folder = sites(QStringLiteral("g"));
        SingleInstance first(folder, runtime());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QLocalSocket caller;
        caller.connectToServer(first.serverName());
        QVERIFY(caller.waitForConnected(5000));
        for (const QByteArray& piece : pieces) {
            caller.write(piece);
            QVERIFY(caller.waitForBytesWritten(5000));
            // Turning the event loop between writes lets the running copy read "acti" before
            // "vate\n" is sent. Without the pause both pieces could arrive in one read and the
            // split would go untested.
            QTest::qWait(20);
        }
        // Closing the connection marks the end of input that has no line end. The empty list is
        // tested first because last() needs an element; that caller stays connected and silent
        // while the next one is served.
        if (!pieces.isEmpty() && !pieces.last().endsWith('\n'))
            caller.disconnectFromServer();
        if (activates) {
            QTRY_COMPARE(activated.count(), 1);
            // The answer may already have arrived while the line above turned the event loop.
            // waitForReadyRead only reports new data, so the buffered bytes are checked first.
            QTRY_VERIFY(caller.bytesAvailable() > 0 || caller.waitForReadyRead(100));
            QCOMPARE(caller.readAll(), QByteArray("ok\n"));
        } else {
            // Nothing signals that a request was ignored, so the test allows 300 ms for a wrong
            // answer to show up.
            QTest::qWait(300);
            QCOMPARE(activated.count(), 0);
            QCOMPARE(caller.readAll(), QByteArray());
        }

        // Whatever that caller did, or still does, the next start is served.
        QLocalSocket next;
        next.connectToServer(first.serverName());
        QVERIFY(next.waitForConnected(5000));
        next.write("activate\n");
        QVERIFY(next.waitForBytesWritten(5000));
        // The spy counts both callers: 2 when the first one also activated the window, 1 when it
        // was turned away.
        QTRY_COMPARE(activated.count(), activates ? 2 : 1);
        QTRY_VERIFY(next.bytesAvailable() > 0 || next.waitForReadyRead(100));
        QCOMPARE(next.readAll(), QByteArray("ok\n"));
    }

    void socketIsTheUsersOnlyAndGoesWithTheCopy()
    {
        const QString folder = sites(QStringLiteral("h"));
        auto first = std::make_unique<SingleInstance>(folder, runtime());
        QCOMPARE(first->start(), SingleInstance::Role::Primary);
        const QFileInfo socket(first->serverName());
        QVERIFY(socket.exists());
        // Masking with the four group and other bits must leave nothing, so only the owner can
        // read from or write to the socket file.
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        first.reset();
        // The static exists() asks the file system again, whereas the socket object may still hold
        // cached information from before the reset.
        QVERIFY(!QFileInfo::exists(socket.filePath()));
    }

    void otherFoldersRunSideBySide()
    {
        SingleInstance a(sites(QStringLiteral("c")), runtime());
        SingleInstance b(sites(QStringLiteral("d")), runtime());
        QCOMPARE(a.start(), SingleInstance::Role::Primary);
        QCOMPARE(b.start(), SingleInstance::Role::Primary);
        // Both instances share the runtime folder, so their lock files must differ by name for
        // both to be primary.
        QVERIFY(a.lockFilePath() != b.lockFilePath());
    }

    void staleLockOfAKilledCopyIsTakenOver()
    {
        const QString folder = sites(QStringLiteral("e"));
        // Not started yet: until the child is dead it only supplies the lock file path and leaves
        // the lock free for the child.
        SingleInstance probe(folder, runtime());
        QProcess killed;
        killed.setProcessEnvironment(ProgramRun::environment(m_root.path()));
        killed.start(ProgramRun::executable(), {QStringLiteral("--folder"), folder});
        // The appearance of web.ini is the sign that the child is up and running, so the kill does
        // not come too early.
        QVERIFY(ProgramRun::waitForFile(QDir(folder).filePath(QStringLiteral("web.ini"))));
        QVERIFY(QFileInfo::exists(probe.lockFilePath()));
        // A killed process gets no chance to clean up, unlike one that is asked to terminate.
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        // Lock file and socket file are both left behind.
        QVERIFY(QFileInfo::exists(probe.lockFilePath()));

        QCOMPARE(probe.start(), SingleInstance::Role::Primary);
        // And this copy is now the one a later start finds.
        QSignalSpy activated(&probe, &SingleInstance::activationRequested);
        QProcess later;
        later.setProcessEnvironment(ProgramRun::environment(m_root.path()));
        later.start(ProgramRun::executable(), {QStringLiteral("--folder"), folder});
        QVERIFY(activated.wait(30000));
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitCode(), 0);
    }

    void liveHolderThatDoesNotAnswerFails()
    {
        // A lock held in this process with nobody listening on the socket.
        const QString folder = sites(QStringLiteral("f"));
        // Used only to learn the lock path; it is not started, so the lock below can be taken
        // directly.
        SingleInstance names(folder, runtime());
        QLockFile held(names.lockFilePath());
        QVERIFY(held.tryLock(0));
        SingleInstance second(folder, runtime());
        // The held lock rules out becoming primary and the silent socket rules out handing over,
        // which leaves failure as the only honest result.
        QCOMPARE(second.start(200), SingleInstance::Role::Failed);
    }
};

QTEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
