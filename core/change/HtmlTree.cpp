/*
 * Runs a page's bytes, or one slice of them, through gumbo on construction and owns the resulting
 * tree until destruction. Readers walk down from document() or root() and name elements with
 * tagOf(), which draws on a table shared by all trees. Once a slice has been read, openAtEnd()
 * gives the start tags to put in front of the next one.
 */
#include "change/HtmlTree.h"

#include <gumbo.h>

#include <vector>

HtmlTree::HtmlTree(const QByteArray& utf8) : HtmlTree(utf8, 0, 0, utf8.size()) {}

HtmlTree::HtmlTree(const QByteArray& input, qsizetype reopened, qsizetype pageStart,
                   qsizetype pageSize)
    : m_utf8(input), m_reopened(reopened), m_pageStart(pageStart), m_pageSize(pageSize)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the parse errors are not wanted, only the tree
    // Parses the member, not `input`, because the nodes keep pointers into the buffer they were
    // parsed from.
    m_output = gumbo_parse_with_options(&options, m_utf8.constData(), size_t(m_utf8.size()));
}

QByteArray HtmlTree::openAtEnd() const
{
    // The open elements at the end are the chain of last child elements
    // whose end tag never came; <html>, <head> and <body> that the parser
    // made up are made up again.
    QByteArray tags;
    const GumboNode* node = m_output->root;
    while (node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)) {
        const GumboElement& el = node->v.element;
        // A written end tag closes everything inside too, so the walk stops: `<div><ul><li>a</li>`
        // gives `<div><ul>`.
        if (!(node->parse_flags & GUMBO_INSERTION_IMPLICIT_END_TAG))
            break;
        if (el.original_tag.length > 0 && !(node->parse_flags & GUMBO_INSERTION_BY_PARSER))
            tags.append(el.original_tag.data, qsizetype(el.original_tag.length));
        const GumboNode* last = nullptr;
        // Searches backwards past trailing text and comments to the last child element.
        for (unsigned i = el.children.length; i > 0 && !last; --i) {
            const auto* child = static_cast<const GumboNode*>(el.children.data[i - 1]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                last = child;
        }
        node = last;
    }
    return tags;
}

HtmlTree::~HtmlTree()
{
    // The parse changed only max_errors, so the default options still name the matching
    // deallocator.
    gumbo_destroy_output(&kGumboDefaultOptions, m_output);
}

const GumboNode* HtmlTree::document() const
{
    return m_output->document;
}

const GumboNode* HtmlTree::root() const
{
    return m_output->root;
}

const QString& HtmlTree::knownTagName(int tag)
{
    static const std::vector<QString> names = [] {
        std::vector<QString> all;
        for (int t = 0; t < GUMBO_TAG_LAST; ++t)
            all.push_back(QString::fromUtf8(gumbo_normalized_tagname(GumboTag(t))));
        return all;
    }();
    // A number outside the enum gets the unknown tag's entry instead of reading past the table.
    return tag >= 0 && size_t(tag) < names.size() ? names[size_t(tag)]
                                                  : names[size_t(GUMBO_TAG_UNKNOWN)];
}

QString HtmlTree::tagOf(const GumboNode* element)
{
    const GumboElement& el = element->v.element;
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return knownTagName(el.tag);
    // Gumbo trims the piece in place, `<My-Tag a="1">` to `My-Tag`, so a copy is passed and the
    // node keeps its full original tag.
    GumboStringPiece name = el.original_tag;
    gumbo_tag_from_original_text(&name);
    return QString::fromUtf8(name.data, qsizetype(name.length)).toLower();
}
