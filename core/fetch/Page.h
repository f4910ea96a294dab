#pragma once

#include "fetch/KeywordPlace.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A fetched page: the bytes of its body and the encoding that PageDecoder
// chooses for them, with the text decoded only once something needs it. The
// keyword search and the comparison with another page answer from the bytes
// wherever that gives the very answer the text would give: a valid UTF-8 page
// is then never decoded at all, and stays as small as it came.
class Page
{
public:
    Page() = default;
    // A page known as text only, such as a baseline page set by hand; implicit,
    // since to everyone who reads it a page is its text.
    Page(QString text);
    static Page fromText(QString text);
    static Page fromBody(QByteArray body, const QByteArray& contentType);

    QString text() const;
    bool isTextEmpty() const;
    // text().contains(keyword): case-sensitive, UTF-16 code unit by code unit.
    bool containsText(const QString& keyword) const;
    // Where the keyword is: in the text as it came (containsText), or else in
    // the text a browser shows of it, where an operator copied it from
    // (entities decoded, markup gone, white space as one space). Only a
    // keyword missing from the source costs the parse of the page.
    KeywordPlace findKeyword(const QString& keyword) const;
    // A copy that shares nothing it may still learn with this page: another
    // thread may decode and read it while this one goes on with the page.
    Page detached() const;
    // text() == other.text(). Compare the page held longer with the newer
    // one, as in baseline.sameText(page): where both hold the same bytes, the
    // newer page's copy of them is let go.
    bool sameText(const Page& other) const;
    // The bodies of two fetched pages are the same bytes, whatever encoding
    // each is read in; a page known only as text compares as text. The
    // newer page goes second, as for sameText.
    bool sameBytes(const Page& other) const;
    // The body of a fetched page as it came; empty for a page given as text.
    QByteArray bytes() const;
    qsizetype byteSize() const;
    // The encoding the body is read in; empty for a page given as text.
    QByteArray encoding() const;

    friend bool operator==(const Page& page, const QString& text) { return page.text() == text; }
    // Lets QCOMPARE print a page as its text.
    friend char* toString(const Page& page);

private:
    struct Data;

    // Makes this page share `other`'s data, passing on what is known of it,
    // with this page's copy of the bytes.
    void shareWith(const Page& other) const;

    // True when the body is valid UTF-8 read by Qt's UTF-8 decoder: its text
    // is then the body's characters one for one, after a leading byte order mark.
    bool readsAsUtf8() const;
    // Where the text begins in the body of a page that readsAsUtf8().
    qsizetype textStart() const;

    // Shared between copies, and taken over from a page found to hold the
    // same bytes, so that what one learns about them (validity, text) serves
    // all; what it holds never changes what the page reads as.
    mutable std::shared_ptr<Data> m_d;
};
