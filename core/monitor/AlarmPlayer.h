#pragma once

#include <QObject>
#include <QString>

// The wave player (objectName "MMControl1"), driven by command words as the
// alarm needs them: "Close", "open", "play", "PREV" (back to the beginning),
// with DeviceType "Waveaudio" and FileName the wave file. Sound goes through
// SDL2 audio, loaded at the first "open"; with SDL_AUDIODRIVER=disk it lands
// in a file a test can read.
// Nothing here ever fails towards the caller: a missing file or no audio
// device simply leaves the alarm silent.
class AlarmPlayer : public QObject
{
    Q_OBJECT
public:
    // The version of the audio library the player is built for; asking loads nothing.
    static QString libraryVersion();
    explicit AlarmPlayer(QObject* parent = nullptr);
    ~AlarmPlayer() override;

    QString Command() const { return m_command; }
    void setCommand(const QString& command);
    QString DeviceType() const { return m_deviceType; }
    void setDeviceType(const QString& type) { m_deviceType = type; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    bool isOpen() const;
    // Started and not yet past the last sample of the file.
    bool isPlaying() const;
    // Sample frames of the open file handed to the device so far, counted
    // from "open" and across any "PREV".
    qint64 framesPlayed() const;

private:
    struct Private;
    Private* d;
    QString m_command;
    QString m_deviceType;
    QString m_fileName;
};
