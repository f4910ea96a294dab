#include "change/HtmlTree.h"

#include <gumbo.h>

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
