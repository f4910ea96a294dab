#include "change/HtmlSlices.h"

#include <QByteArrayView>

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Elements whose text the tokenizer does not read as markup: no slice ends
// inside one. Not <noscript>: the parser, which runs no scripts, reads what
// is inside it as markup, style sheets included.
bool isRawText(QByteArrayView name)
{
    static constexpr const char* kNames[] = {"script", "style",   "textarea", "title",    "xmp",
                                             "iframe", "noembed", "noframes", "plaintext"};
    for (const char* raw : kNames) {
        if (name == raw)
            return true;
    }
    return false;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where the end tag of `name` (in lower case) starts, from `from` on; -1 when
// it never comes.
qsizetype findEndTag(QByteArrayView text, QByteArrayView name, qsizetype from)
{
    for (qsizetype at = text.indexOf("</", from); at >= 0; at = text.indexOf("</", at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (after > text.size() ||
            text.sliced(at + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (after == text.size() || isSpace(text.at(after)) || text.at(after) == '/' ||
            text.at(after) == '>')
            return at;
    }
    return -1;
}

// A small tokenizer that tells where the page is between tags, and the texts
// of its style sheets. It follows the HTML tokenizer's states far enough for
// that: tags with their quoted values, comments, declarations, and elements
// whose text is not markup.
class CutFinder
{
public:
    explicit CutFinder(QByteArrayView page) : m_page(page) {}

    // Where slices of about `sliceBytes` may start, each at a '<' that opens
    // a tag between tags, preferably at the start of a line.
    QList<qsizetype> cuts(qsizetype sliceBytes, QList<QByteArray>& styleSheets) const
    {
        QList<qsizetype> cuts;
        qsizetype want = sliceBytes;
        qsizetype anyCut = -1; // the first possible cut past `want`, when no line starts
        const qsizetype n = m_page.size();
        qsizetype at = 0;
        while (at < n) {
            const qsizetype lt = m_page.indexOf('<', at);
            if (lt < 0 || lt + 1 >= n)
                break;
            const char next = m_page.at(lt + 1);
            const bool opensTag = isAsciiLetter(next) || next == '/' || next == '!' || next == '?';
            if (opensTag && lt >= want) {
                if (lt > 0 && m_page.at(lt - 1) == '\n') {
                    cuts.append(lt);
                    want = lt + sliceBytes;
                    anyCut = -1;
                } else if (anyCut < 0) {
                    anyCut = lt;
                } else if (lt - anyCut > sliceBytes / 8) {
                    // No line starts near: a minified page is cut at a tag.
                    cuts.append(anyCut);
                    want = anyCut + sliceBytes;
                    anyCut = -1;
                }
            }
            at = opensTag ? skipMarkup(lt, styleSheets) : lt + 1;
            if (at < 0)
                break; // the rest is all text for the tokenizer (plaintext)
        }
        return cuts;
    }

private:
    // Past the markup that starts with the '<' at `lt`: a comment, a
    // declaration, an end tag, or a start tag with the text of a raw text
    // element after it. -1 when nothing after it is markup again.
    qsizetype skipMarkup(qsizetype lt, QList<QByteArray>& styleSheets) const
    {
        const qsizetype n = m_page.size();
        if (m_page.sliced(lt).startsWith("<!--")) {
            // "<!-->" and "<!--->" end at once, as the tokenizer ends them.
            qsizetype end = m_page.indexOf("-->", lt + 2);
            return end < 0 ? n : end + 3;
        }
        if (m_page.at(lt + 1) == '!' || m_page.at(lt + 1) == '?') {
            const qsizetype end = m_page.indexOf('>', lt + 2);
            return end < 0 ? n : end + 1;
        }
        const bool endTag = m_page.at(lt + 1) == '/';
        qsizetype at = lt + (endTag ? 2 : 1);
        const qsizetype nameStart = at;
        while (at < n && !isSpace(m_page.at(at)) && m_page.at(at) != '/' && m_page.at(at) != '>')
            ++at;
        QByteArray name = m_page.sliced(nameStart, at - nameStart).toByteArray().toLower();
        // The attributes, with their quoted values.
        char quote = 0;
        bool afterEquals = false;
        for (; at < n; ++at) {
            const char c = m_page.at(at);
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '>')
                break;
            if ((c == '"' || c == '\'') && afterEquals) {
                quote = c;
                continue;
            }
            if (c == '=')
                afterEquals = true;
            else if (!isSpace(c))
                afterEquals = false;
        }
        if (at >= n)
            return n;
        ++at; // '>'
        if (endTag || !isRawText(name))
            return at;
        if (name == "plaintext")
            return -1;
        const qsizetype end = findEndTag(m_page, name, at);
        if (name == "style")
            styleSheets.append(m_page.sliced(at, (end < 0 ? n : end) - at).toByteArray());
        return end < 0 ? -1 : end;
    }

    QByteArrayView m_page;
};

} // namespace

HtmlSlices::HtmlSlices(const QByteArray& utf8, qsizetype sliceBytes, qsizetype wholeUpTo)
    : m_utf8(utf8)
{
    if (utf8.size() > wholeUpTo)
        m_cuts = CutFinder(utf8).cuts(std::max<qsizetype>(1, sliceBytes), m_styleSheets);
    if (m_cuts.isEmpty()) {
        m_styleSheets.clear();
        m_whole = std::make_unique<HtmlTree>(utf8);
    }
}

HtmlSlices::~HtmlSlices() = default;

void HtmlSlices::forEach(const std::function<void(const HtmlTree&)>& read) const
{
    if (m_whole) {
        read(*m_whole);
        return;
    }
    QByteArray reopened;
    for (qsizetype i = 0; i <= m_cuts.size(); ++i) {
        const qsizetype start = i == 0 ? 0 : m_cuts.at(i - 1);
        const qsizetype end = i == m_cuts.size() ? m_utf8.size() : m_cuts.at(i);
        QByteArray input;
        input.reserve(reopened.size() + end - start);
        input.append(reopened);
        input.append(m_utf8.constData() + start, end - start);
        const HtmlTree tree(input, reopened.size(), start, m_utf8.size());
        read(tree);
        reopened = tree.openAtEnd();
    }
}
