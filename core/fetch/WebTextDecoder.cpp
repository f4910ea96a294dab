/*
 * Turns the bytes of a page into text by the name of its encoding. decode() compares that name
 * exactly, letter case included, and hands the bytes to one reader: UTF-8, UTF-16 and the
 * single-byte encodings are read here, the East Asian ones by GbkText and MultiByteText.
 * Single-byte encodings share one loop over tables built on first use from Qt's converters and the
 * corrections listed below. The readers here do not fail on malformed input but put U+FFFD in its
 * place.
 */
#include "fetch/WebTextDecoder.h"

#include "fetch/GbkText.h"
#include "fetch/MultiByteText.h"
#include "fetch/PageDecoder.h"
#include "fetch/TextCorrections.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

using namespace TextCorrections;

namespace {

// UTF-8 with one U+FFFD for each maximal part of a malformed sequence, as
// browsers read it; Qt's own decoder gives one for every byte of a sequence
// cut short, so it only reads bodies that are valid.
QString decodeUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString out;
    out.reserve(bytes.size());
    // `needed` is how many continuation bytes the lead byte calls for, `seen` how many have come;
    // a `needed` of 0 means that the next byte starts a character.
    int needed = 0;
    int seen = 0;
    char32_t codePoint = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it, for the first
    // continuation byte only.
    quint8 lower = 0x80;
    quint8 upper = 0xBF;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = byteAt(bytes, i);
        if (needed == 0) {
            if (b <= 0x7F) {
                out.append(QChar(char16_t(b)));
            } else if (inRange(b, 0xC2, 0xDF)) {
                needed = 1;
                codePoint = b & 0x1F;
            } else if (inRange(b, 0xE0, 0xEF)) {
                // After 0xE0 a byte below 0xA0 would spell a character under U+0800 in more bytes
                // than it needs; after 0xED one above 0x9F would give a surrogate, U+D800 to
                // U+DFFF.
                if (b == 0xE0)
                    lower = 0xA0;
                if (b == 0xED)
                    upper = 0x9F;
                needed = 2;
                codePoint = b & 0xF;
            } else if (inRange(b, 0xF0, 0xF4)) {
                // After 0xF0 a byte below 0x90 would be an overlong form of a character under
                // U+10000; after 0xF4 one above 0x8F would go past U+10FFFF.
                if (b == 0xF0)
                    lower = 0x90;
                if (b == 0xF4)
                    upper = 0x8F;
                needed = 3;
                codePoint = b & 0x7;
            } else {
                // 0x80 to 0xC1 and 0xF5 to 0xFF start no valid sequence, so each such byte gives a
                // replacement of its own.
                appendCodePoint(out, kReplacement);
            }
            continue;
        }
        if (!inRange(b, lower, upper)) {
            // The sequence ends here, and this byte starts afresh.
            needed = seen = 0;
            codePoint = 0;
            lower = 0x80;
            upper = 0xBF;
            appendCodePoint(out, kReplacement);
            // Undoes the loop's step, so the same byte is read again as a start: E2 82 41 gives
            // one U+FFFD and then "A". It cannot loop for ever, since `needed` is now 0 and the
            // next pass consumes the byte.
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        codePoint = (codePoint << 6) | (b & 0x3F);
        if (++seen == needed) {
            appendCodePoint(out, codePoint);
            needed = seen = 0;
            codePoint = 0;
        }
    }
    // The input ended inside a sequence, which gives one U+FFFD however many of its bytes were
    // there.
    if (needed != 0)
        appendCodePoint(out, kReplacement);
    return out;
}

