#pragma once

#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The whole setup in one file a person can open: a JSON text holding the
// site list web.ini, sites.json, duvidar.ini and the tamper word list, each
// under its own name, as text (with the encoding it is written back in) or,
// for bytes no encoding gives back whole, as base64. No secret is in it: the
// secrets live in the secret store, and a line of duvidar.ini whose key names
// a password, secret or token is left out. A restore takes only the files it
// knows by name, never a path: an archive naming anything else is refused.
class SettingsBackup
{
public:
    static constexpr const char* kFormat = "duvidar-settings-backup";
    static constexpr int kVersion = 1;

    struct File
    {
        QString name; // one of fileNames()
        QByteArray bytes;
    };

    // The files a backup holds and a restore writes, in the data folder.
    static QStringList fileNames();

    // The files of `folder` there are (a missing one is left out), as one
    // archive; `note` goes at its top for whoever opens it.
    static Result<QByteArray> create(const QString& folder, const QDateTime& at,
                                     const QString& note = {});
    // What an archive holds: BadForm for a text that is not one of ours (its
    // version too new), BadAddress with the name for a file of a name the
    // restore does not know (a path, "..", another file), Empty for none.
    static Result<QList<File>> read(const QByteArray& archive);

    // What a restore did.
    struct Restored
    {
        QStringList written;   // the files' names
        QStringList keptAside; // the copies of what they replaced, by name
    };
    // Writes the files into `folder`, each durably; a file there first is
    // kept beside it as `<name>.before-restore-<yyyyMMdd-HHmmss>`. The first
    // failure ends it (files written by then stay, their copies beside them).
    static Result<Restored> restore(const QString& folder, const QList<File>& files,
                                    const QDateTime& at);

    // duvidar.ini's text without the lines that would carry a secret.
    static QByteArray withoutSecrets(const QByteArray& ini);
};
