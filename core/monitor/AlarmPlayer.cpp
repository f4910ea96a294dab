#include "monitor/AlarmPlayer.h"

#include "LibraryFunction.h"

#include <QFile>
#include <QLibrary>

// Types and macros only: the library itself is loaded at the first alarm.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Short enough that a new alarm cuts the old sound off at once, long enough
// that a busy machine does not starve the device.
constexpr Uint16 kBufferFrames = 1024;

// The audio library with its dozens of dependencies (sound servers, codecs, display
// libraries) costs start-up time and memory that only an alarm needs, so it is loaded at the
// first open() and its functions are called through these pointers.
struct Sdl
{
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_RWFromFile) RWFromFile = nullptr;
    decltype(&::SDL_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&::SDL_FreeWAV) FreeWAV = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_LockAudioDevice) LockAudioDevice = nullptr;
    decltype(&::SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;
    decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;

    // Null where the library or one of its functions is missing: the alarm stays silent.
    static const Sdl* get()
    {
        static const Sdl* const sdl = []() -> const Sdl* {
            // Never unloaded: SDL keeps threads and handlers of its own.
            static QLibrary library(QStringLiteral("SDL2-2.0"), 0);
            if (!library.load()) {
                library.setFileName(QStringLiteral("SDL2"));
                if (!library.load())
                    return nullptr;
            }
            static Sdl s;
            const bool all =
                resolveFunction(library, s.InitSubSystem, "SDL_InitSubSystem") &&
                resolveFunction(library, s.QuitSubSystem, "SDL_QuitSubSystem") &&
                resolveFunction(library, s.RWFromFile, "SDL_RWFromFile") &&
                resolveFunction(library, s.LoadWAV_RW, "SDL_LoadWAV_RW") &&
                resolveFunction(library, s.FreeWAV, "SDL_FreeWAV") &&
                resolveFunction(library, s.OpenAudioDevice, "SDL_OpenAudioDevice") &&
                resolveFunction(library, s.CloseAudioDevice, "SDL_CloseAudioDevice") &&
                resolveFunction(library, s.PauseAudioDevice, "SDL_PauseAudioDevice") &&
                resolveFunction(library, s.LockAudioDevice, "SDL_LockAudioDevice") &&
                resolveFunction(library, s.UnlockAudioDevice, "SDL_UnlockAudioDevice") &&
                resolveFunction(library, s.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus") &&
                resolveFunction(library, s.GetError, "SDL_GetError");
            return all ? &s : nullptr;
        }();
        return sdl;
    }
};

bool sameWord(const QString& given, const char* word)
{
    // Device types are matched without regard to letter case, as the
    // multimedia devices they stand for always were.
    return given.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
} // namespace

struct AlarmPlayer::Private
{
    const Sdl* m_sdl = nullptr; // set with m_audioReady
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
    QString m_error; // why the latest open left nothing to play

    static void fill(void* userdata, Uint8* stream, int len);
    bool ensureAudio();
    void open(const QString& fileName, const QString& deviceType);
    void close();
    void play();
    void rewind();
    QString sdlError() const;
};

QString AlarmPlayer::Private::sdlError() const
{
    const char* text = m_sdl ? m_sdl->GetError() : nullptr;
    return text && *text ? QStringLiteral("（%1）").arg(QString::fromUtf8(text)) : QString();
}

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
    if (!m_audioReady) {
        m_sdl = Sdl::get();
        m_audioReady = m_sdl && m_sdl->InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return m_audioReady;
}

void AlarmPlayer::Private::open(const QString& fileName, const QString& deviceType)
{
    // Opening over an open file replaces it rather than leaving a device that
    // nothing would close.
    close();
    m_error.clear();
    if (!deviceType.isEmpty() && !sameWord(deviceType, "Waveaudio")) {
        m_error = QStringLiteral("不支持的设备类型 %1").arg(deviceType);
        return;
    }
    if (!QFile::exists(fileName)) {
        m_error = QStringLiteral("找不到声音文件 %1").arg(fileName);
        return;
    }
    if (!ensureAudio()) {
        m_error = m_sdl ? QStringLiteral("没有可用的声音系统") + sdlError()
                        : QStringLiteral("找不到声音库 SDL2");
        return;
    }

    SDL_AudioSpec sound{};
    Uint8* wave = nullptr;
    Uint32 waveBytes = 0;
    SDL_RWops* source = m_sdl->RWFromFile(QFile::encodeName(fileName).constData(), "rb");
    if (!source || !m_sdl->LoadWAV_RW(source, 1, &sound, &wave, &waveBytes)) {
        m_error = QStringLiteral("无法读取声音文件 %1").arg(fileName) + sdlError();
        return;
    }
    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(sound.format) / 8 * sound.channels;
    if (frameBytes == 0) {
        m_sdl->FreeWAV(wave);
        m_error = QStringLiteral("无法读取声音文件 %1").arg(fileName);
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
    m_device = m_sdl->OpenAudioDevice(nullptr, 0, &sound, nullptr, 0);
    if (m_device == 0) {
        m_error = QStringLiteral("没有可用的声音设备") + sdlError();
        close();
    }
}

void AlarmPlayer::Private::close()
{
    if (m_device != 0) {
        // Returns only when the audio thread has stopped calling fill().
        m_sdl->CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_wave) {
        m_sdl->FreeWAV(m_wave);
        m_wave = nullptr;
    }
    m_waveBytes = 0;
    m_position.store(0);
    m_framesHanded.store(0);
}

void AlarmPlayer::Private::play()
{
    if (m_device != 0)
        m_sdl->PauseAudioDevice(m_device, 0);
}

void AlarmPlayer::Private::rewind()
{
    if (m_device == 0)
        return;
    // Under the lock, so that a fill() already running cannot store its
    // advanced position over the rewind.
    m_sdl->LockAudioDevice(m_device);
    m_position.store(0);
    m_sdl->UnlockAudioDevice(m_device);
}

AlarmPlayer::AlarmPlayer(QObject* parent) : QObject(parent), d(new Private) {}

AlarmPlayer::~AlarmPlayer()
{
    d->close();
    if (d->m_audioReady)
        d->m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
    delete d;
}

QString AlarmPlayer::open(const QString& path)
{
    m_fileName = path;
    d->open(path, m_deviceType);
    if (!isOpen())
        return d->m_error.isEmpty() ? QStringLiteral("没有可用的声音设备") : d->m_error;
    return {};
}

void AlarmPlayer::play()
{
    d->play();
}

void AlarmPlayer::rewind()
{
    d->rewind();
}

void AlarmPlayer::stop()
{
    d->close();
}

QString AlarmPlayer::playFromStart(const QString& path)
{
    // An alarm while the same sound's device is open starts the sound again
    // on it: closing a device waits for its audio thread, up to a buffer's
    // time, and this runs on the window's thread, once for each site that
    // goes down in a pass.
    if (isOpen() && path == m_fileName && QFile::exists(path)) {
        play();
        rewind();
        return {};
    }
    stop();
    setDeviceType(QStringLiteral("Waveaudio"));
    const QString error = open(path);
    if (!error.isEmpty())
        return error;
    play();
    rewind();
    return {};
}

QString AlarmPlayer::lastError() const
{
    return d->m_error;
}

bool AlarmPlayer::isOpen() const
{
    return d->m_device != 0;
}

bool AlarmPlayer::isPlaying() const
{
    return d->m_device != 0 && d->m_sdl->GetAudioDeviceStatus(d->m_device) == SDL_AUDIO_PLAYING &&
           d->m_position.load() < d->m_waveBytes;
}

qint64 AlarmPlayer::framesPlayed() const
{
    return d->m_framesHanded.load();
}

QString AlarmPlayer::libraryVersion()
{
    return QStringLiteral("%1.%2.%3")
        .arg(SDL_MAJOR_VERSION)
        .arg(SDL_MINOR_VERSION)
        .arg(SDL_PATCHLEVEL);
}
