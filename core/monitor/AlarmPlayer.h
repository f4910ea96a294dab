#pragma once

#include <QObject>
#include <QString>

// The wave player (objectName "MMControl1"): opens a wave file on the
// "Waveaudio" device, plays it once, goes back to its first sample, stops.
// Sound goes through SDL2 audio, loaded at the first open(); with
// SDL_AUDIODRIVER=disk it lands in a file a test can read.
// Nothing here fails towards the caller; open(), playFromStart() and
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

    // The device the next open() asks for; only "Waveaudio" plays.
    QString deviceType() const { return m_deviceType; }
    void setDeviceType(const QString& type) { m_deviceType = type; }
    // The file of the latest open().
    QString fileName() const { return m_fileName; }

    // Closes what was open, opens `path` and plays it from its first sample:
    // empty when it plays, else why it cannot be heard.
    QString playFromStart(const QString& path);

    // Closes what was open and opens `path`, not yet playing: empty when it
    // opened, else why not (as lastError()).
    QString open(const QString& path);
    // Starts the open sound; nothing when none is open.
    void play();
    // Back to the open sound's first sample, playing or not.
    void rewind();
    // Silences the device and closes the file.
    void stop();

    // Why the latest open() left nothing to play; empty when it opened.
    QString lastError() const;

    bool isOpen() const;
    // Started and not yet past the last sample of the file.
    bool isPlaying() const;
    // Sample frames of the open file handed to the device so far, counted
    // from open() and across any rewind().
    qint64 framesPlayed() const;

private:
    struct Private;
    Private* d;
    QString m_deviceType = QStringLiteral("Waveaudio");
    QString m_fileName;
};
