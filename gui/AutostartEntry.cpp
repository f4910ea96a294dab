/*
 * Writes, finds and removes the desktop file that starts the program at login. path is worked out
 * from the environment on each call, and exists, install and remove all go through it, so they
 * agree as long as the environment stays the same. install builds the Exec value in two layers,
 * quoting each argument first and then escaping the joined line for the file format.
 */
#include "AutostartEntry.h"

#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// One argument between double quotes: inside them ", `, $ and \ take a
// backslash, and % is doubled as the field codes want.
QString quoted(const QString& argument)
{
    // The argument 5% "a" becomes "5%% \"a\"", outer quotes included.
    QString out = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

// The string value escapes of the file format itself, applied to the whole
// value after the quoting: a backslash is written twice, control characters
// by name.
QString escapedValue(const QString& value)
{
    // This must come after quoted, for the reader of the file undoes the layers in reverse. One
    // backslash in a path is two after quoting and four here; a dollar sign ends up behind two
    // backslashes.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

QString AutostartEntry::path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory specification ignores a relative path.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return QDir(config).filePath(u"autostart/"_s + QString::fromLatin1(kFileName));
}

bool AutostartEntry::exists()
{
    return QFileInfo::exists(path());
}

QString AutostartEntry::execLine(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments)
        parts.append(quoted(argument));
    // Each part has its own quotes, so spaces inside a path do not split it and an empty argument
    // survives as an empty pair of quotes.
    return escapedValue(parts.join(u' '));
}

Result<void> AutostartEntry::install(const QString& executable, const QString& siteFolder)
{
    const QString file = path();
    // mkpath also succeeds when the folder is already there, so installing again simply writes the
    // entry anew.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return Error{ErrorKind::Other, u"无法创建文件夹 %1"_s.arg(QFileInfo(file).absolutePath())};
    // Both paths are made absolute, because the login session does not start the program in the
    // folder that is current now.
    const QString text = u"[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Duvidar\n"
                         "Name[zh_CN]=Duvidar 网站监测\n"
                         "Comment=Watch web sites from login on\n"
                         "Comment[zh_CN]=登录后继续监测网站\n"
                         "Exec=%1\n"
                         "Icon=org.example.Duvidar\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n"_s.arg(
                             execLine({QFileInfo(executable).absoluteFilePath(), u"--folder"_s,
                                       QFileInfo(siteFolder).absoluteFilePath()}));
    return DurableFile::write(file, text.toUtf8());
}

Result<void> AutostartEntry::remove()
{
    QFile file(path());
    // A missing entry counts as removed, so calling this twice is no error.
    if (!file.exists() || file.remove())
        return {};
    return Error{ErrorKind::Other, file.errorString()};
}
