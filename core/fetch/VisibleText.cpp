/*
 * Parses HTML with gumbo and walks the tree depth first, gathering the text of its nodes as UTF-8
 * in document order. An element's tag decides whether its whole subtree is dropped and whether it
 * is fenced off by spaces. The walk adds those spaces freely, because collapseSpaces runs last and
 * reduces them.
 */
#include "fetch/VisibleText.h"

#include <gumbo.h>

#include <vector>

namespace {

bool leftOut(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
        return true;
    default:
        return false;
    }
}

// Elements a browser shows on lines of their own: their text never runs into
// their neighbours'.
bool isBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

} // namespace

QString VisibleText::collapseSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace()) { // U+00A0 included
            // The space is only noted here and written before the next visible character, so runs
            // at either end vanish: "  a \n b " becomes "a b".
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

QString VisibleText::of(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QByteArray shown;
    shown.reserve(utf8.size() / 2);
    // Walked with a stack of its own: a page nested ten thousand deep must not
    // run the thread out of stack.
    struct Step
    {
        const GumboNode* node;
        // True on the second visit to a block, once its children are done.
        bool closing;
    };
    std::vector<Step> steps{{output->root, false}};
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const GumboNode* node = step.node;
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            shown += node->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            // Leaving before any child is pushed drops everything beneath the element.
            if (leftOut(element.tag))
                break;
            const bool block = isBlock(element.tag);
            // Reached on both visits: "a<p>b</p>c" gathers "a b c".
            if (block)
                shown += ' ';
            // Without this stop the closing visit would push the children and itself again,
            // endlessly.
            if (step.closing)
                break;
            // Pushed before the children, so it is popped after all of them.
            if (block)
                steps.push_back({node, true});
            // Last child first, since the stack reverses the order: A, B, C are pushed as C, B, A.
            for (unsigned i = element.children.length; i > 0; --i)
                steps.push_back(
                    {static_cast<const GumboNode*>(element.children.data[i - 1]), false});
            break;
        }
        default:
            break;
        }
    }
    // The steps hold bare pointers into the tree, so it is freed only after the walk; `shown` has
    // its own copy of the text.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return collapseSpaces(QString::fromUtf8(shown));
}
