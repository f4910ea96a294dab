#pragma once

#include <QByteArray>
#include <QString>

// Turns a page's bytes into text as a browser reads them: in the encoding of
// its byte order mark, else of the charset of the Content-Type header, else
// of the one declared in the page's first kilobyte (EncodingSniffer), else in
// UTF-8 when the bytes are valid UTF-8, else in gb18030. The same bytes and
// header always give the same text.
class PageDecoder
{
public:
    // The encoding the rules above choose for a page.
    struct Choice
    {
        QByteArray encoding;    // a name EncodingLabels gives
        bool utf8 = false;      // read by Qt's own UTF-8 decoder
        bool validUtf8 = false; // the bytes were found valid UTF-8 on the way
    };

    static QString decode(const QByteArray& body, const QByteArray& contentType);
    static Choice choose(const QByteArray& body, const QByteArray& contentType);
    // The text of `body` read in an encoding that choose() gave.
    static QString decodeAs(const QByteArray& body, const QByteArray& encoding);
    // Exactly the bytes that Qt's UTF-8 decoder reads without an error.
    static bool isValidUtf8(QByteArrayView bytes);
    // The charset label in a Content-Type value, lower-case, or empty.
    static QByteArray charsetFromContentType(const QByteArray& contentType);
    // The label of the encoding declared in the first kilobyte of an HTML
    // page, lower-case, or empty when none declares a known encoding.
    static QByteArray charsetFromMeta(const QByteArray& body);
};
