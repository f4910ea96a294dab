#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// GBK and gb18030 as browsers read them (the Encoding Standard reads both
// alike): a page is decoded in one pass over its bytes, and a text can be
// looked for in the bytes themselves, so that a check whose keyword is found
// never decodes the page at all.
class GbkText
{
public:
    static QString decode(QByteArrayView bytes);
    // Whether decode(bytes) contains `text`, found in the bytes at the start
    // of a character; nothing when a character of `text` can come from more
    // than one byte sequence (the euro sign, U+FFFD, a four-byte one) or the
    // bytes give no place near enough to start reading from.
    static std::optional<bool> contains(QByteArrayView bytes, QStringView text);
};
