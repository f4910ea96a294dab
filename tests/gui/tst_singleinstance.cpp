#include "ProgramRun.h"
#include "SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// One copy per site-file folder: this process plays the running copy, the
// real program plays the later start (and, killed, leaves a stale lock).
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString runtime() const { return m_root.filePath(QStringLiteral("runtime")); }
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
        QVERIFY2(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("web.ini"))),
                 "the second copy must not touch the site file");
    }

    void sameFolderByAnotherPathIsTheSameCopy()
    {
        const QString folder = sites(QStringLiteral("b"));
        SingleInstance first(folder, runtime());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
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

    void otherFoldersRunSideBySide()
    {
        SingleInstance a(sites(QStringLiteral("c")), runtime());
        SingleInstance b(sites(QStringLiteral("d")), runtime());
        QCOMPARE(a.start(), SingleInstance::Role::Primary);
        QCOMPARE(b.start(), SingleInstance::Role::Primary);
        QVERIFY(a.lockFilePath() != b.lockFilePath());
    }

    void staleLockOfAKilledCopyIsTakenOver()
    {
        const QString folder = sites(QStringLiteral("e"));
        SingleInstance probe(folder, runtime());
        QProcess killed;
        killed.setProcessEnvironment(ProgramRun::environment(m_root.path()));
        killed.start(ProgramRun::executable(), {QStringLiteral("--folder"), folder});
        QVERIFY(ProgramRun::waitForFile(QDir(folder).filePath(QStringLiteral("web.ini"))));
        QVERIFY(QFileInfo::exists(probe.lockFilePath()));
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
        SingleInstance names(folder, runtime());
        QLockFile held(names.lockFilePath());
        QVERIFY(held.tryLock(0));
        SingleInstance second(folder, runtime());
        QCOMPARE(second.start(200), SingleInstance::Role::Failed);
    }
};

QTEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
