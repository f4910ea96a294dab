#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The encodings a web page may be in, by the names and labels browsers give
// them. Every other label (utf-7, utf-32, cesu-8, an EBCDIC code page, a typo)
// names no encoding at all, so that a page never reads in a code page no
// browser would read it in.
class EncodingLabels
{
public:
    // The encoding `label` stands for: leading and trailing ASCII blanks
    // ignored, ASCII letters in any case. Empty when it stands for none.
    static QByteArray encodingFor(QByteArrayView label);
    // True for UTF-16LE and UTF-16BE.
    static bool isUtf16(QByteArrayView encoding);
};
