#pragma once

#include <QByteArray>
#include <QString>

// The text of a list of sites that a spreadsheet saved, in whichever
// encoding it chose, found without asking: a byte order mark first (UTF-8,
// UTF-16 as "Unicode 文本" is saved), then UTF-8 when every byte reads as
// UTF-8, else GB18030, which also reads GBK and GB2312.
class SiteListText
{
public:
    enum class Encoding
    {
        Utf8,
        Utf16LE,
        Utf16BE,
        Gb18030
    };

    struct Decoded
    {
        QString text;
        Encoding encoding = Encoding::Utf8;
        bool hadBom = false;
    };

    static Decoded decode(const QByteArray& bytes);
    // UTF-8 with its byte order mark: what a spreadsheet opens as UTF-8.
    static QByteArray encodeForSpreadsheet(const QString& text);
};
