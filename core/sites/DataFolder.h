#pragma once

#include <QString>

// Where the site file and the alarm sound are looked for. A copy run from a
// folder it may write to (a portable copy, the build folder) keeps web.ini
// beside itself; an installed copy keeps it in the user's data folder. The
// functions take every folder they consult as an argument, so the rules can be
// tried on temporary folders.
class DataFolder
{
public:
    static constexpr const char* kSiteFileName = "web.ini";
    static constexpr const char* kSoundFileName = "01.wav";
    // The sites' ids and per-site settings, beside web.ini.
    static constexpr const char* kSettingsFileName = "sites.json";

    // web.ini, sites.json and 01.wav in `folder`.
    static QString siteFile(const QString& folder);
    static QString settingsFile(const QString& folder);
    static QString soundFile(const QString& folder);

    // The folder of web.ini: `chosen` when given; else the executable's folder
    // when it already holds web.ini, or when it can be written and is not part
    // of an installed tree (bin/ beside share/duvidar/); else `userDataFolder`.
    static QString siteFolder(const QString& executableFolder, const QString& userDataFolder,
                              const QString& chosen = {});

    // The alarm sound: the user's own 01.wav beside web.ini, else the one
    // beside the executable, else the installed one in share/duvidar/. When
    // none exists, the installed path is still returned: the player reports a
    // missing file and the check goes on.
    static QString alarmSound(const QString& siteFolder, const QString& executableFolder);

    // share/duvidar/ relative to a bin/ folder.
    static QString installedShareFolder(const QString& executableFolder);
    // True when the executable sits in bin/ of an installed tree.
    static bool isInstalledLayout(const QString& executableFolder);

    // $XDG_DATA_HOME/duvidar (by default ~/.local/share/duvidar).
    static QString defaultUserDataFolder();

    // Creates `folder` with its parents when missing; false when that fails.
    static bool ensureFolder(const QString& folder);
    // The same; on failure `errnoValue` tells the system's reason (EINVAL for no folder).
    static bool ensureFolder(const QString& folder, int* errnoValue);
};
