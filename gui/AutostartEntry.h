#pragma once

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
    // False, with the system's account in `error`, when it cannot be written.
    static bool install(const QString& executable, const QString& siteFolder,
                        QString* error = nullptr);
    static bool remove(QString* error = nullptr);

    // An Exec value whose arguments reach the program as given: each one
    // quoted, with the characters the desktop entry format reserves escaped.
    static QString execLine(const QStringList& arguments);
};
