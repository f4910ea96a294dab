#pragma once

#include <QByteArray>
#include <QString>

// Turns a page's bytes into text: by the charset of the Content-Type header,
// else one declared in the page's first bytes (<meta charset> or http-equiv),
// else UTF-8 when the bytes are valid UTF-8, else GB18030. The same bytes and
// header always give the same text.
class PageDecoder
{
public:
    // The encoding the rules above choose for a page.
    struct Choice
    {
        QByteArray encoding;    // a name QStringDecoder takes
        bool utf8 = false;      // read by Qt's own UTF-8 decoder
        bool validUtf8 = false; // the bytes were found valid UTF-8 on the way
    };

    static QString decode(const QByteArray& body, const QByteArray& contentType);
    static Choice choose(const QByteArray& body, const QByteArray& contentType);
    // The text of `body` read in an encoding that choose() gave.
    static QString decodeAs(const QByteArray& body, const QByteArray& encoding);
    // Exactly the bytes that Qt's UTF-8 decoder reads without an error.
    static bool isValidUtf8(QByteArrayView bytes);
    // The charset named in a Content-Type value, lower-case, or empty.
    static QByteArray charsetFromContentType(const QByteArray& contentType);
    // The charset declared in the first bytes of an HTML page, or empty.
    static QByteArray charsetFromMeta(const QByteArray& body);
};