// UTF-16 with U+FFFD for a lone surrogate and for an odd last byte; Qt's
// decoder passes lone surrogates through.
QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // Only the mark of the byte order asked for is dropped; the order itself is never changed by
    // what the bytes say.
    if (bytes.startsWith(bigEndian ? "\xFE\xFF" : "\xFF\xFE"))
        bytes = bytes.sliced(2);
    QString out;
    out.reserve(bytes.size() / 2 + 1);
    // A high surrogate is held back here until the next unit shows whether it has a partner.
    char16_t leadSurrogate = 0;
    qsizetype i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const quint8 first = byteAt(bytes, i);
        const quint8 second = byteAt(bytes, i + 1);
        const char16_t unit =
            bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
        if (leadSurrogate != 0) {
            if (QChar::isLowSurrogate(unit)) {
                out.append(QChar(leadSurrogate));
                out.append(QChar(unit));
                leadSurrogate = 0;
                continue;
            }
            // The held surrogate was alone. The present unit is still judged below, so D83D 0041
            // gives U+FFFD and then "A".
            leadSurrogate = 0;
            appendCodePoint(out, kReplacement);
        }
        if (QChar::isHighSurrogate(unit))
            leadSurrogate = unit;
        else if (QChar::isLowSurrogate(unit))
            appendCodePoint(out, kReplacement);
        else
            out.append(QChar(unit));
    }
    // One U+FFFD covers the end, even when a held surrogate and an odd byte are both left, as with
    // 3D D8 00 in little-endian order.
    if (leadSurrogate != 0 || i < bytes.size())
        appendCodePoint(out, kReplacement);
    return out;
}

// Keeps ASCII and moves the upper half into the private use area, 0x80 to U+F780 and 0xFF to
// U+F7FF, so every byte can be told from the text again.
QString decodeUserDefined(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = byteAt(bytes, i);
        to[i] = b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80);
    }
    return out;
}

// --- single-byte encodings ------------------------------------------------

using ByteTable = std::array<char16_t, 128>; // the characters of 0x80..0xFF

// One encoding by the name decode() is given, with the converter that fills its table. A null
// converter means that kIso885916 is the table.
struct SingleByte
{
    const char* encoding;
    const char* converter;
    // The bytes whose character ICU reads differently.
    std::initializer_list<std::pair<quint8, char16_t>> corrections;
};

// ICU has no converter for ISO-8859-16.
constexpr char16_t kIso885916[128] = {
#include "fetch/Iso885916.inc"
};

// singleByteTable() matches these entries to their built tables by position. ISO-8859-8-I has the
// converter of ISO-8859-8, as the two differ in text direction and not in characters.
const SingleByte kSingleByte[] = {
    // ICU's IBM866 also swaps 0x1A, 0x1C and 0x7F, which every table here
    // reads as ASCII anyway.
    {"IBM866", "ibm-866_P100-1995", {}},
    {"ISO-8859-2", "ISO-8859-2", {}},
    {"ISO-8859-3", "ISO-8859-3", {}},
    {"ISO-8859-4", "ISO-8859-4", {}},
    {"ISO-8859-5", "ISO-8859-5", {}},
    {"ISO-8859-6", "ISO-8859-6", {}},
    {"ISO-8859-7", "ISO-8859-7", {}},
    {"ISO-8859-8", "ISO-8859-8", {}},
    {"ISO-8859-8-I", "ISO-8859-8", {}},
    {"ISO-8859-10", "ISO-8859-10", {}},
    {"ISO-8859-13", "ISO-8859-13", {}},
    {"ISO-8859-14", "ISO-8859-14", {}},
    {"ISO-8859-15", "ISO-8859-15", {}},
    {"ISO-8859-16", nullptr, {}},
    {"KOI8-R", "KOI8-R", {}},
    // ICU's KOI8-U lacks the Belarusian letters of KOI8-RU at 0xAE and 0xBE.
    {"KOI8-U", "KOI8-U", {{0xAE, 0x045E}, {0xBE, 0x040E}}},
    {"macintosh", "macintosh", {}},
    // ICU maps the eight unassigned bytes to the private use area.
    {"windows-874",
     "windows-874",
     {{0xDB, 0xFFFD},
      {0xDC, 0xFFFD},
      {0xDD, 0xFFFD},
      {0xDE, 0xFFFD},
      {0xFC, 0xFFFD},
      {0xFD, 0xFFFD},
      {0xFE, 0xFFFD},
      {0xFF, 0xFFFD}}},
    {"windows-1250", "windows-1250", {}},
    {"windows-1251", "windows-1251", {}},
    {"windows-1252", "windows-1252", {}},
    {"windows-1253", "windows-1253", {{0xAA, 0xFFFD}}},
    {"windows-1254", "windows-1254", {}},
    {"windows-1255", "windows-1255", {{0xCA, 0x05BA}}},
    {"windows-1256", "windows-1256", {}},
    {"windows-1257", "windows-1257", {}},
    {"windows-1258", "windows-1258", {}},
    {"x-mac-cyrillic", "x-mac-cyrillic", {}},
};

