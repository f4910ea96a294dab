#pragma once

#include <QByteArrayView>
#include <QString>

// Which values of a GB18030 site file were typed in UTF-8: a line a Linux
// editor appended reads as mojibake ("鍘夸氦閫氳繍杈撳眬") when taken as
// GB18030. Short GB18030 text is often valid UTF-8 as well ("站" is D5 BE,
// U+057E), so validity alone does not decide: each reading is judged by how
// much of it lies outside GB2312, the characters that make up nearly all
// Chinese text (its symbol rows A1-A9 and its two levels of hanzi, B0-F7,
// each with a second byte of A1 or above). UTF-8 read as GB18030 falls
// outside it at most pairs, since its continuation bytes run from 80; text
// typed in GB18030 and read as UTF-8 becomes Armenian, Hebrew or Hangul.
// A value that reads as well both ways stays GB18030, the file's own encoding.
class Utf8Values
{
public:
    // Whether `value` (bytes of one value, as in the file) is UTF-8 text:
    // valid UTF-8 with a character beyond ASCII, and more plausible so than
    // as GB18030.
    static bool readsAsUtf8(QByteArrayView value);
    // Whether a line of `file` reads as UTF-8 by the same rule: only then are
    // its values read one by one (a list of thousands whose names are valid
    // UTF-8 by chance, as "学校" is, keeps its reading in one pass).
    static bool mayHoldAny(QByteArrayView file);
};
