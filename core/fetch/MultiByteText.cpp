#include "fetch/MultiByteText.h"

#include "fetch/TextCorrections.h"

#include <QList>
#include <QStringDecoder>

#include <utility>
#include <vector>

using namespace TextCorrections;

namespace {

// Hands the runs of well-formed sequences that ICU reads as browsers do to
// its converter in one piece each, and puts in the characters and U+FFFD
// that the browsers' rules give everywhere else.
class Runs
{
public:
    Runs(QByteArrayView bytes, const char* converter)
        : m_bytes(bytes), m_converter(converter, QStringConverter::Flag::Stateless)
    {
    }

    // The bytes from `at` to `next` stand for `first` (and `second`).
    void put(qsizetype at, qsizetype next, char32_t first, char32_t second = 0)
    {
        flushTo(at);
        appendCodePoint(m_out, first);
        if (second != 0)
            appendCodePoint(m_out, second);
        m_runStart = next;
    }
    void error(qsizetype at, qsizetype next) { put(at, next, kReplacement); }

    QString finish()
    {
        flushTo(m_bytes.size());
        return std::move(m_out);
    }

private:
    void flushTo(qsizetype at)
    {
        if (at > m_runStart) {
            // A page without a single correction is one run: ICU's text is
            // then taken as it is, without a copy (touching fresh memory for a
            // copy of a large page costs more than decoding it).
            QString text = m_converter.decode(m_bytes.sliced(m_runStart, at - m_runStart));
            if (m_out.isEmpty())
                m_out = std::move(text);
            else
                m_out += text;
            m_converter.resetState();
        }
    }

    QByteArrayView m_bytes;
    QStringDecoder m_converter;
    QString m_out;
    qsizetype m_runStart = 0;
};

// A sequence cut short by the end of the page: one error, and nothing after it.
qsizetype cutShort(Runs& runs, qsizetype at, qsizetype end)
{
    runs.error(at, end);
    return end;
}

// A byte that starts no sequence: an error of its own.
qsizetype errorByte(Runs& runs, qsizetype at)
{
    runs.error(at, at + 1);
    return at + 1;
}

// A lead byte followed by a byte that cannot be its trail: the lead alone is
// an error, and an ASCII byte after it is read again on its own.
qsizetype badTrail(Runs& runs, qsizetype at, quint8 trail)
{
    const qsizetype next = trail < 0x80 ? at + 1 : at + 2;
    runs.error(at, next);
    return next;
}

// A pair that browsers read as a character: ICU reads it in its run, unless
// the browsers' character is another.
template <size_t N>
qsizetype wellFormedPair(Runs& runs, qsizetype at, const Correction (&corrections)[N],
                         const Corrected& corrected, int pointer)
{
    if (corrected.has(pointer)) {
        const Correction* c = correctionFor(corrections, pointer);
        runs.put(at, at + 2, c->first, c->second);
    }
    return at + 2;
}

// Big5 and EUC-KR: a lead byte from 0x81 to 0xFE and one trail byte, read
// as the browsers' index says. `pointerOf` gives the index pointer of a lead
// and a trail, or -1 when the trail cannot follow a lead.
template <size_t C, size_t U, typename PointerOf>
QString decodeDoubleByte(QByteArrayView bytes, const char* converter,
                         const Correction (&corrections)[C], const Corrected& corrected,
                         const quint64 (&unmappedBits)[U], PointerOf pointerOf)
{
    Runs runs(bytes, converter);
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 b = byteAt(bytes, i);
        if (b < 0x80) {
            ++i;
        } else if (b == 0x80 || b == 0xFF) {
            i = errorByte(runs, i);
        } else if (i + 1 >= n) {
            i = cutShort(runs, i, n);
        } else {
            const quint8 b2 = byteAt(bytes, i + 1);
            const int pointer = pointerOf(b, b2);
            if (pointer < 0 || unmapped(unmappedBits, pointer))
                i = badTrail(runs, i, b2);
            else
                i = wellFormedPair(runs, i, corrections, corrected, pointer);
        }
    }
    return runs.finish();
}

} // namespace

// Big5 as browsers have it: with the Hong Kong supplement.
QString MultiByteText::decodeBig5(QByteArrayView bytes)
{
    static const Corrected corrected(kBig5Corrections, kBig5Pointers);
    return decodeDoubleByte(bytes, "ibm-1375_P100-2008", kBig5Corrections, corrected, kBig5Unmapped,
                            [](quint8 lead, quint8 trail) {
                                if (!inRange(trail, 0x40, 0x7E) && !inRange(trail, 0xA1, 0xFE))
                                    return -1;
                                return (lead - 0x81) * 157 + (trail - (trail < 0x7F ? 0x40 : 0x62));
                            });
}

