#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The program built by this tree, started as a child process with windows
// offscreen, the sound to SDL's disk driver, and the folders it keeps state in
// (data, runtime) set by the test.
class ProgramRun
{
public:
    static QString executable();

    // An environment with HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR under `root`
    // and no session bus.
    static QProcessEnvironment environment(const QString& root);

    // Waits in an event loop until `path` exists or `timeoutMs` passes.
    static bool waitForFile(const QString& path, int timeoutMs = 30000);
};
