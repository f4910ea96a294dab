/*
 * Sets up the surroundings for running the program as a child process and waits for files to
 * appear. The environment is the system's own with selected variables replaced, so that home,
 * runtime folder and audio output lie under the given root.
 */
#include "ProgramRun.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

QString ProgramRun::executable()
{
    return QStringLiteral(DUVIDAR_EXECUTABLE);
}

QProcessEnvironment ProgramRun::environment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QDir(root).filePath(QStringLiteral("home"));
    const QString runtime = QDir(root).filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The XDG base directory rules require the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"),
               QDir(home).filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // No bus: the notifier must go on without one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QDir(root).filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // SDL's disk driver writes the samples to the file named below, so no sound device is needed.
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), QDir(root).filePath(QStringLiteral("sdl.raw")));
    return env;
}

bool ProgramRun::waitForFile(const QString& path, int timeoutMs)
{
    if (QFileInfo::exists(path))
        return true;
    // The folder may not exist yet: poll on a short timer inside one loop.
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QFileInfo::exists(path))
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Both timers fire only inside exec(); a file created 50 ms in is noticed at about the 60 ms
    // tick.
    poll.start(20);
    deadline.start(timeoutMs);
    loop.exec();
    // Either timer may have ended the loop, so the file itself decides, even one that appeared
    // after the last poll.
    return QFileInfo::exists(path);
}
