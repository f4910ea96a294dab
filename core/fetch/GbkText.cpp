#include "fetch/GbkText.h"

#include "fetch/TextCorrections.h"

#include <QStringDecoder>

#include <optional>
#include <vector>

using namespace TextCorrections;

namespace {

// The character of each two-byte GBK sequence by its pointer as browsers
// read it, taken from ICU once; 0 where the browsers' is not one UTF-16 unit,
// which then comes from the corrections.
const std::vector<char16_t>& gb18030Pairs()
{
    static const std::vector<char16_t> table = [] {
        static const Corrected corrected(kGb18030Corrections, kGb18030Pointers);
        std::vector<char16_t> pairs(size_t(kGb18030Pointers), 0);
        QByteArray all;
        all.reserve(kGb18030Pointers * 2);
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail != 0x7F)
                    all.append(char(lead)).append(char(trail));
            }
        }
        QStringDecoder decoder("gb18030", QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(all);
        const bool oneEach = text.size() == kGb18030Pointers;
        for (int pointer = 0; pointer < kGb18030Pointers; ++pointer) {
            QChar c;
            if (oneEach) {
                c = text.at(pointer);
            } else {
                decoder.resetState();
                const QString one = decoder.decode(QByteArrayView(all).sliced(pointer * 2, 2));
                c = one.size() == 1 ? one.at(0) : QChar();
            }
            if (corrected.has(pointer)) {
                const Correction* fix = correctionFor(kGb18030Corrections, pointer);
                c = fix->second == 0 && fix->first <= 0xFFFF ? QChar(char16_t(fix->first))
                                                             : QChar();
            }
            pairs[size_t(pointer)] = c.isSurrogate() ? 0 : c.unicode();
        }
        return pairs;
    }();
    return table;
}

// The GBK bytes of each character that GbkText::decode() gives from one
// sequence only: a two-byte pointer, or the ASCII byte itself; -1 for a
// character some other sequence (a four-byte one, a correction, the euro
// byte, an error) can give as well, or none gives.
const std::vector<int>& gb18030Unique()
{
    static const std::vector<int> table = [] {
        constexpr int kNone = -1;
        constexpr int kMany = -2;
        std::vector<int> sources(0x10000, kNone);
        const auto add = [&sources](char32_t c, int source) {
            if (c > 0xFFFF)
                return;
            int& s = sources[size_t(c)];
            s = s == kNone ? source : kMany;
        };
        for (char16_t c = 0; c < 0x80; ++c)
            add(c, 0x10000 + c);
        add(0x20AC, kMany);
        add(kReplacement, kMany);
        const std::vector<char16_t>& pairs = gb18030Pairs();
        for (int pointer = 0; pointer < kGb18030Pointers; ++pointer) {
            if (pairs[size_t(pointer)] != 0)
                add(pairs[size_t(pointer)], pointer);
        }
        for (const Correction& fix : kGb18030Corrections) {
            if (fix.second != 0 || fix.first > 0xFFFF) {
                add(fix.first, kMany);
                add(fix.second, kMany);
            }
        }
        // The four-byte sequences of the basic plane, as ICU reads them.
        QByteArray four;
        four.reserve(39420 * 4);
        for (int pointer = 0; pointer <= 39419; ++pointer) {
            four.append(char(0x81 + pointer / 12600))
                .append(char(0x30 + pointer / 1260 % 10))
                .append(char(0x81 + pointer / 10 % 126))
                .append(char(0x30 + pointer % 10));
        }
        const QString text = QStringDecoder("gb18030", QStringConverter::Flag::Stateless)
                                 .decode(QByteArray("a") + four);
        for (const QChar c : text.sliced(1))
            add(c.unicode(), kMany);
        std::vector<int> unique(0x10000, -1);
        for (size_t c = 0; c < unique.size(); ++c)
            unique[c] = sources[c] >= 0 ? sources[c] : -1;
        return unique;
    }();
    return table;
}

// Whether GbkText::decode() starts a character at `at`. A byte below 0x30, or
// from 0x3A to 0x3F, is never read as part of a longer sequence, so the
// reading is taken up at the nearest one before; nothing when that is too far.
std::optional<bool> startsGb18030Character(QByteArrayView bytes, qsizetype at)
{
    constexpr qsizetype kFarthest = 4096;
    const auto* from = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = at;
    while (i > 0) {
        const quint8 b = from[i - 1];
        if (b < 0x30 || inRange(b, 0x3A, 0x3F))
            break;
        if (at - i > kFarthest)
            return std::nullopt;
        --i;
    }
    while (i < at) {
        const quint8 b = from[i];
        if (b <= 0x80 || b == 0xFF) {
            ++i;
        } else if (i + 1 >= n) {
            i = n;
        } else if (const quint8 b2 = from[i + 1]; inRange(b2, 0x30, 0x39)) {
            if (i + 2 >= n || (inRange(from[i + 2], 0x81, 0xFE) && i + 3 >= n))
                i = n;
            else if (!inRange(from[i + 2], 0x81, 0xFE) || !inRange(from[i + 3], 0x30, 0x39))
                ++i;
            else
                i += 4;
        } else if (!inRange(b2, 0x40, 0x7E) && !inRange(b2, 0x80, 0xFE)) {
            i += b2 < 0x80 ? 1 : 2;
        } else {
            i += 2;
        }
    }
    return i == at;
}

} // namespace

