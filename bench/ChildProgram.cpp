/*
 * Starts a program from the bench's own folder, waits for it and parses its standard output. Each
 * early return leaves ok false and puts the reason in error.
 */
#include "ChildProgram.h"

#include "BenchClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

ChildProgram::Run ChildProgram::run(const QString& name, const QStringList& arguments,
                                    int timeoutMs)
{
    Run run;
    QProcess process;
    // The child's error output goes straight to the bench's own, so it cannot mix with the lines
    // parsed below.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    run.launchedNs = BenchClock::wallNs();
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        run.error = process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // A window that never shows (a message box waiting for a click) must
        // not hold up the whole run.
        process.kill();
        // Gives the killed process up to 5 s to end before the QProcess is destroyed.
        process.waitForFinished(5000);
        run.error = QStringLiteral("%1 did not finish within %2 s").arg(name).arg(timeoutMs / 1000);
        return run;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // Lines without exactly two parts are skipped, and a second part that is no number is
        // stored as 0.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            run.values.insert(QString::fromLatin1(parts[0]), parts[1].toLongLong());
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.ok)
        run.error = QStringLiteral("%1 exited with code %2").arg(name).arg(process.exitCode());
    return run;
}
