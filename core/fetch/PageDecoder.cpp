#include "fetch/PageDecoder.h"

#include <QStringDecoder>

#include <cstring>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DUVIDAR_UTF8_BY_VECTORS 1
#endif

namespace {

// Browsers read a page labelled with any of these Chinese code page names as
// GBK; GB18030 decodes every GBK byte sequence the same way and more, so a
// page mislabelled with the older name still comes out whole.
bool isGbkFamily(const QByteArray& name)
{
    static const char* const kNames[] = {"gb2312",      "gbk",    "x-gbk",    "cp936",  "ms936",
                                         "windows-936", "euc-cn", "csgb2312", "gb18030"};
    for (const char* known : kNames) {
        if (name == known)
            return true;
    }
    return false;
}

// Empty when the name is unknown, so that the caller falls through to the
// next rule instead of producing text of a wrong encoding.
std::optional<PageDecoder::Choice> knownEncoding(const QByteArray& charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    const QByteArray name = isGbkFamily(charset) ? QByteArray("GB18030") : charset;
    if (!QStringDecoder(name.constData()).isValid())
        return std::nullopt;
    // A name Qt knows itself gets Qt's own decoder, whatever ICU has under it.
    const auto own = QStringConverter::encodingForName(name.constData());
    return PageDecoder::Choice{name, own == QStringConverter::Utf8, false};
}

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

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The value after "charset" (then optional blanks, '=', blanks and a quote)
// starting at `from`, or empty when what follows is no assignment.
QByteArray charsetValueAt(const QByteArray& text, qsizetype from)
{
    qsizetype i = from + qsizetype(sizeof("charset") - 1);
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i >= text.size() || text.at(i) != '=')
        return {};
    ++i;
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i < text.size() && (text.at(i) == '"' || text.at(i) == '\''))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && isTokenChar(text.at(i)))
        ++i;
    return text.mid(start, i - start).toLower();
}

} // namespace

QByteArray PageDecoder::charsetFromContentType(const QByteArray& contentType)
{
    const QByteArray lower = contentType.toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf("charset", at)) >= 0) {
        // Only a parameter counts, not e.g. a media type that happens to contain the word.
        qsizetype before = at - 1;
        while (before >= 0 && isSpace(lower.at(before)))
            --before;
        if (before >= 0 && lower.at(before) == ';') {
            const QByteArray value = charsetValueAt(lower, at);
            if (!value.isEmpty())
                return value;
        }
        at += 7;
    }
    return {};
}

QByteArray PageDecoder::charsetFromMeta(const QByteArray& body)
{
    // Browsers look for the declaration in the first kilobyte only; a page whose
    // declaration lies further down must not decode differently here.
    const QByteArray head = body.left(1024).toLower();
    qsizetype tag = 0;
    while ((tag = head.indexOf("<meta", tag)) >= 0) {
        qsizetype end = head.indexOf('>', tag);
        if (end < 0)
            end = head.size();
        const QByteArray meta = head.mid(tag, end - tag);
        qsizetype at = 0;
        while ((at = meta.indexOf("charset", at)) >= 0) {
            const QByteArray value = charsetValueAt(meta, at);
            if (!value.isEmpty())
                return value;
            at += 7;
        }
        tag = end;
    }
    return {};
}

PageDecoder::Choice PageDecoder::choose(const QByteArray& body, const QByteArray& contentType)
{
    if (auto choice = knownEncoding(charsetFromContentType(contentType)))
        return *choice;
    QByteArray declared = charsetFromMeta(body);
    // A declaration inside the page was read as ASCII, so the page cannot be
    // in UTF-16 whatever it says; browsers take UTF-8 then.
    if (declared.startsWith("utf-16"))
        declared = "utf-8";
    if (auto choice = knownEncoding(declared))
        return *choice;
    if (isValidUtf8(body))
        return {QByteArray("UTF-8"), true, true};
    // Pages without a declaration that are not UTF-8 are, on the sites this
    // program watches, nearly always in the Chinese code page.
    return {QByteArray("GB18030"), false, false};
}

QString PageDecoder::decodeAs(const QByteArray& body, const QByteArray& encoding)
{
    // Stateless: a decoder never carries anything from one page to the next.
    QStringDecoder decoder(encoding.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(body);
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
