/*
 * Decides whether bytes are better read as UTF-8 than as GB18030. Each reading is reduced to two
 * counts, characters beyond ASCII and those of them outside GB2312, and the reading with the
 * smaller share outside wins. The check of a whole file applies the same decision line by line and
 * stops at the first line that passes.
 */
#include "sites/Utf8Values.h"

#include <QStringEncoder>

namespace {
bool inGb2312(uchar lead, uchar trail)
{
    return ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) && trail >= 0xA1 &&
           trail <= 0xFE;
}

struct Reading
{
    bool valid = true;
    int characters = 0; // beyond ASCII
    int outside = 0;    // of those, not in GB2312
};

Reading asGb18030(QByteArrayView bytes)
{
    Reading r;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = uchar(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        ++r.characters;
        if (c == 0x80) { // the euro sign, as code page 936 has it
            ++r.outside;
            ++i;
            continue;
        }
        // A lead byte with nothing after it voids the whole reading, not just this character.
        if (c == 0xFF || i + 1 >= n)
            return {false, 0, 0};
        const uchar d = uchar(bytes[i + 1]);
        if (d >= 0x30 && d <= 0x39) { // four bytes: far from common text
            if (i + 3 >= n)
                return {false, 0, 0};
            ++r.outside;
            i += 4;
            continue;
        }
        if (d < 0x40 || d == 0x7F || d == 0xFF)
            return {false, 0, 0};
        if (!inGb2312(c, d))
            ++r.outside;
        i += 2;
    }
    return r;
}

Reading asUtf8(const QString& text)
{
    Reading r;
    QStringEncoder gb("GB18030");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80)
            continue;
        ++r.characters;
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = gb.encode(QStringView(text).sliced(i, length));
        // The loop's own increment covers the first unit, so only a surrogate pair adds one here.
        i += length - 1;
        if (bytes.size() != 2 || !inGb2312(uchar(bytes[0]), uchar(bytes[1])))
            ++r.outside;
    }
    return r;
}
} // namespace

bool Utf8Values::readsAsUtf8(QByteArrayView value)
{
    if (!value.isValidUtf8())
        return false;
    const Reading gb = asGb18030(value);
    if (gb.valid && gb.characters == 0)
        return false; // ASCII
    const Reading utf8 = asUtf8(QString::fromUtf8(value));
    // Past this point both character counts are above zero. "中文" in UTF-8 is E4B8 ADE6 9687 as
    // GB18030: 2 of 3 outside, against 0 of 2, so 0 * 3 < 2 * 2 holds. A tie fails.
    if (!gb.valid)
        return true;
    // The share outside GB2312, compared without division.
    return qint64(utf8.outside) * gb.characters < qint64(gb.outside) * utf8.characters;
}

bool Utf8Values::mayHoldAny(QByteArrayView file)
{
    qsizetype start = 0;
    const qsizetype n = file.size();
    while (start < n) {
        qsizetype end = start;
        bool wide = false;
        while (end < n && file[end] != '\n' && file[end] != '\r') {
            wide = wide || uchar(file[end]) >= 0x80;
            ++end;
        }
        // ASCII counts for neither reading, so a line of one quoted value
        // is judged as its value is.
        if (wide && readsAsUtf8(file.sliced(start, end - start)))
            return true;
        // Neither encoding uses 0A or 0D inside a multibyte character, so no character is split;
        // CRLF just yields an empty line.
        start = end + 1;
    }
    return false;
}
