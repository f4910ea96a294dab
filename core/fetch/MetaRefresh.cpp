#include "fetch/MetaRefresh.h"

#include "fetch/Page.h"

#include <gumbo.h>

#include <cstring>

namespace {

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// The content attribute of the first refresh meta element.
std::optional<QString> refreshContent(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return std::nullopt;
    if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_META) {
            const GumboAttribute* equiv = gumbo_get_attribute(&element.attributes, "http-equiv");
            const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
            if (equiv && content &&
                QString::fromUtf8(equiv->value)
                        .trimmed()
                        .compare(QLatin1StringView("refresh"), Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(content->value);
        }
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        if (auto found = refreshContent(static_cast<const GumboNode*>(children.data[i])))
            return found;
    }
    return std::nullopt;
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Whether the attribute whose name ends at `at` (…equiv) is given the value
// refresh, in any case, quoted or not.
bool refreshAfter(QByteArrayView bytes, qsizetype at)
{
    const qsizetype end = bytes.size();
    while (at < end && isSpaceByte(bytes[at]))
        ++at;
    if (at >= end || bytes[at] != '=')
        return false;
    ++at;
    while (at < end && isSpaceByte(bytes[at]))
        ++at;
    if (at < end && (bytes[at] == '"' || bytes[at] == '\''))
        ++at;
    return bytes.sliced(at)
               .first(qMin<qsizetype>(7, end - at))
               .compare("refresh", Qt::CaseInsensitive) == 0;
}

// Whether the page may hold a refresh meta element: an http-equiv attribute
// valued refresh. Most pages have none, and many an http-equiv for their
// content type; only a page that names a refresh is parsed for it. A
// forwarding page names it near its top, so only its first kScannedBytes
// are looked at: the look then costs the same for a page of any size, and a
// check of a large page does not read it once more.
constexpr qsizetype kScannedBytes = 256 * 1024;

bool mayRefresh(QByteArrayView bytes)
{
    bytes = bytes.first(qMin(bytes.size(), kScannedBytes));
    // Found by its q: memchr runs through the bytes some thirty times faster
    // than memmem looks for a word, and a q is rare in markup (UTF-8 has none
    // inside a character). Attribute names may be written in any case.
    constexpr qsizetype kBeforeQ = 1;  // "e"
    constexpr qsizetype kWordSize = 5; // "equiv"
    const char* const start = bytes.data();
    const char* const end = start + bytes.size();
    for (const char q : {'q', 'Q'}) {
        for (const char* at = start; at < end; ++at) {
            at = static_cast<const char*>(std::memchr(at, q, size_t(end - at)));
            if (!at)
                break;
            const qsizetype word = (at - start) - kBeforeQ;
            if (word < 0 || word + kWordSize > bytes.size())
                continue;
            if (bytes.sliced(word, kWordSize).compare("equiv", Qt::CaseInsensitive) == 0 &&
                refreshAfter(bytes, word + kWordSize))
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<QString> MetaRefresh::parseContent(const QString& content, double* seconds)
{
    // The steps browsers take to read a declarative refresh.
    qsizetype at = 0;
    const qsizetype end = content.size();
    while (at < end && isAsciiSpace(content[at]))
        ++at;
    const qsizetype digitsStart = at;
    while (at < end && content[at].isDigit() && content[at].unicode() < 128)
        ++at;
    if (at == digitsStart && (at == end || content[at] != u'.'))
        return std::nullopt;
    bool ok = false;
    *seconds = content.mid(digitsStart, at - digitsStart).toDouble(&ok);
    if (!ok)
        *seconds = 0;
    while (at < end &&
           (content[at] == u'.' || (content[at].isDigit() && content[at].unicode() < 128)))
        ++at;
    if (at == end)
        return std::nullopt; // a reload of the page itself
    if (content[at] != u';' && content[at] != u',' && !isAsciiSpace(content[at]))
        return std::nullopt;
    while (at < end && isAsciiSpace(content[at]))
        ++at;
    if (at < end && (content[at] == u';' || content[at] == u','))
        ++at;
    while (at < end && isAsciiSpace(content[at]))
        ++at;
    if (at == end)
        return std::nullopt;
    if (content.mid(at, 3).compare(QLatin1StringView("url"), Qt::CaseInsensitive) == 0) {
        qsizetype after = at + 3;
        while (after < end && isAsciiSpace(content[after]))
            ++after;
        if (after < end && content[after] == u'=') {
            ++after;
            while (after < end && isAsciiSpace(content[after]))
                ++after;
            at = after;
        }
    }
    QChar quote;
    if (at < end && (content[at] == u'"' || content[at] == u'\'')) {
        quote = content[at];
        ++at;
    }
    QString url = content.mid(at);
    if (!quote.isNull()) {
        const qsizetype closing = url.indexOf(quote);
        if (closing >= 0)
            url.truncate(closing);
    }
    url = url.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> MetaRefresh::target(const Page& page)
{
    const QByteArray bytes = page.bytes();
    const bool maybe = bytes.isEmpty() || page.encoding().startsWith("UTF-16")
                           ? mayRefresh(page.text().left(kScannedBytes).toUtf8())
                           : mayRefresh(bytes);
    if (!maybe)
        return std::nullopt;
    const QByteArray utf8 = page.text().toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    const std::optional<QString> content = refreshContent(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if (!content)
        return std::nullopt;
    double seconds = 0;
    std::optional<QString> url = parseContent(*content, &seconds);
    if (!url || seconds > kMaxSeconds)
        return std::nullopt;
    return url;
}
