#pragma once

#include <QByteArrayView>
#include <QString>

// The East Asian multi-byte encodings other than GBK, read as browsers read
// them: ICU's converter reads each run of well-formed sequences, and the
// browsers' characters and U+FFFD go in wherever their rules differ from it.
// WebTextDecoder chooses among them; private to core/fetch.
class MultiByteText
{
public:
    // Big5 with the Hong Kong supplement.
    static QString decodeBig5(QByteArrayView bytes);
    // Windows' code page 949 with all of Hangul.
    static QString decodeEucKr(QByteArrayView bytes);
    static QString decodeShiftJis(QByteArrayView bytes);
    static QString decodeEucJp(QByteArrayView bytes);
    static QString decodeIso2022Jp(QByteArrayView bytes);
};