// EUC-KR as browsers have it: Windows' code page 949 with all of Hangul.
QString MultiByteText::decodeEucKr(QByteArrayView bytes)
{
    static const Corrected corrected(kEucKrCorrections, kEucKrPointers);
    return decodeDoubleByte(bytes, "windows-949-2000", kEucKrCorrections, corrected, kEucKrUnmapped,
                            [](quint8 lead, quint8 trail) {
                                if (!inRange(trail, 0x41, 0xFE))
                                    return -1;
                                return (lead - 0x81) * 190 + (trail - 0x41);
                            });
}

QString MultiByteText::decodeShiftJis(QByteArrayView bytes)
{
    static const Corrected corrected(kShiftJisCorrections, kShiftJisPointers);
    Runs runs(bytes, "windows-31j");
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 b = byteAt(bytes, i);
        if (b == 0x1A || b == 0x1C || b == 0x7F || b == 0x80) {
            // ICU's converter swaps three control codes and reads 0x80 as one.
            runs.put(i, i + 1, b);
            ++i;
        } else if (b < 0x80 || inRange(b, 0xA1, 0xDF)) {
            ++i;
        } else if (inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC)) {
            if (i + 1 >= n) {
                i = cutShort(runs, i, n);
                continue;
            }
            const quint8 b2 = byteAt(bytes, i + 1);
            if (!inRange(b2, 0x40, 0x7E) && !inRange(b2, 0x80, 0xFC)) {
                i = badTrail(runs, i, b2);
                continue;
            }
            const int pointer =
                (b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + b2 - (b2 < 0x7F ? 0x40 : 0x41);
            if (pointer >= 8836 && pointer <= 10715) {
                // The user-defined area, read into the private use area.
                runs.put(i, i + 2, char32_t(0xE000 + pointer - 8836));
                i += 2;
            } else if (unmapped(kShiftJisUnmapped, pointer)) {
                i = badTrail(runs, i, b2);
            } else {
                i = wellFormedPair(runs, i, kShiftJisCorrections, corrected, pointer);
            }
        } else {
            i = errorByte(runs, i);
        }
    }
    return runs.finish();
}

QString MultiByteText::decodeEucJp(QByteArrayView bytes)
{
    Runs runs(bytes, "EUC-JP");
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 b = byteAt(bytes, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b != 0x8E && b != 0x8F && !inRange(b, 0xA1, 0xFE)) {
            i = errorByte(runs, i);
            continue;
        }
        if (i + 1 >= n) {
            i = cutShort(runs, i, n);
            continue;
        }
        const quint8 b2 = byteAt(bytes, i + 1);
        if (b == 0x8E) {
            if (inRange(b2, 0xA1, 0xDF))
                i += 2;
            else
                i = badTrail(runs, i, b2);
        } else if (b == 0x8F) {
            if (!inRange(b2, 0xA1, 0xFE)) {
                i = badTrail(runs, i, b2);
                continue;
            }
            if (i + 2 >= n) {
                i = cutShort(runs, i, n);
                continue;
            }
            const quint8 b3 = byteAt(bytes, i + 2);
            if (!inRange(b3, 0xA1, 0xFE)) {
                const qsizetype next = b3 < 0x80 ? i + 2 : i + 3;
                runs.error(i, next);
                i = next;
                continue;
            }
            const int pointer = (b2 - 0xA1) * 94 + b3 - 0xA1;
            if (unmapped(kEucJp0212Unmapped, pointer))
                runs.error(i, i + 3);
            else if (const Correction* c = correctionFor(kEucJp0212Corrections, pointer))
                runs.put(i, i + 3, c->first, c->second);
            i += 3;
        } else if (inRange(b2, 0xA1, 0xFE)) {
            const int pointer = (b - 0xA1) * 94 + b2 - 0xA1;
            if (unmapped(kEucJp0208Unmapped, pointer))
                runs.error(i, i + 2);
            else if (const Correction* c = correctionFor(kEucJp0208Corrections, pointer))
                runs.put(i, i + 2, c->first, c->second);
            i += 2;
        } else {
            i = badTrail(runs, i, b2);
        }
    }
    return runs.finish();
}

