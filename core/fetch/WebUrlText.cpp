/*
 * Answers small questions about URL text for a parser: what class a code point or scheme falls in,
 * which bytes must be escaped, and whether a segment is a dot or a drive letter. The functions
 * keep no state between calls, so they can be called in any order. Encoding runs from a code point
 * through its UTF-8 bytes to an encode-set test on each byte, while decoding works on bytes alone
 * and leaves their meaning to the caller. Several functions expect input that is already
 * lowercased or checked, as noted at each.
 */
#include "fetch/WebUrlText.h"

namespace WebUrlText {

bool isAsciiAlpha(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isAsciiHexDigit(char32_t c)
{
    return isAsciiDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

char32_t asciiLower(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

// Only for a digit that isAsciiHexDigit has accepted; other input gives a meaningless number. 'F'
// is lowered to 'f', and 'f' - 'a' + 10 is 15.
int hexValue(char32_t c)
{
    if (isAsciiDigit(c))
        return int(c - U'0');
    return int(asciiLower(c) - U'a' + 10);
}

bool inEncodeSet(quint8 b, EncodeSet set)
{
    // Controls, DEL and the bytes of multi-byte UTF-8 sequences are escaped in every set, so the
    // switch decides only about printable ASCII. No set lists '%', so text that is already escaped
    // is not escaped twice: "%20" stays "%20".
    if (b < 0x20 || b > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
    case EncodeSet::Path:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '`' ||
               b == '{' || b == '}';
    case EncodeSet::UserInfo:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' ||
               b == '`' || b == '{' || b == '}' || b == '/' || b == ':' || b == ';' || b == '=' ||
               b == '@' || b == '[' || b == '\\' || b == ']' || b == '|';
    }
    return false;
}

QByteArray utf8Of(char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) // a lone surrogate is written as U+FFFD
        c = 0xFFFD;
    // The lead byte tells the length and each following byte carries six bits. U+20AC takes the
    // three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
    QByteArray out;
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
    return out;
}

// Each UTF-8 byte is judged on its own, so U+00E9 becomes the bytes C3 A9 and is appended as
// "%C3%A9".
void appendEncoded(QString& out, char32_t c, EncodeSet set)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : utf8Of(c)) {
        const quint8 b = quint8(ch);
        if (inEncodeSet(b, set)) {
            out.append(u'%');
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 0xF]));
        } else {
            // A byte that gets here lies between 0x20 and 0x7E, where Latin-1 and ASCII agree.
            out.append(QLatin1Char(char(b)));
        }
    }
}

QString fromCodePoints(const std::u32string& s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

std::u32string toCodePoints(const QString& s)
{
    std::u32string out;
    // An upper bound: a surrogate pair takes two units of the QString but gives one code point.
    out.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
            QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, s.at(i + 1).unicode()));
            ++i;
        } else {
            // A surrogate without its partner is kept as it is; utf8Of replaces it once the text
            // is encoded.
            out.push_back(u);
        }
    }
    return out;
}

// The comparison is case-sensitive, so the scheme must be lowercase already. -1 means no default
// port, which is also the answer for "file" although that scheme is special.
int defaultPort(const QString& scheme)
{
    if (scheme == u"http" || scheme == u"ws")
        return 80;
    if (scheme == u"https" || scheme == u"wss")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return -1;
}

bool isSpecialScheme(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"ws" || scheme == u"wss" ||
           scheme == u"ftp" || scheme == u"file";
}

bool isForbiddenHostCodePoint(char32_t c)
{
    return c == 0 || c == U'\t' || c == U'\n' || c == U'\r' || c == U' ' || c == U'#' ||
           c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'@' ||
           c == U'[' || c == U'\\' || c == U']' || c == U'^' || c == U'|';
}

bool isForbiddenDomainCodePoint(char32_t c)
{
    return isForbiddenHostCodePoint(c) || c < 0x20 || c == U'%' || c == 0x7F;
}

// With normalizedOnly only "C:" passes; without it "C|" does too.
bool isWindowsDriveLetter(const std::u32string& s, bool normalizedOnly)
{
    return s.size() == 2 && isAsciiAlpha(s[0]) &&
           (s[1] == U':' || (!normalizedOnly && s[1] == U'|'));
}

bool isWindowsDriveLetter(const QString& s)
{
    return s.size() == 2 && isAsciiAlpha(s.at(0).unicode()) && s.at(1) == u':';
}

// Whether the code points from `at` start with a Windows drive letter that
// ends there or is followed by a slash, backslash, "?" or "#".
bool startsWithWindowsDriveLetter(const std::u32string& in, size_t at)
{
    // `at` must not lie past the end: the subtraction is unsigned and would wrap to a huge length.
    // "C:/x" and a bare "C|" pass, "C:x" does not.
    if (in.size() - at < 2 || !isAsciiAlpha(in[at]) || (in[at + 1] != U':' && in[at + 1] != U'|'))
        return false;
    if (in.size() - at == 2)
        return true;
    const char32_t c = in[at + 2];
    return c == U'/' || c == U'\\' || c == U'?' || c == U'#';
}

bool isSingleDot(const QString& s)
{
    return s == u"." || s.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

// A dot may be written as "%2e" in either case, so all four spellings of two dots are compared.
bool isDoubleDot(const QString& s)
{
    return s == u".." || s.compare(u".%2e", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e.", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e%2e", Qt::CaseInsensitive) == 0;
}

QByteArray percentDecode(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // Both digits must lie inside the input; a cut or malformed escape such as "%4" or "%zz"
        // is copied literally. "%41" gives 4 * 16 + 1 = 65, the byte 'A'. Output is not decoded
        // again, so "%2541" becomes "%41".
        if (c == '%' && i + 2 < in.size() && isAsciiHexDigit(char32_t(quint8(in.at(i + 1)))) &&
            isAsciiHexDigit(char32_t(quint8(in.at(i + 2))))) {
            out.append(char(hexValue(char32_t(quint8(in.at(i + 1)))) * 16 +
                            hexValue(char32_t(quint8(in.at(i + 2))))));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace WebUrlText
