#pragma once

#include <QByteArray>
#include <QString>

struct GumboInternalNode;
struct GumboInternalOutput;

// A page's UTF-8 text parsed by the HTML5 parser, once, for everyone who
// reads elements of it: the suspicious-change finder and the page parts of
// the ignore rules. A parsed tree is many times the size of its page, so it
// is kept only while it is read.
class HtmlTree
{
public:
    explicit HtmlTree(const QByteArray& utf8);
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

private:
    QByteArray m_utf8; // the tree points into these bytes
    GumboInternalOutput* m_output = nullptr;
};