QString GbkText::decode(QByteArrayView bytes)
{
    const std::vector<char16_t>& pairs = gb18030Pairs();
    const qsizetype n = bytes.size();
    // No sequence gives more UTF-16 units than it has bytes.
    QString out(n, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* to = begin;
    const auto* from = reinterpret_cast<const quint8*>(bytes.data());
    std::optional<QStringDecoder> icu;
    const auto put = [&to](char32_t c) {
        if (c > 0xFFFF) {
            *to++ = QChar::highSurrogate(c);
            *to++ = QChar::lowSurrogate(c);
        } else {
            *to++ = char16_t(c);
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const quint8 b = from[i];
        if (b < 0x80) {
            *to++ = b;
            ++i;
            continue;
        }
        if (b == 0x80) {
            // ICU leaves out the euro sign that Windows' code page 936 has here.
            *to++ = 0x20AC;
            ++i;
            continue;
        }
        if (b == 0xFF || i + 1 >= n) {
            // A byte that starts nothing, or a sequence cut short by the end.
            *to++ = char16_t(kReplacement);
            i = b == 0xFF ? i + 1 : n;
            continue;
        }
        const quint8 b2 = from[i + 1];
        if (inRange(b2, 0x30, 0x39)) {
            if (i + 2 >= n || (inRange(from[i + 2], 0x81, 0xFE) && i + 3 >= n)) {
                *to++ = char16_t(kReplacement);
                i = n;
                continue;
            }
            const quint8 b3 = from[i + 2];
            const quint8 b4 = i + 3 < n ? from[i + 3] : 0;
            if (!inRange(b3, 0x81, 0xFE) || !inRange(b4, 0x30, 0x39)) {
                // The lead alone is an error; what follows is read again.
                *to++ = char16_t(kReplacement);
                ++i;
                continue;
            }
            const qint64 pointer =
                ((qint64(b - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
            const bool mapped = pointer <= 39419 || (pointer >= 189000 && pointer <= 1237575);
            if (!mapped) {
                *to++ = char16_t(kReplacement);
            } else {
                if (!icu)
                    icu.emplace("gb18030", QStringConverter::Flag::Stateless);
                // After an ASCII letter, so that a byte order mark past the
                // start is read as the character it is there.
                char sequence[5] = {'a', char(b), char(b2), char(b3), char(b4)};
                const QByteArrayView view =
                    i == 0 ? QByteArrayView(sequence + 1, 4) : QByteArrayView(sequence, 5);
                const QString text = icu->decode(view);
                icu->resetState();
                for (qsizetype k = i == 0 ? 0 : 1; k < text.size() && to - begin < i + 4; ++k)
                    *to++ = text.at(k).unicode();
            }
            i += 4;
            continue;
        }
        if (!inRange(b2, 0x40, 0x7E) && !inRange(b2, 0x80, 0xFE)) {
            // The lead alone is an error, and an ASCII byte after it is read again.
            *to++ = char16_t(kReplacement);
            i += b2 < 0x80 ? 1 : 2;
            continue;
        }
        const int pointer = (b - 0x81) * 190 + (b2 - (b2 < 0x7F ? 0x40 : 0x41));
        if (const char16_t c = pairs[size_t(pointer)]) {
            *to++ = c;
        } else {
            const Correction* fix = correctionFor(kGb18030Corrections, pointer);
            put(fix ? fix->first : kReplacement);
            if (fix && fix->second != 0)
                put(fix->second);
        }
        i += 2;
    }
    out.truncate(to - begin);
    return out;
}

// GBK and gb18030 (the standard reads both alike).
std::optional<bool> GbkText::contains(QByteArrayView bytes, QStringView text)
{
    const std::vector<int>& unique = gb18030Unique();
    QByteArray needle;
    needle.reserve(text.size() * 2);
    for (const QChar c : text) {
        const int source = unique[c.unicode()];
        if (source < 0)
            return std::nullopt;
        if (source >= 0x10000) {
            needle.append(char(source - 0x10000));
        } else {
            const int lead = source / 190;
            const int trail = source % 190;
            needle.append(char(0x81 + lead))
                .append(char(trail < 0x3F ? 0x40 + trail : 0x41 + trail));
        }
    }
    if (needle.isEmpty())
        return std::nullopt;
    for (qsizetype at = 0; (at = bytes.indexOf(needle, at)) >= 0; ++at) {
        const std::optional<bool> starts = startsGb18030Character(bytes, at);
        if (!starts)
            return std::nullopt;
        if (*starts)
            return true;
    }
    return false;
}
