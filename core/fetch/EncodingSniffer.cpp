#include "fetch/EncodingSniffer.h"

#include "fetch/EncodingLabels.h"
#include "fetch/PageDecoder.h"

#include <QList>

#include <optional>
#include <utility>

namespace {

// HTML's five blanks. The vertical tab, 0x0B, which isspace() accepts, is not among them.
bool isAsciiBlank(quint8 c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isAsciiLetter(quint8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char asciiLower(quint8 c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : char(c);
}

// `lowerWord` must already be in lower case, since only the page's side is folded. A word that
// would run past the end does not match, so nothing beyond the bytes is read.
bool startsWithNoCase(QByteArrayView bytes, qsizetype at, QByteArrayView lowerWord)
{
    if (at + lowerWord.size() > bytes.size())
        return false;
    for (qsizetype i = 0; i < lowerWord.size(); ++i) {
        if (asciiLower(quint8(bytes.at(at + i))) != lowerWord.at(i))
            return false;
    }
    return true;
}

EncodingSniffer::Declaration declarationOf(QByteArrayView label)
{
    const QByteArray encoding = EncodingLabels::encodingFor(label);
    QByteArray lower = label.toByteArray().trimmed().toLower();
    return {std::move(lower), encoding};
}

// From "charset" at `at` on: blanks, '=', blanks, then a value in matching
// quotes or up to a blank or ';'. Nothing (not even an empty label) when no
// value follows; `resume` is where to look for the next "charset" then.
std::optional<QByteArrayView> charsetValue(QByteArrayView s, qsizetype at, qsizetype& resume)
{
    // Seven is the length of "charset". Without a '=' the search resumes where this stopped, so
    // "charsetcharset=gbk" still finds its second word at 7.
    qsizetype i = at + 7;
    while (i < s.size() && isAsciiBlank(quint8(s.at(i))))
        ++i;
    if (i >= s.size() || s.at(i) != '=') {
        resume = i;
        return std::nullopt;
    }
    ++i;
    while (i < s.size() && isAsciiBlank(quint8(s.at(i))))
        ++i;
    // After the '=' there is no second try: resuming at the end stops the callers' loops when the
    // value is missing or its quote is not closed.
    resume = s.size();
    if (i >= s.size())
        return std::nullopt;
    const char first = s.at(i);
    if (first == '"' || first == '\'') {
        const qsizetype close = s.indexOf(first, i + 1);
        if (close < 0)
            return std::nullopt; // an unmatched quote
        return s.sliced(i + 1, close - i - 1);
    }
    qsizetype end = i;
    while (end < s.size() && !isAsciiBlank(quint8(s.at(end))) && s.at(end) != ';')
        ++end;
    return s.sliced(i, end - i);
}

qsizetype findNoCase(QByteArrayView s, QByteArrayView lowerWord, qsizetype from)
{
    for (qsizetype i = from; i + lowerWord.size() <= s.size(); ++i) {
        if (startsWithNoCase(s, i, lowerWord))
            return i;
    }
    return -1;
}

class Prescan
{
public:
    explicit Prescan(QByteArrayView bytes) : m_b(bytes) {}

    std::optional<EncodingSniffer::Declaration> run()
    {
        // A UTF-16 XML declaration; the name in it is not looked at.
        if (m_b.startsWith(QByteArrayView("<\0?\0x\0", 6)))
            return EncodingSniffer::Declaration{"utf-16le", "UTF-16LE"};
        if (m_b.startsWith(QByteArrayView("\0<\0?\0x", 6)))
            return EncodingSniffer::Declaration{"utf-16be", "UTF-16BE"};
        // Running past the end of the bytes ends the prescan at once, also
        // in the middle of a tag (nearly every page's first 1024 bytes end
        // so): each step below stops when byte() found no byte.
        for (; m_pos < m_b.size() && !m_outOfBytes; ++m_pos) {
            if (startsWith("<!--")) {
                // The dashes of "<!--" may be those of "-->" too.
                const qsizetype end = m_b.indexOf("-->", m_pos + 2);
                if (end < 0)
                    break;
                m_pos = end + 2;
            } else if (startsWithNoCase(m_b, m_pos, "<meta") && m_pos + 5 < m_b.size() &&
                       (isAsciiBlank(quint8(m_b.at(m_pos + 5))) || m_b.at(m_pos + 5) == '/')) {
                m_pos += 5;
                if (auto found = meta())
                    return found;
            } else if (m_b.at(m_pos) == '<' &&
                       (isAsciiLetter(byteOr(m_pos + 1)) ||
                        (byteOr(m_pos + 1) == '/' && isAsciiLetter(byteOr(m_pos + 2))))) {
                int c = 0;
                while ((c = byte(m_pos)) != kEnd && !isAsciiBlank(quint8(c)) && c != '>')
                    ++m_pos;
                while (attribute()) {
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype end = m_b.indexOf('>', m_pos + 1);
                if (end < 0)
                    break;
                m_pos = end;
            }
        }
        return xmlDeclaration();
    }

private:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };

    static constexpr int kEnd = -1;

    // The byte at `at`, or kEnd past the last one, which ends the prescan.
    int byte(qsizetype at)
    {
        if (at >= m_b.size()) {
            m_outOfBytes = true;
            return kEnd;
        }
        return quint8(m_b.at(at));
    }
    // For looking ahead in a match: a byte that is not there matches nothing.
    quint8 byteOr(qsizetype at) const { return at < m_b.size() ? quint8(m_b.at(at)) : 0; }
    bool startsWith(QByteArrayView word) const { return m_b.sliced(m_pos).startsWith(word); }

    // The attributes of a <meta>, then whether they declare an encoding.
    std::optional<EncodingSniffer::Declaration> meta()
    {
        QList<QByteArray> seen; // attribute names, each counted once
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<EncodingSniffer::Declaration> charset; // failure: empty encoding
        while (const std::optional<Attribute> a = attribute()) {
            if (seen.contains(a->name))
                continue;
            seen.append(a->name);
            if (a->name == "http-equiv") {
                if (a->value == "content-type")
                    gotPragma = true;
            } else if (a->name == "content") {
                const EncodingSniffer::Declaration found =
                    EncodingSniffer::fromMetaContent(a->value);
                if (!found.encoding.isEmpty() && !charset) {
                    charset = found;
                    needPragma = true;
                }
            } else if (a->name == "charset") {
                charset = declarationOf(a->value);
                needPragma = false;
            }
        }
        if (m_outOfBytes)
            return std::nullopt; // a <meta> not closed counts for nothing
        if (!needPragma || (*needPragma && !gotPragma) || !charset || charset->encoding.isEmpty())
            return std::nullopt;
        // A declaration read as ASCII cannot be in UTF-16, whatever it says.
        if (EncodingLabels::isUtf16(charset->encoding))
            charset->encoding = "UTF-8";
        if (charset->encoding == "x-user-defined")
            charset->encoding = "windows-1252";
        return charset;
    }

    // "Get an attribute": its name and value, lower-cased, with `m_pos` left
    // where the attribute ends; nothing at the '>' that closes the tag, or
    // when the bytes ran out.
    std::optional<Attribute> attribute()
    {
        int c = 0;
        while ((c = byte(m_pos)) != kEnd && (isAsciiBlank(quint8(c)) || c == '/'))
            ++m_pos;
        if (c == kEnd || c == '>')
            return std::nullopt;
        Attribute a;
        for (;; ++m_pos) {
            c = byte(m_pos);
            if (c == kEnd)
                return std::nullopt;
            if (c == '=' && !a.name.isEmpty()) {
                ++m_pos;
                return value(std::move(a));
            }
            if (isAsciiBlank(quint8(c)))
                break;
            if (c == '/' || c == '>')
                return a;
            a.name.append(asciiLower(quint8(c)));
        }
        while ((c = byte(m_pos)) != kEnd && isAsciiBlank(quint8(c)))
            ++m_pos;
        if (c == kEnd)
            return std::nullopt;
        if (c != '=')
            return a;
        ++m_pos;
        return value(std::move(a));
    }

    std::optional<Attribute> value(Attribute a)
    {
        int c = 0;
        while ((c = byte(m_pos)) != kEnd && isAsciiBlank(quint8(c)))
            ++m_pos;
        const int first = c;
        if (first == kEnd)
            return std::nullopt;
        if (first == '"' || first == '\'') {
            for (++m_pos;; ++m_pos) {
                c = byte(m_pos);
                if (c == kEnd)
                    return std::nullopt;
                if (c == first) {
                    ++m_pos;
                    return a;
                }
                a.value.append(asciiLower(quint8(c)));
            }
        }
        if (first == '>')
            return a;
        a.value.append(asciiLower(quint8(first)));
        for (++m_pos;; ++m_pos) {
            c = byte(m_pos);
            if (c == kEnd)
                return std::nullopt;
            if (isAsciiBlank(quint8(c)) || c == '>')
                return a;
            a.value.append(asciiLower(quint8(c)));
        }
    }

    // "Get an XML encoding", for a page whose prescan found nothing.
    std::optional<EncodingSniffer::Declaration> xmlDeclaration() const
    {
        // The match is case-sensitive and at byte 0, so even a blank before the declaration rules
        // it out.
        if (!m_b.startsWith("<?xml"))
            return std::nullopt;
        const qsizetype end = m_b.indexOf('>');
        if (end < 0)
            return std::nullopt;
        qsizetype at = m_b.first(end).indexOf("encoding");
        if (at < 0)
            return std::nullopt;
        at += 8;
        const auto skipControls = [&] {
            while (at < m_b.size() && quint8(m_b.at(at)) <= 0x20)
                ++at;
        };
        skipControls();
        if (at >= m_b.size() || m_b.at(at) != '=')
            return std::nullopt;
        ++at;
        skipControls();
        if (at >= m_b.size() || (m_b.at(at) != '"' && m_b.at(at) != '\''))
            return std::nullopt;
        const char quote = m_b.at(at);
        ++at;
        const qsizetype close = m_b.indexOf(quote, at);
        if (close < 0)
            return std::nullopt;
        const QByteArrayView label = m_b.sliced(at, close - at);
        for (const char c : label) {
            if (quint8(c) <= 0x20)
                return std::nullopt;
        }
        EncodingSniffer::Declaration found = declarationOf(label);
        if (found.encoding.isEmpty())
            return std::nullopt;
        if (EncodingLabels::isUtf16(found.encoding))
            found.encoding = "UTF-8";
        return found;
    }

    QByteArrayView m_b;
    qsizetype m_pos = 0;
    bool m_outOfBytes = false;
};

} // namespace

QByteArray EncodingSniffer::encodingFromByteOrderMark(QByteArrayView body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (body.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    if (body.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    return {};
}

// The first parameter with a non-empty value decides. If its label names no encoding, the label is
// still returned, with the encoding empty.
EncodingSniffer::Declaration EncodingSniffer::fromContentType(QByteArrayView contentType)
{
    qsizetype at = 0;
    while ((at = findNoCase(contentType, "charset", at)) >= 0) {
        // Only a parameter counts, not a media type that happens to contain the word.
        qsizetype before = at - 1;
        // In "text/html; charset=gbk" the word is at 11; stepping back over the blank at 10
        // reaches the ';' at 9, so it counts.
        while (before >= 0 && isAsciiBlank(quint8(contentType.at(before))))
            --before;
        qsizetype resume = at + 7;
        if (before >= 0 && contentType.at(before) == ';') {
            if (const auto value = charsetValue(contentType, at, resume);
                value && !value->isEmpty())
                return declarationOf(*value);
        }
        at = qMax(resume, at + 7);
    }
    return {};
}

EncodingSniffer::Declaration EncodingSniffer::fromMetaContent(QByteArrayView content)
{
    qsizetype at = 0;
    while ((at = findNoCase(content, "charset", at)) >= 0) {
        qsizetype resume = at + 7;
        if (const auto value = charsetValue(content, at, resume)) {
            // The first value decides: "charset=utf-7; charset=gbk" gives nothing, because utf-7
            // names no encoding.
            Declaration found = declarationOf(*value);
            return found.encoding.isEmpty() ? Declaration{} : found;
        }
        // Only "charset" not followed by '=' looks further; a value that
        // names nothing ends the search.
        if (resume >= content.size())
            return {};
        at = resume;
    }
    return {};
}

EncodingSniffer::Declaration EncodingSniffer::prescan(QByteArrayView head)
{
    return Prescan(head).run().value_or(Declaration{});
}

EncodingSniffer::Sniffed EncodingSniffer::sniff(QByteArrayView body, QByteArrayView contentType)
{
    if (QByteArray bom = encodingFromByteOrderMark(body); !bom.isEmpty())
        return {std::move(bom), Source::ByteOrderMark, false};
    if (Declaration header = fromContentType(contentType); !header.encoding.isEmpty())
        return {std::move(header.encoding), Source::ContentType, false};
    if (Declaration meta = prescan(body.first(qMin(body.size(), kPrescanBytes)));
        !meta.encoding.isEmpty())
        return {std::move(meta.encoding), Source::Meta, false};
    if (PageDecoder::isValidUtf8(body))
        return {"UTF-8", Source::Utf8Validity, true};
    return {"gb18030", Source::Fallback, false};
}
