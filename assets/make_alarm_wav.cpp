// Writes the alarm sound: a two-tone siren, 16-bit mono PCM at 22050 Hz, about
// 1.6 seconds long. Usage: make_alarm_wav OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
// Writes the low byte first whatever the byte order of the machine, as WAV files need: 22050 is
// 0x5622 and goes out as 22 56.
void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v & 0xff),
                                static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, uint32_t v)
{
    put16(f, static_cast<uint16_t>(v & 0xffff));
    put16(f, static_cast<uint16_t>(v >> 16));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    constexpr int rate = 22050;
    constexpr double seconds = 1.6;
    constexpr double pi = 3.14159265358979323846;
    // 22050 * 1.6 gives 35280 frames, which is eight slots of 0.2 s.
    const int frames = static_cast<int>(rate * seconds);
    std::vector<int16_t> samples(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Alternate 880 Hz and 660 Hz every 0.2 s, with short fades against clicks.
        const int slot = static_cast<int>(t / 0.2);
        const double freq = (slot % 2 == 0) ? 880.0 : 660.0;
        const double within = t - slot * 0.2;
        const double fade = std::fmin(1.0, std::fmin(within, 0.2 - within) / 0.01);
        // The phase is summed rather than computed from t, so the wave runs on without a jump when
        // the frequency changes.
        phase += 2 * pi * freq / rate;
        samples[i] = static_cast<int16_t>(std::sin(phase) * 0.6 * 32767 * fade);
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The size of all that follows this field: 36 bytes of header up to the samples plus 70560
    // bytes of samples, 70596 in all.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, rate);
    // Bytes per second: 22050 frames of 2 bytes are 44100.
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (int16_t s : samples)
        put16(f, static_cast<uint16_t>(s));
    // Closing writes out what is still buffered, so a failure there also ends in exit code 1.
    return std::fclose(f) == 0 ? 0 : 1;
}
