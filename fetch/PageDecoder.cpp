#include "fetch/PageDecoder.h"

#include <QStringDecoder>

#include <optional>

namespace {

// Browsers read a page labelled with any of these Chinese code page names as
// GBK; GB18030 decodes every GBK byte sequence the same way and more, so a
// page mislabelled with the older name still comes out whole.
bool isGbkFamily(const QByteArray& name)
{
    static const char* const kNames[] = {"gb2312",      "gbk",    "x-gbk",    "cp936",  "ms936",
                                         "windows-936", "euc-cn", "csgb2312", "gb18030"};
    for (const char* known : kNames) {
        if (name == known)
            return true;
    }
    return false;
}

// Empty when the name is unknown, so that the caller falls through to the
// next rule instead of producing text of a wrong encoding.
std::optional<PageDecoder::Choice> knownEncoding(const QByteArray& charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    const QByteArray name = isGbkFamily(charset) ? QByteArray("GB18030") : charset;
    if (!QStringDecoder(name.constData()).isValid())
        return std::nullopt;
    // A name Qt knows itself gets Qt's own decoder, whatever ICU has under it.
    const auto own = QStringConverter::encodingForName(name.constData());
    return PageDecoder::Choice{name, own == QStringConverter::Utf8, false};
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The value after "charset" (then optional blanks, '=', blanks and a quote)
// starting at `from`, or empty when what follows is no assignment.
QByteArray charsetValueAt(const QByteArray& text, qsizetype from)
{
    qsizetype i = from + qsizetype(sizeof("charset") - 1);
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i >= text.size() || text.at(i) != '=')
        return {};
    ++i;
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i < text.size() && (text.at(i) == '"' || text.at(i) == '\''))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && isTokenChar(text.at(i)))
        ++i;
    return text.mid(start, i - start).toLower();
}

} // namespace

QByteArray PageDecoder::charsetFromContentType(const QByteArray& contentType)
{
    const QByteArray lower = contentType.toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf("charset", at)) >= 0) {
        // Only a parameter counts, not e.g. a media type that happens to contain the word.
        qsizetype before = at - 1;
        while (before >= 0 && isSpace(lower.at(before)))
            --before;
        if (before >= 0 && lower.at(before) == ';') {
            const QByteArray value = charsetValueAt(lower, at);
            if (!value.isEmpty())
                return value;
        }
        at += 7;
    }
    return {};
}

QByteArray PageDecoder::charsetFromMeta(const QByteArray& body)
{
    // Browsers look for the declaration in the first kilobyte only; a page whose
    // declaration lies further down must not decode differently here.
    const QByteArray head = body.left(1024).toLower();
    qsizetype tag = 0;
    while ((tag = head.indexOf("<meta", tag)) >= 0) {
        qsizetype end = head.indexOf('>', tag);
        if (end < 0)
            end = head.size();
        const QByteArray meta = head.mid(tag, end - tag);
        qsizetype at = 0;
        while ((at = meta.indexOf("charset", at)) >= 0) {
            const QByteArray value = charsetValueAt(meta, at);
            if (!value.isEmpty())
                return value;
            at += 7;
        }
        tag = end;
    }
    return {};
}

PageDecoder::Choice PageDecoder::choose(const QByteArray& body, const QByteArray& contentType)
{
    if (auto choice = knownEncoding(charsetFromContentType(contentType)))
        return *choice;
    QByteArray declared = charsetFromMeta(body);
    // A declaration inside the page was read as ASCII, so the page cannot be
    // in UTF-16 whatever it says; browsers take UTF-8 then.
    if (declared.startsWith("utf-16"))
        declared = "utf-8";
    if (auto choice = knownEncoding(declared))
        return *choice;
    if (isValidUtf8(body))
        return {QByteArray("UTF-8"), true, true};
    // Pages without a declaration that are not UTF-8 are, on the sites this
    // program watches, nearly always in the Chinese code page.
    return {QByteArray("GB18030"), false, false};
}

QString PageDecoder::decodeAs(const QByteArray& body, const QByteArray& encoding)
{
    // Stateless: a decoder never carries anything from one page to the next.
    QStringDecoder decoder(encoding.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(body);
}

bool PageDecoder::isValidUtf8(QByteArrayView bytes)
{
    // Qt checks with the rules of its own decoder, without writing the text.
    return bytes.isValidUtf8();
}

QString PageDecoder::decode(const QByteArray& body, const QByteArray& contentType)
{
    return decodeAs(body, choose(body, contentType).encoding);
}
