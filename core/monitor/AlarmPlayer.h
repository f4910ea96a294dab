#pragma once

#include <QObject>
#include <QString>

// The wave player (objectName "MMControl1"), driven by command words as the
// alarm needs them: "Close", "open", "play", "PREV" (back to the beginning),
// with DeviceType "Waveaudio" and FileName the wave file. Sound goes through
// SDL2 audio, loaded at the first "open"; with SDL_AUDIODRIVER=disk it lands
// in a file a test can read.
// The command words never fail towards the caller; playFromStart() and
// lastError() tell why an alarm could not be heard (no audio library, no
// device, a missing or unreadable file), so that the operator can be told.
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

    // Closes what was open, opens `path` and plays it from its first sample:
    // empty when it plays, else why it cannot be heard.
    QString playFromStart(const QString& path);
    // Why the latest "open" left nothing to play; empty when it opened.
    QString lastError() const;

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
