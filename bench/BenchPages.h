#pragma once

#include <QByteArray>
#include <QString>

// Web pages for the figures: UTF-8 HTML, mostly ASCII markup with Chinese
// text as on the sites the program watches, with the keyword near the end so
// that the search has to read almost all of the page.
class BenchPages
{
public:
    static QString keyword();
    static QByteArray contentType();
    // A page of exactly `bytes` bytes; pages of different `seed` differ throughout.
    static QByteArray make(qint64 bytes, int seed = 0);
    // The same page in GBK and saying so, of exactly `bytes` bytes; its
    // keyword's Chinese is in GBK too.
    static QByteArray makeGbk(qint64 bytes, int seed = 0);
};
