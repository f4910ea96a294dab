#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads bytes in one of the encodings EncodingLabels names, with the very
// characters browsers read: ICU's converters do the bulk of the work, and
// where a converter's table or its handling of malformed bytes differs from
// the browsers', the browsers' reading is put in its place.
class WebTextDecoder
{
public:
    // The text of `bytes` in `encoding` (a name EncodingLabels gives). A byte
    // order mark of that very encoding at the start is not part of the text.
    // An unknown encoding reads as UTF-8.
    static QString decode(QByteArrayView bytes, QByteArrayView encoding);
    // The encodings that decode() reads with Qt's own UTF-8 decoder when the
    // bytes are valid UTF-8, i.e. UTF-8 itself.
    static bool isUtf8(QByteArrayView encoding);
    // Whether decode(bytes, encoding) contains `text`, told from the bytes
    // without reading them all when the encoding allows it (GBK and
    // gb18030, for texts whose every character has one byte sequence);
    // nothing when only the decoded text can tell.
    static std::optional<bool> contains(QByteArrayView bytes, QByteArrayView encoding,
                                        QStringView text);
};
