#include "monitor/AlarmPlayer.h"

#include <QFile>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Short enough that a new alarm cuts the old sound off at once, long enough
// that a busy machine does not starve the device.
constexpr Uint16 kBufferFrames = 1024;

bool sameWord(const QString& command, const char* word)
{
    // Command words are matched without regard to letter case, as the
    // multimedia commands they stand for always were.
    return command.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
} // namespace

struct AlarmPlayer::Private
{
    bool m_audioReady = false;
    SDL_AudioDeviceID m_device = 0;
    Uint8* m_wave = nullptr;
    Uint32 m_waveBytes = 0;
    Uint32 m_frameBytes = 1;
    Uint8 m_silence = 0;
    // Shared with SDL's audio thread: changed there or under the device lock,
    // read from anywhere.
    std::atomic<Uint32> m_position{0};
    std::atomic<qint64> m_framesHanded{0};

    static void fill(void* userdata, Uint8* stream, int len);
    bool ensureAudio();
    void open(const QString& fileName, const QString& deviceType);
    void close();
    void play();
    void rewind();
};

void AlarmPlayer::Private::fill(void* userdata, Uint8* stream, int len)
{
    auto* p = static_cast<Private*>(userdata);
    const Uint32 wanted = static_cast<Uint32>(std::max(len, 0));
    const Uint32 position = p->m_position.load();
    const Uint32 count = std::min(wanted, p->m_waveBytes - position);
    if (count > 0)
        std::memcpy(stream, p->m_wave + position, count);
    // Past the end the device hears silence: the alarm sounds once, never loops.
    std::memset(stream + count, p->m_silence, wanted - count);
    p->m_position.store(position + count);
    p->m_framesHanded.fetch_add(count / p->m_frameBytes);
}

bool AlarmPlayer::Private::ensureAudio()
{
    // A failed start is not remembered, so a sound system that comes up later
    // still serves the next alarm.
    if (!m_audioReady)
        m_audioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return m_audioReady;
}

void AlarmPlayer::Private::open(const QString& fileName, const QString& deviceType)
{
    // Opening over an open file replaces it rather than leaving a device that
    // nothing would close.
    close();
    if (!deviceType.isEmpty() && !sameWord(deviceType, "Waveaudio"))
        return;
    if (!ensureAudio())
        return;

    SDL_AudioSpec sound{};
    Uint8* wave = nullptr;
    Uint32 waveBytes = 0;
    if (!SDL_LoadWAV(QFile::encodeName(fileName).constData(), &sound, &wave, &waveBytes))
        return;
    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(sound.format) / 8 * sound.channels;
    if (frameBytes == 0) {
        SDL_FreeWAV(wave);
        return;
    }

    // Everything the audio thread reads is in place before the device exists.
    m_wave = wave;
    m_waveBytes = waveBytes - waveBytes % frameBytes;
    m_frameBytes = frameBytes;
    m_silence = sound.format == AUDIO_U8 ? 0x80 : 0x00;
    m_position.store(0);
    m_framesHanded.store(0);

    sound.samples = kBufferFrames;
    sound.callback = &Private::fill;
    sound.userdata = this;
    // The device takes the file's own format; SDL converts if the hardware
    // wants another, so the callback can copy the file's bytes as they are.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &sound, nullptr, 0);
    if (m_device == 0)
        close();
}

void AlarmPlayer::Private::close()
{
    if (m_device != 0) {
        // Returns only when the audio thread has stopped calling fill().
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_wave) {
        SDL_FreeWAV(m_wave);
        m_wave = nullptr;
    }
    m_waveBytes = 0;
    m_position.store(0);
    m_framesHanded.store(0);
}

void AlarmPlayer::Private::play()
{
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 0);
}

void AlarmPlayer::Private::rewind()
{
    if (m_device == 0)
        return;
    // Under the lock, so that a fill() already running cannot store its
    // advanced position over the rewind.
    SDL_LockAudioDevice(m_device);
    m_position.store(0);
    SDL_UnlockAudioDevice(m_device);
}

AlarmPlayer::AlarmPlayer(QObject* parent) : QObject(parent), d(new Private) {}

AlarmPlayer::~AlarmPlayer()
{
    d->close();
    if (d->m_audioReady)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete d;
}

void AlarmPlayer::setCommand(const QString& command)
{
    m_command = command;
    if (sameWord(command, "Close"))
        d->close();
    else if (sameWord(command, "open"))
        d->open(m_fileName, m_deviceType);
    else if (sameWord(command, "play"))
        d->play();
    else if (sameWord(command, "PREV"))
        d->rewind();
}

bool AlarmPlayer::isOpen() const
{
    return d->m_device != 0;
}

bool AlarmPlayer::isPlaying() const
{
    return d->m_device != 0 && SDL_GetAudioDeviceStatus(d->m_device) == SDL_AUDIO_PLAYING &&
           d->m_position.load() < d->m_waveBytes;
}

qint64 AlarmPlayer::framesPlayed() const
{
    return d->m_framesHanded.load();
}
