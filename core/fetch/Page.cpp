#include "fetch/Page.h"

#include "fetch/PageDecoder.h"
#include "fetch/VisibleText.h"
#include "fetch/WebTextDecoder.h"

#include <cstring>

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype kByteOrderMarkBytes = 3;

} // namespace

struct Page::Data
{
    enum class Validity : quint8
    {
        Unknown,
        Valid,
        Invalid
    };

    QByteArray body;
    QByteArray encoding;
    bool fromBody = false;
    bool utf8 = false; // Qt's own UTF-8 decoder reads it
    Validity validity = Validity::Unknown;
    bool decoded = false;
    QString text;
    // The latest keyword searched for and whether it was found: a page found
    // equal to its baseline takes the baseline's answer with its bytes.
    bool searched = false;
    QString keyword;
    bool found = false;
};

Page::Page(QString text) : m_d(std::make_shared<Data>())
{
    m_d->decoded = true;
    m_d->text = std::move(text);
}

Page Page::fromText(QString text)
{
    return Page(std::move(text));
}

Page Page::fromBody(QByteArray body, const QByteArray& contentType)
{
    const PageDecoder::Choice choice = PageDecoder::choose(body, contentType);
    Page page;
    page.m_d = std::make_shared<Data>();
    Data& d = *page.m_d;
    d.body = std::move(body);
    d.encoding = choice.encoding;
    d.fromBody = true;
    d.utf8 = choice.utf8;
    if (choice.validUtf8)
        d.validity = Data::Validity::Valid;
    return page;
}

QString Page::text() const
{
    if (!m_d)
        return {};
    if (!m_d->decoded) {
        m_d->text = PageDecoder::decodeAs(m_d->body, m_d->encoding);
        m_d->decoded = true;
    }
    return m_d->text;
}

bool Page::readsAsUtf8() const
{
    if (!m_d || !m_d->fromBody || !m_d->utf8)
        return false;
    if (m_d->validity == Data::Validity::Unknown) {
        m_d->validity =
            PageDecoder::isValidUtf8(m_d->body) ? Data::Validity::Valid : Data::Validity::Invalid;
    }
    return m_d->validity == Data::Validity::Valid;
}

qsizetype Page::textStart() const
{
    // The decoder drops one byte order mark at the start, and only there.
    return m_d->body.startsWith(kByteOrderMark) ? kByteOrderMarkBytes : 0;
}

bool Page::isTextEmpty() const
{
    if (!m_d)
        return true;
    if (!m_d->fromBody || m_d->decoded)
        return m_d->text.isEmpty();
    if (m_d->body.isEmpty())
        return true;
    if (readsAsUtf8())
        return textStart() == m_d->body.size();
    return text().isEmpty();
}

KeywordPlace Page::findKeyword(const QString& keyword) const
{
    if (containsText(keyword))
        return KeywordPlace::Source;
    const QString wanted = VisibleText::collapseSpaces(keyword);
    if (wanted.isEmpty() || !VisibleText::of(text()).contains(wanted))
        return KeywordPlace::Nowhere;
    return KeywordPlace::VisibleText;
}

Page Page::detached() const
{
    Page copy;
    if (m_d)
        copy.m_d = std::make_shared<Data>(*m_d);
    return copy;
}

