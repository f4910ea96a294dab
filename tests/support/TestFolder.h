#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A program folder for one test: a temporary directory that can hold web.ini
// and a copy of the alarm sound.
class TestFolder
{
public:
    TestFolder();

    QString path() const { return m_dir.path(); }
    QString webIni() const;
    QString alarmWav() const;

    void writeWebIni(const QByteArray& bytes) const;
    QByteArray readWebIni() const;
    bool hasWebIni() const;
    // Copies the alarm sound that the build made into the folder.
    void installAlarm() const;

private:
    QTemporaryDir m_dir;
};