ByteTable buildTable(const SingleByte& encoding)
{
    ByteTable table{};
    if (!encoding.converter) {
        std::copy(std::begin(kIso885916), std::end(kIso885916), table.begin());
        return table;
    }
    QStringDecoder decoder(encoding.converter, QStringConverter::Flag::Stateless);
    for (int b = 0x80; b <= 0xFF; ++b) {
        // One byte at a time with a reset after each, so that a byte without a character cannot
        // affect the next one's result.
        const QString text = decoder.decode(QByteArrayView(QByteArray(1, char(b))));
        decoder.resetState();
        // A table slot holds a single UTF-16 unit, so a result of any other length counts as
        // unmapped.
        table[size_t(b - 0x80)] = text.size() == 1 ? text.at(0).unicode() : char16_t(kReplacement);
    }
    // Applied last, to overwrite what the converter gave. Bytes must be 0x80 or above, as the
    // index is counted from there: 0xAE goes to slot 46.
    for (const auto& [byte, character] : encoding.corrections)
        table[size_t(byte - 0x80)] = character;
    return table;
}

const ByteTable* singleByteTable(QByteArrayView encoding)
{
    // All the tables are built at the first call and live until the program ends, so the pointers
    // returned stay valid. C++ runs this initialisation once even when several threads arrive
    // together.
    static const auto tables = [] {
        std::array<ByteTable, std::size(kSingleByte)> all{};
        for (size_t i = 0; i < std::size(kSingleByte); ++i)
            all[i] = buildTable(kSingleByte[i]);
        return all;
    }();
    for (size_t i = 0; i < std::size(kSingleByte); ++i) {
        if (encoding == kSingleByte[i].encoding)
            return &tables[i];
    }
    return nullptr;
}

QString decodeSingleByte(QByteArrayView bytes, const ByteTable& table)
{
    // One byte gives exactly one unit, so the size is known beforehand; the loop must fill every
    // place, since the string starts uninitialised.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = byteAt(bytes, i);
        to[i] = b < 0x80 ? char16_t(b) : table[b - 0x80];
    }
    return out;
}

} // namespace

bool WebTextDecoder::isUtf8(QByteArrayView encoding)
{
    return encoding == "UTF-8";
}

std::optional<bool> WebTextDecoder::contains(QByteArrayView bytes, QByteArrayView encoding,
                                             QStringView text)
{
    if (encoding == "GBK" || encoding == "gb18030")
        return GbkText::contains(bytes, text);
    // No value means that the question was not answered for this encoding, not that the text is
    // absent.
    return std::nullopt;
}

QString WebTextDecoder::decode(QByteArrayView bytes, QByteArrayView encoding)
{
    if (encoding == "UTF-8" || encoding.isEmpty()) {
        // The check comes first because the two readers agree only on valid input.
        if (PageDecoder::isValidUtf8(bytes)) {
            // Qt's decoder drops one byte order mark, and reads valid UTF-8
            // faster than anything else here.
            return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                .decode(bytes);
        }
        return decodeUtf8(bytes);
    }
    if (encoding == "GBK" || encoding == "gb18030")
        return GbkText::decode(bytes);
    if (const ByteTable* table = singleByteTable(encoding))
        return decodeSingleByte(bytes, *table);
    if (encoding == "UTF-16LE")
        return decodeUtf16(bytes, false);
    if (encoding == "UTF-16BE")
        return decodeUtf16(bytes, true);
    if (encoding == "Big5")
        return MultiByteText::decodeBig5(bytes);
    if (encoding == "EUC-KR")
        return MultiByteText::decodeEucKr(bytes);
    if (encoding == "Shift_JIS")
        return MultiByteText::decodeShiftJis(bytes);
    if (encoding == "EUC-JP")
        return MultiByteText::decodeEucJp(bytes);
    if (encoding == "ISO-2022-JP")
        return MultiByteText::decodeIso2022Jp(bytes);
    if (encoding == "x-user-defined")
        return decodeUserDefined(bytes);
    if (encoding == "replacement") {
        // Encodings browsers refuse to read (ISO-2022-KR, HZ, ...): the page
        // reads as one replacement character, so no text of it can be taken
        // for what the site says.
        return bytes.isEmpty() ? QString() : QString(QChar(char16_t(kReplacement)));
    }
    // A name that none of the tests knows is read as UTF-8, with U+FFFD where the bytes do not
    // fit.
    return decodeUtf8(bytes);
}
