#include "fetch/PageDecoder.h"

#include "fetch/EncodingSniffer.h"
#include "fetch/WebTextDecoder.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DUVIDAR_UTF8_BY_VECTORS 1
#endif

namespace {

#ifdef DUVIDAR_UTF8_BY_VECTORS
// UTF-8 validation 16 bytes at a time, after Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte" (2021): three table look-ups,
// on the high and low half of each byte's predecessor and on the high half of
// the byte itself, flag every invalid pair of bytes; what is left (the third
// and fourth bytes of long sequences, sequences cut off at the end) is found
// from the bytes two and three places back. Checking Chinese pages this way
// takes a fraction of the time the decoder's own check does.
namespace utf8 {

constexpr quint8 kTooShort = 1 << 0;  // a lead byte not followed by a continuation
constexpr quint8 kTooLong = 1 << 1;   // a continuation after an ASCII byte
constexpr quint8 kOverlong3 = 1 << 2; // E0 80..9F
constexpr quint8 kTooLarge = 1 << 3;  // F4 90..BF and F5..FF
constexpr quint8 kSurrogate = 1 << 4; // ED A0..BF
constexpr quint8 kOverlong2 = 1 << 5; // C0 and C1
constexpr quint8 kTooLarge1000 = 1 << 6;
constexpr quint8 kOverlong4 = 1 << 6; // F0 80..8F
constexpr quint8 kTwoConts = 1 << 7;  // a continuation after a continuation
constexpr quint8 kCarry = kTooShort | kTooLong | kTwoConts;

struct State
{
    __m128i error;
    __m128i previous;
    __m128i incomplete;
};

__m128i table(const quint8 (&t)[16])
{
    __m128i v;
    std::memcpy(&v, t, sizeof v);
    return v;
}

__attribute__((target("ssse3"))) void checkBlock(State& s, __m128i input)
{
    const __m128i low = _mm_set1_epi8(0x0f);
    if (_mm_movemask_epi8(input) == 0) {
        // ASCII only: valid unless the block before left a sequence unfinished.
        s.error = _mm_or_si128(s.error, s.incomplete);
        s.previous = input;
        s.incomplete = _mm_setzero_si128();
        return;
    }
    const __m128i byte1High = table(
        {kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
         kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
         kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
    constexpr quint8 kAbove = kCarry | kTooLarge | kTooLarge1000;
    const __m128i byte1Low =
        table({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
               kCarry | kTooLarge, kAbove, kAbove, kAbove, kAbove, kAbove, kAbove, kAbove, kAbove,
               kAbove | kSurrogate, kAbove, kAbove});
    constexpr quint8 kCont = kTooLong | kOverlong2 | kTwoConts;
    const __m128i byte2High =
        table({kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
               kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
               kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
               kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort});

    const __m128i prev1 = _mm_alignr_epi8(input, s.previous, 15);
    const __m128i prev2 = _mm_alignr_epi8(input, s.previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, s.previous, 13);
    const __m128i special = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), low)),
                      _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, low))),
        _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), low)));
    // Bytes two places after an E0..FF lead and three after an F0..FF lead
    // must be continuations: the pair check lets those through as kTwoConts.
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(char(0xe0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xf0 - 0x80)));
    const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
    s.error = _mm_or_si128(s.error, _mm_xor_si128(must, special));
    // A lead byte among the last three that needs more bytes than the block has.
    const __m128i lastAllowed = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              char(0xf0 - 1), char(0xe0 - 1), char(0xc0 - 1));
    s.incomplete = _mm_subs_epu8(input, lastAllowed);
    s.previous = input;
}

__attribute__((target("ssse3"))) bool failed(const State& s)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(s.error, _mm_setzero_si128())) != 0xffff;
}

__attribute__((target("ssse3"))) bool isValid(const char* data, qsizetype size)
{
    State s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    qsizetype at = 0;
    for (int blocks = 1; at + 16 <= size; at += 16, ++blocks) {
        checkBlock(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
        // An invalid page is usually invalid early on (a page in the Chinese code page).
        if (blocks % 64 == 0 && failed(s))
            return false;
    }
    if (at < size) {
        // The rest, padded with NUL bytes: ASCII, which ends no sequence.
        char last[16] = {};
        std::memcpy(last, data + at, size_t(size - at));
        checkBlock(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(last)));
    }
    s.error = _mm_or_si128(s.error, s.incomplete);
    return !failed(s);
}

} // namespace utf8
#endif

} // namespace

QByteArray PageDecoder::charsetFromContentType(const QByteArray& contentType)
{
    return EncodingSniffer::fromContentType(contentType).label;
}

QByteArray PageDecoder::charsetFromMeta(const QByteArray& body)
{
    // Browsers look for the declaration in the first kilobyte only; a page whose
    // declaration lies further down must not decode differently here.
    return EncodingSniffer::prescan(
               QByteArrayView(body).first(qMin(body.size(), EncodingSniffer::kPrescanBytes)))
        .label;
}

PageDecoder::Choice PageDecoder::choose(const QByteArray& body, const QByteArray& contentType)
{
    EncodingSniffer::Sniffed sniffed = EncodingSniffer::sniff(body, contentType);
    const bool utf8 = WebTextDecoder::isUtf8(sniffed.encoding);
    return {std::move(sniffed.encoding), utf8, sniffed.validUtf8};
}

QString PageDecoder::decodeAs(const QByteArray& body, const QByteArray& encoding)
{
    return WebTextDecoder::decode(body, encoding);
}

bool PageDecoder::isValidUtf8(QByteArrayView bytes)
{
#ifdef DUVIDAR_UTF8_BY_VECTORS
    static const bool vectors = __builtin_cpu_supports("ssse3");
    if (vectors)
        return utf8::isValid(bytes.data(), bytes.size());
#endif
    // Qt checks with the rules of its own decoder, without writing the text.
    return bytes.isValidUtf8();
}

QString PageDecoder::decode(const QByteArray& body, const QByteArray& contentType)
{
    return decodeAs(body, choose(body, contentType).encoding);
}
