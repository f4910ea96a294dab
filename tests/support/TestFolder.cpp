/*
 * Keeps the site file and the alarm sound under fixed names inside the temporary directory, and
 * reads or writes them whole; a site file that can't be opened reads back as empty bytes.
 */
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>

TestFolder::TestFolder() = default;

QString TestFolder::webIni() const
{
    return QDir(path()).filePath(QStringLiteral("web.ini"));
}

QString TestFolder::alarmWav() const
{
    return QDir(path()).filePath(QStringLiteral("01.wav"));
}

void TestFolder::writeWebIni(const QByteArray& bytes) const
{
    QFile f(webIni());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TestFolder::readWebIni() const
{
    QFile f(webIni());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TestFolder::hasWebIni() const
{
    return QFile::exists(webIni());
}

void TestFolder::installAlarm() const
{
    // QFile::copy won't overwrite, so an earlier copy must go first.
    QFile::remove(alarmWav());
    QFile::copy(QStringLiteral(DUVIDAR_ALARM_WAV), alarmWav());
}
