#pragma once

#include <QByteArray>
#include <QString>

struct GumboInternalNode;
struct GumboInternalOutput;

// A page's UTF-8 text parsed by the HTML5 parser, once, for everyone who
// reads elements of it: the suspicious-change finder and the page parts of
// the ignore rules. A parsed tree is many times the size of its page, so it
// is kept only while it is read, and a large page is parsed a slice at a
// time (HtmlSlices): then the tree is of one slice, led by the start tags of
// the elements still open where the slice before it ended ("opened again"),
// and its source positions are turned into the page's by pageOffset().
class HtmlTree
{
public:
    explicit HtmlTree(const QByteArray& utf8);
    // A slice: `input` is the start tags opened again (`reopened` bytes)
    // followed by the page's bytes from `pageStart`; `pageSize` is the whole
    // page's.
    HtmlTree(const QByteArray& input, qsizetype reopened, qsizetype pageStart, qsizetype pageSize);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    const GumboInternalNode* document() const;
    const GumboInternalNode* root() const;

    // The parser's lower-case name of a tag it knows (GumboTag), made once
    // for all pages; empty for one it does not.
    static const QString& knownTagName(int tag);
    // An element node's tag: the parser's name, or for a tag it does not
    // know the name as written, in lower case.
    static QString tagOf(const GumboInternalNode* element);
    // The text parsed; the tree's source positions are offsets in it.
    const QByteArray& utf8() const { return m_utf8; }
    // A source offset of the tree as an offset in the page; an element
    // opened again starts, for this slice, where the slice starts.
    qsizetype pageOffset(unsigned offset) const
    {
        return offset < m_reopened ? m_pageStart : m_pageStart + qsizetype(offset) - m_reopened;
    }
    // The element starting at this source offset was read in an earlier slice.
    bool isReopened(unsigned offset) const { return qsizetype(offset) < m_reopened; }
    qsizetype pageSize() const { return m_pageSize; }
    // The start tags, as written, of the elements still open at the end of
    // the text, outermost first: what the next slice opens again.
    QByteArray openAtEnd() const;

private:
    QByteArray m_utf8; // the tree points into these bytes
    GumboInternalOutput* m_output = nullptr;
    qsizetype m_reopened = 0;
    qsizetype m_pageStart = 0;
    qsizetype m_pageSize = 0;
};
