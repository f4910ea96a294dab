#pragma once

// The browsers' readings where ICU's converters differ, shared by the
// decoders of WebTextDecoder, MultiByteText and GbkText. Private to core/fetch.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <vector>

namespace TextCorrections {

constexpr char32_t kReplacement = 0xFFFD;

// A byte sequence whose character in the browsers' tables is not the one
// ICU's converter gives for it.
struct Correction
{
    int pointer;
    char32_t first;
    char32_t second; // 0 unless the sequence stands for two characters
};

#include "fetch/WebTextDecoderTables.inc"

template <size_t N> inline bool unmapped(const quint64 (&bits)[N], int pointer)
{
    return (bits[pointer / 64] >> (pointer % 64)) & 1;
}

// Which pointers have a correction, for a look-up per character that costs
// no more than a bit test.
class Corrected
{
public:
    template <size_t N>
    Corrected(const Correction (&table)[N], int pointers) : m_bits(size_t(pointers), false)
    {
        for (const Correction& c : table) {
            if (c.pointer >= 0)
                m_bits[size_t(c.pointer)] = true;
        }
    }
    bool has(int pointer) const { return m_bits[size_t(pointer)]; }

private:
    std::vector<bool> m_bits;
};

template <size_t N>
inline const Correction* correctionFor(const Correction (&table)[N], int pointer)
{
    const auto found = std::lower_bound(
        std::begin(table), std::end(table), pointer,
        [](const Correction& entry, int wanted) { return entry.pointer < wanted; });
    return found != std::end(table) && found->pointer == pointer ? found : nullptr;
}

inline bool inRange(quint8 byte, quint8 low, quint8 high)
{
    return byte >= low && byte <= high;
}

inline void appendCodePoint(QString& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

inline quint8 byteAt(QByteArrayView bytes, qsizetype at)
{
    return quint8(bytes.at(at));
}

} // namespace TextCorrections