bool Page::containsText(const QString& keyword) const
{
    // QString::contains finds an empty keyword at the start of every text,
    // the empty text included.
    if (keyword.isEmpty())
        return true;
    if (!m_d)
        return false;
    if (m_d->searched && m_d->keyword == keyword)
        return m_d->found;
    bool found = false;
    // UTF-8 is self-synchronising: the bytes of a run of whole characters
    // occur exactly where those characters do, so the keyword's bytes are
    // found in the body exactly when its characters are in the text. That
    // holds for a body that is not valid UTF-8 too, and needs no look at all
    // of it first: the decoder puts one U+FFFD for each malformed part and
    // reads the byte after it afresh, so a keyword without U+FFFD is in the
    // text just where its bytes are. A keyword with a lone surrogate has no
    // such bytes, and the byte order mark character is read specially at the
    // start, so both go by the text.
    if (m_d->fromBody && m_d->utf8 && keyword.isValidUtf16() && !keyword.contains(QChar(0xFEFF)) &&
        !keyword.contains(QChar(0xFFFD))) {
        const QByteArray needle = keyword.toUtf8();
        const qsizetype start = textStart();
        found = memmem(m_d->body.constData() + start, size_t(m_d->body.size() - start),
                       needle.constData(), size_t(needle.size())) != nullptr;
    } else if (const std::optional<bool> inBytes =
                   m_d->fromBody && !m_d->decoded
                       ? WebTextDecoder::contains(m_d->body, m_d->encoding, keyword)
                       : std::nullopt) {
        // A GBK page is searched in its bytes: most checks then never read
        // it into text at all.
        found = *inBytes;
    } else {
        found = text().contains(keyword);
    }
    m_d->searched = true;
    m_d->keyword = keyword;
    m_d->found = found;
    return found;
}

void Page::shareWith(const Page& other) const
{
    // The same bytes in the same encoding read as the same text. From here on
    // both pages hold one copy of them, with all that is known about it.
    Data& mine = *m_d;
    Data& theirs = *other.m_d;
    if (theirs.validity == Data::Validity::Unknown)
        theirs.validity = mine.validity;
    if (!theirs.decoded && mine.decoded) {
        theirs.text = mine.text;
        theirs.decoded = true;
    }
    if (!theirs.searched && mine.searched) {
        theirs.searched = true;
        theirs.keyword = mine.keyword;
        theirs.found = mine.found;
    }
    // The bytes stay this page's copy: callers compare the page held longer
    // (a baseline) with a newer one, which is usually a page just fetched,
    // the latest large block on the heap. Freed, its room is whole again for
    // the next page. Freeing the long-held copy instead would leave a
    // page-sized hole among the baselines that small allocations soon break
    // into, so that the next page no longer fits there and the heap grows by
    // one more page.
    theirs.body = mine.body;
    m_d = other.m_d;
}

bool Page::sameBytes(const Page& other) const
{
    if (m_d == other.m_d)
        return true;
    if (!m_d || !other.m_d || !m_d->fromBody || !other.m_d->fromBody)
        return sameText(other); // a page known only as its text
    if (m_d->body != other.m_d->body)
        return false;
    if (m_d->encoding == other.m_d->encoding || (m_d->utf8 && other.m_d->utf8))
        shareWith(other);
    return true;
}

bool Page::sameText(const Page& other) const
{
    if (m_d == other.m_d)
        return true;
    if (m_d && other.m_d && m_d->fromBody && other.m_d->fromBody) {
        Data& mine = *m_d;
        Data& theirs = *other.m_d;
        const bool sameEncoding = mine.encoding == theirs.encoding || (mine.utf8 && theirs.utf8);
        if (sameEncoding && mine.body == theirs.body) {
            shareWith(other);
            return true;
        }
        // Different bytes can still read as the same text (another encoding,
        // a byte order mark, bytes the decoder replaces); for two valid UTF-8
        // bodies, though, equal texts are equal bytes after the mark.
        if (readsAsUtf8() && other.readsAsUtf8()) {
            const QByteArrayView a = QByteArrayView(mine.body).sliced(textStart());
            const QByteArrayView b = QByteArrayView(theirs.body).sliced(other.textStart());
            return a.size() == b.size() &&
                   (a.isEmpty() || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
        }
    }
    return text() == other.text();
}

QByteArray Page::bytes() const
{
    return m_d && m_d->fromBody ? m_d->body : QByteArray();
}

qsizetype Page::byteSize() const
{
    return m_d && m_d->fromBody ? m_d->body.size() : 0;
}

QByteArray Page::encoding() const
{
    return m_d && m_d->fromBody ? m_d->encoding : QByteArray();
}

char* toString(const Page& page)
{
    constexpr qsizetype kShown = 256;
    const QString text = page.text();
    QByteArray shown = '"' + text.left(kShown).toUtf8() + '"';
    if (text.size() > kShown)
        shown += "...";
    return qstrdup(shown.constData());
}