namespace {

// JIS X 0208 as browsers have it, from ICU's EUC-JP converter (which
// agrees with them on every character of it); 0 where there is none.
const std::vector<char32_t>& jis0208()
{
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> out(94 * 94, 0);
        QStringDecoder decoder("EUC-JP", QStringConverter::Flag::Stateless);
        for (int pointer = 0; pointer < 94 * 94; ++pointer) {
            if (unmapped(kEucJp0208Unmapped, pointer))
                continue;
            const char pair[2] = {char(0xA1 + pointer / 94), char(0xA1 + pointer % 94)};
            const QList<uint> text = QString(decoder.decode(QByteArrayView(pair, 2))).toUcs4();
            decoder.resetState();
            if (text.size() == 1)
                out[size_t(pointer)] = text.first();
        }
        return out;
    }();
    return table;
}

} // namespace

// ISO-2022-JP, state by state as browsers read it. ICU's converter reads the
// same characters, but drops a pair cut off at the end and goes back to
// ASCII at a line break, where browsers see an error.
QString MultiByteText::decodeIso2022Jp(QByteArrayView bytes)
{
    enum class State
    {
        Ascii,
        Roman,
        Katakana,
        LeadByte,
        TrailByte,
        EscapeStart,
        Escape
    };
    State state = State::Ascii;
    State outputState = State::Ascii;
    quint8 lead = 0;
    bool outputFlag = false;
    QString out;
    out.reserve(bytes.size());
    const auto error = [&] { appendCodePoint(out, kReplacement); };
    // The states that read one byte at a time: an escape starts, a byte the
    // state takes is read by `take`, any other is an error.
    const auto readByte = [&](quint8 byte, bool taken, const auto& take) {
        if (byte == 0x1B) {
            state = State::EscapeStart;
            return;
        }
        outputFlag = false;
        if (taken)
            take();
        else
            error();
    };
    const qsizetype n = bytes.size();
    // One past the end stands for the end of the bytes.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool end = i == n;
        const quint8 b = end ? 0 : byteAt(bytes, i);
        switch (state) {
        case State::Ascii:
        case State::Roman:
            if (end)
                return out;
            readByte(b, b <= 0x7F && b != 0x0E && b != 0x0F, [&] {
                if (state == State::Roman && b == 0x5C)
                    appendCodePoint(out, 0x00A5);
                else if (state == State::Roman && b == 0x7E)
                    appendCodePoint(out, 0x203E);
                else
                    appendCodePoint(out, b);
            });
            break;
        case State::Katakana:
            if (end)
                return out;
            readByte(b, inRange(b, 0x21, 0x5F), [&] { appendCodePoint(out, 0xFF61 - 0x21 + b); });
            break;
        case State::LeadByte:
            if (end)
                return out;
            readByte(b, inRange(b, 0x21, 0x7E), [&] {
                lead = b;
                state = State::TrailByte;
            });
            break;
        case State::TrailByte:
            if (b == 0x1B && !end) {
                state = State::EscapeStart;
                error();
            } else if (!end && inRange(b, 0x21, 0x7E)) {
                state = State::LeadByte;
                const char32_t c = jis0208()[size_t((lead - 0x21) * 94 + b - 0x21)];
                if (c == 0)
                    error();
                else
                    appendCodePoint(out, c);
            } else {
                state = State::LeadByte;
                error();
                if (end)
                    --i; // the end is read again, in the lead byte state
            }
            break;
        case State::EscapeStart:
            if (!end && (b == 0x24 || b == 0x28)) {
                lead = b;
                state = State::Escape;
            } else {
                outputFlag = false;
                state = outputState;
                error();
                --i; // this byte (or the end) is read again
            }
            break;
        case State::Escape: {
            const quint8 escapeLead = std::exchange(lead, quint8(0));
            std::optional<State> next;
            if (!end && escapeLead == 0x28 && b == 0x42)
                next = State::Ascii;
            else if (!end && escapeLead == 0x28 && b == 0x4A)
                next = State::Roman;
            else if (!end && escapeLead == 0x28 && b == 0x49)
                next = State::Katakana;
            else if (!end && escapeLead == 0x24 && (b == 0x40 || b == 0x42))
                next = State::LeadByte;
            if (next) {
                state = outputState = *next;
                // Two escapes with nothing between them are an error.
                if (std::exchange(outputFlag, true))
                    error();
            } else {
                outputFlag = false;
                state = outputState;
                error();
                i -= 2; // the escape's second byte and this one are read again
            }
            break;
        }
        }
    }
    return out;
}
