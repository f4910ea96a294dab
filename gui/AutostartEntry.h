#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

// "登录时启动": the program's entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart), which starts
// it at login on the folder it runs with now.
class AutostartEntry
{
public:
    static constexpr const char* kFileName = "org.example.Duvidar.desktop";

    // The entry's path under the current environment.
    static QString path();
    static bool exists();
    // Writes the entry: `executable` started with --folder `siteFolder`.
    // Fails, with the system's account (or the folder it cannot make) as the
    // error's text, when it cannot be written.
    static Result<void> install(const QString& executable, const QString& siteFolder);
    static Result<void> remove();

    // An Exec value whose arguments reach the program as given: each one
    // quoted, with the characters the desktop entry format reserves escaped.
    static QString execLine(const QStringList& arguments);
};
