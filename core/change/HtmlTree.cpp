#include "change/HtmlTree.h"

#include <gumbo.h>

#include <vector>

HtmlTree::HtmlTree(const QByteArray& utf8) : m_utf8(utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the parse errors are not wanted, only the tree
    m_output = gumbo_parse_with_options(&options, m_utf8.constData(), size_t(m_utf8.size()));
}

HtmlTree::~HtmlTree()
{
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
    return tag >= 0 && size_t(tag) < names.size() ? names[size_t(tag)]
                                                  : names[size_t(GUMBO_TAG_UNKNOWN)];
}

QString HtmlTree::tagOf(const GumboNode* element)
{
    const GumboElement& el = element->v.element;
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return knownTagName(el.tag);
    GumboStringPiece name = el.original_tag;
    gumbo_tag_from_original_text(&name);
    return QString::fromUtf8(name.data, qsizetype(name.length)).toLower();
}
