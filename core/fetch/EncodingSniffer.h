#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Finds the encoding of a page's bytes the way browsers find it: a byte order
// mark first, then the charset of the Content-Type header, then a <meta> (or
// an XML declaration) in the first 1024 bytes, read with the very rules of a
// browser's prescan. A page that declares nothing is UTF-8 when its bytes are
// valid UTF-8, and otherwise gb18030: the sites watched here that declare no
// encoding are nearly all Chinese.
class EncodingSniffer
{
public:
    // Where the encoding came from.
    enum class Source
    {
        ByteOrderMark,
        ContentType,
        Meta,
        Utf8Validity,
        Fallback
    };

    // The encoding chosen for a page, and where it came from.
    struct Sniffed
    {
        QByteArray encoding; // a name EncodingLabels gives
        Source source = Source::Fallback;
        bool validUtf8 = false; // the bytes were found valid UTF-8 on the way
    };

    // A declaration found in a page or a header: the label as written
    // (without blanks, in lower case) and the encoding it stands for.
    struct Declaration
    {
        QByteArray label;
        QByteArray encoding;
    };

    static constexpr qsizetype kPrescanBytes = 1024;

    static Sniffed sniff(QByteArrayView body, QByteArrayView contentType);

    // UTF-8, UTF-16LE or UTF-16BE by the page's first bytes, or empty.
    static QByteArray encodingFromByteOrderMark(QByteArrayView body);
    // The charset parameter of a Content-Type value, quoted or not. The
    // encoding is empty when the label names none.
    static Declaration fromContentType(QByteArrayView contentType);
    // The prescan of a page's first bytes (the caller passes as many as it
    // wants scanned): the first <meta> that declares a known encoding, else
    // an XML declaration at the very start. A <meta> not closed within the
    // bytes counts for nothing.
    static Declaration prescan(QByteArrayView head);
    // The encoding in a <meta http-equiv="Content-Type"> content value such
    // as "text/html; charset=gbk", or empty.
    static Declaration fromMetaContent(QByteArrayView content);
};
