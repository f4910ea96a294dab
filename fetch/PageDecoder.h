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
    static QString decode(const QByteArray& body, const QByteArray& contentType);
    // The charset named in a Content-Type value, lower-case, or empty.
    static QByteArray charsetFromContentType(const QByteArray& contentType);
    // The charset declared in the first bytes of an HTML page, or empty.
    static QByteArray charsetFromMeta(const QByteArray& body);
};
