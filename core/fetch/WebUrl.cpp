#include "fetch/WebUrl.h"

#include "fetch/IdnLibrary.h"

#include <QByteArray>

#include <array>
#include <optional>
#include <string>

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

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

int hexValue(char32_t c)
{
    if (isAsciiDigit(c))
        return int(c - U'0');
    return int(asciiLower(c) - U'a' + 10);
}

enum class EncodeSet
{
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    UserInfo
};

bool inEncodeSet(quint8 b, EncodeSet set)
{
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
    out.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
            QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, s.at(i + 1).unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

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

// A number of an IPv4 address in decimal, octal ("0" first) or hex ("0x"
// first); values past 2^32 are all the same to the caller, so they are capped.
std::optional<quint64> parseIpv4Number(QStringView in)
{
    if (in.isEmpty())
        return std::nullopt;
    int radix = 10;
    if (in.size() >= 2 && in.at(0) == u'0' && (in.at(1) == u'x' || in.at(1) == u'X')) {
        radix = 16;
        in = in.mid(2);
    } else if (in.size() >= 2 && in.at(0) == u'0') {
        radix = 8;
        in = in.mid(1);
    }
    if (in.isEmpty())
        return 0;
    quint64 value = 0;
    for (const QChar ch : in) {
        const char32_t c = ch.unicode();
        int digit = -1;
        if (radix == 16 && isAsciiHexDigit(c))
            digit = hexValue(c);
        else if (radix == 10 && isAsciiDigit(c))
            digit = int(c - U'0');
        else if (radix == 8 && c >= U'0' && c <= U'7')
            digit = int(c - U'0');
        if (digit < 0)
            return std::nullopt;
        value = value * quint64(radix) + quint64(digit);
        if (value > (quint64(1) << 40))
            value = quint64(1) << 40;
    }
    return value;
}

bool endsInANumber(const QString& host)
{
    QStringList parts = host.split(u'.');
    if (parts.last().isEmpty()) {
        if (parts.size() == 1)
            return false;
        parts.removeLast();
    }
    const QString& last = parts.last();
    if (!last.isEmpty()) {
        bool digits = true;
        for (const QChar c : last)
            digits = digits && isAsciiDigit(c.unicode());
        if (digits)
            return true;
    }
    return parseIpv4Number(last).has_value();
}

struct HostResult
{
    std::optional<QString> host;
    WebUrl::Failure failure = WebUrl::Failure::None;
};

HostResult hostFailure(WebUrl::Failure f)
{
    return {std::nullopt, f};
}

HostResult parseIpv4(const QString& in)
{
    QStringList parts = in.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1)
        parts.removeLast(); // one trailing dot is allowed
    if (parts.size() > 4)
        return hostFailure(WebUrl::Failure::Ipv4TooManyParts);
    std::array<quint64, 4> numbers{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto n = parseIpv4Number(parts.at(i));
        if (!n)
            return hostFailure(WebUrl::Failure::Ipv4NonNumericPart);
        numbers[size_t(i)] = *n;
    }
    const qsizetype count = parts.size();
    for (qsizetype i = 0; i + 1 < count; ++i) {
        if (numbers[size_t(i)] > 255)
            return hostFailure(WebUrl::Failure::Ipv4OutOfRange);
    }
    const quint64 lastLimit = quint64(1) << (8 * (5 - count));
    if (numbers[size_t(count - 1)] >= lastLimit)
        return hostFailure(WebUrl::Failure::Ipv4OutOfRange);
    quint64 address = numbers[size_t(count - 1)];
    for (qsizetype i = 0; i + 1 < count; ++i)
        address += numbers[size_t(i)] << (8 * (3 - i));
    return {QStringLiteral("%1.%2.%3.%4")
                .arg(address >> 24)
                .arg((address >> 16) & 0xFF)
                .arg((address >> 8) & 0xFF)
                .arg(address & 0xFF),
            WebUrl::Failure::None};
}

HostResult parseIpv6(const std::u32string& in)
{
    std::array<quint16, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    size_t p = 0;
    const auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
    const HostResult bad = hostFailure(WebUrl::Failure::Ipv6Invalid);
    if (at(p) == U':') {
        if (at(p + 1) != U':')
            return bad;
        p += 2;
        ++pieceIndex;
        compress = pieceIndex;
    }
    while (at(p) != kEof) {
        if (pieceIndex == 8)
            return bad;
        if (at(p) == U':') {
            if (compress >= 0)
                return bad;
            ++p;
            ++pieceIndex;
            compress = pieceIndex;
            continue;
        }
        int value = 0;
        int length = 0;
        while (length < 4 && isAsciiHexDigit(at(p))) {
            value = value * 16 + hexValue(at(p));
            ++p;
            ++length;
        }
        if (at(p) == U'.') {
            if (length == 0)
                return bad;
            p -= size_t(length);
            if (pieceIndex > 6)
                return bad;
            int numbersSeen = 0;
            while (at(p) != kEof) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == U'.' && numbersSeen < 4)
                        ++p;
                    else
                        return bad;
                }
                if (!isAsciiDigit(at(p)))
                    return bad;
                while (isAsciiDigit(at(p))) {
                    const int number = int(at(p) - U'0');
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return bad;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255)
                        return bad;
                    ++p;
                }
                address[size_t(pieceIndex)] =
                    quint16(address[size_t(pieceIndex)] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return bad;
            break;
        }
        if (at(p) == U':') {
            ++p;
            if (at(p) == kEof)
                return bad;
        } else if (at(p) != kEof) {
            return bad;
        }
        address[size_t(pieceIndex)] = quint16(value);
        ++pieceIndex;
    }
    if (compress >= 0) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[size_t(pieceIndex)], address[size_t(compress + swaps - 1)]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return bad;
    }

    // The first longest run of two or more zero pieces is written as "::".
    int bestStart = -1;
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        if (address[size_t(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[size_t(j)] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    QString out = QStringLiteral("[");
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[size_t(i)] == 0)
            continue;
        ignore0 = false;
        if (i == bestStart) {
            out += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            ignore0 = true;
            continue;
        }
        out += QString::number(address[size_t(i)], 16);
        if (i != 7)
            out += u':';
    }
    out += u']';
    return {out, WebUrl::Failure::None};
}

HostResult parseOpaqueHost(const std::u32string& in)
{
    for (const char32_t c : in) {
        if (isForbiddenHostCodePoint(c))
            return hostFailure(WebUrl::Failure::ForbiddenHostChar);
    }
    QString out;
    for (const char32_t c : in)
        appendEncoded(out, c, EncodeSet::C0Control);
    return {out, WebUrl::Failure::None};
}

HostResult parseHost(const std::u32string& in, bool notSpecial)
{
    if (!in.empty() && in.front() == U'[') {
        if (in.back() != U']')
            return hostFailure(WebUrl::Failure::Ipv6Unclosed);
        return parseIpv6(in.substr(1, in.size() - 2));
    }
    if (notSpecial)
        return parseOpaqueHost(in);
    const QString domain = QString::fromUtf8(percentDecode(fromCodePoints(in).toUtf8()));
    // UTS #46 keeps ASCII as it is, so these would be refused after it too;
    // checked first, they never reach libidn2, which reads up to a NUL.
    for (const QChar c : domain) {
        if (c.unicode() < 0x80 && isForbiddenDomainCodePoint(c.unicode()))
            return hostFailure(WebUrl::Failure::ForbiddenHostChar);
    }
    const std::optional<QString> ascii = WebUrl::domainToAscii(domain);
    if (!ascii)
        return hostFailure(WebUrl::Failure::InvalidDomain);
    for (const QChar c : *ascii) {
        if (isForbiddenDomainCodePoint(c.unicode()))
            return hostFailure(WebUrl::Failure::ForbiddenHostChar);
    }
    if (endsInANumber(*ascii))
        return parseIpv4(*ascii);
    return {*ascii, WebUrl::Failure::None};
}

bool isDotLike(char16_t c)
{
    return c == u'.' || c == u'\u3002' || c == u'\uFF0E' || c == u'\uFF61';
}

// The right-to-left rule of RFC 5893 for one label of a domain that holds
// right-to-left text.
bool meetsBidiRule(const QString& label)
{
    const std::u32string cps = toCodePoints(label);
    if (cps.empty())
        return true;
    const auto dir = [](char32_t c) { return QChar::direction(c); };
    const QChar::Direction first = dir(cps.front());
    if (first != QChar::DirL && first != QChar::DirR && first != QChar::DirAL)
        return false;
    const bool rtl = first != QChar::DirL;
    bool hasEn = false;
    bool hasAn = false;
    for (const char32_t c : cps) {
        const QChar::Direction d = dir(c);
        hasEn = hasEn || d == QChar::DirEN;
        hasAn = hasAn || d == QChar::DirAN;
        const bool common = d == QChar::DirEN || d == QChar::DirES || d == QChar::DirCS ||
                            d == QChar::DirET || d == QChar::DirON || d == QChar::DirBN ||
                            d == QChar::DirNSM;
        const bool allowed =
            rtl ? (common || d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN)
                : (common || d == QChar::DirL);
        if (!allowed)
            return false;
    }
    size_t end = cps.size();
    while (end > 0 && dir(cps[end - 1]) == QChar::DirNSM)
        --end;
    if (end == 0)
        return false;
    const QChar::Direction last = dir(cps[end - 1]);
    if (rtl) {
        return (last == QChar::DirR || last == QChar::DirAL || last == QChar::DirEN ||
                last == QChar::DirAN) &&
               !(hasEn && hasAn);
    }
    return last == QChar::DirL || last == QChar::DirEN;
}

bool isRtlText(const QString& label)
{
    for (const char32_t c : toCodePoints(label)) {
        const QChar::Direction d = QChar::direction(c);
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> WebUrl::domainToAscii(const QString& domain)
{
    // Unicode 15.1 maps capital sharp s to ß; the tables of libidn2 still
    // map it to "ss", which names another domain.
    QString text = domain;
    text.replace(QChar(0x1E9E), QChar(0x00DF));

    QStringList labels;
    QString current;
    for (const QChar c : text) {
        if (isDotLike(c.unicode())) {
            labels << current;
            current.clear();
        } else {
            current += c;
        }
    }
    labels << current;

    // Each label on its own: libidn2 would also hold a whole domain to the
    // lengths and hyphen rules of DNS, which browsers leave to DNS.
    QStringList out;
    // The labels the right-to-left rule applies to: as in the IDNA library
    // of browsers, those from the first international label on ("1.ي" is
    // taken, "ي.1" is not).
    QStringList bidiChecked;
    bool bidiDomain = false;
    for (const QString& label : std::as_const(labels)) {
        bool ascii = true;
        for (const QChar c : label)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii && !label.startsWith(u"xn--", Qt::CaseInsensitive)) {
            out << label.toLower();
            if (!bidiChecked.isEmpty())
                bidiChecked << label.toLower();
            continue;
        }
        // Without the library no international name can be read: the
        // address is refused rather than looked up as something else.
        const IdnLibrary* idn = IdnLibrary::get();
        if (!idn)
            return std::nullopt;
        const QByteArray utf8 = label.toUtf8();
        char* lookedUp = nullptr;
        const int rc = idn->lookup_u8(reinterpret_cast<const uint8_t*>(utf8.constData()),
                                      reinterpret_cast<uint8_t**>(&lookedUp),
                                      IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK) {
            idn->free(lookedUp);
            return std::nullopt;
        }
        const QString aLabel = QString::fromLatin1(lookedUp);
        idn->free(lookedUp);
        out << aLabel;
        QString uLabel = aLabel;
        if (aLabel.startsWith(u"xn--")) {
            char* decoded = nullptr;
            if (idn->to_unicode_8z8z(aLabel.toLatin1().constData(), &decoded, 0) != IDN2_OK) {
                idn->free(decoded);
                return std::nullopt;
            }
            uLabel = QString::fromUtf8(decoded);
            idn->free(decoded);
        }
        bidiChecked << uLabel;
        bidiDomain = bidiDomain || isRtlText(uLabel);
    }
    if (bidiDomain) {
        for (const QString& label : std::as_const(bidiChecked)) {
            if (!meetsBidiRule(label))
                return std::nullopt;
        }
    }
    const QString result = out.join(u'.');
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

class WebUrl::Parser
{
public:
    enum class State
    {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment
    };

    static WebUrl run(const QString& raw, const WebUrl* base);
};

bool WebUrl::isSpecial() const
{
    return isSpecialScheme(m_scheme);
}

QString WebUrl::path() const
{
    if (m_opaquePath)
        return m_opaque;
    QString out;
    for (const QString& segment : m_path)
        out += u'/' + segment;
    return out;
}

QString WebUrl::href(bool withFragment) const
{
    QString out = m_scheme + u':';
    if (m_host) {
        out += QStringLiteral("//");
        if (!m_username.isEmpty() || !m_password.isEmpty()) {
            out += m_username;
            if (!m_password.isEmpty())
                out += u':' + m_password;
            out += u'@';
        }
        out += *m_host;
        if (m_port >= 0)
            out += u':' + QString::number(m_port);
    } else if (!m_opaquePath && m_path.size() > 1 && m_path.first().isEmpty()) {
        out += QStringLiteral("/.");
    }
    out += path();
    if (m_query)
        out += u'?' + *m_query;
    if (withFragment && m_fragment)
        out += u'#' + *m_fragment;
    return out;
}

WebUrl WebUrl::parse(const QString& input, const WebUrl* base)
{
    return Parser::run(input, base);
}

WebUrl WebUrl::Parser::run(const QString& raw, const WebUrl* base)
{
    std::u32string in;
    {
        std::u32string all = toCodePoints(raw);
        size_t begin = 0;
        size_t end = all.size();
        while (begin < end && all[begin] <= 0x20)
            ++begin;
        while (end > begin && all[end - 1] <= 0x20)
            --end;
        for (size_t i = begin; i < end; ++i) {
            if (all[i] != U'\t' && all[i] != U'\n' && all[i] != U'\r')
                in.push_back(all[i]);
        }
    }

    WebUrl url;
    const auto fail = [&url](Failure f, const QString& detail = {}) {
        WebUrl failed;
        failed.m_failure = f;
        failed.m_failureDetail = detail;
        url = failed;
        return url;
    };
    const auto special = [&url] { return isSpecialScheme(url.m_scheme); };
    const auto shortenPath = [&url] {
        if (url.m_scheme == u"file" && url.m_path.size() == 1 &&
            isWindowsDriveLetter(url.m_path.first()))
            return;
        if (!url.m_path.isEmpty())
            url.m_path.removeLast();
    };
    const auto copyAuthority = [&url, base] {
        url.m_username = base->m_username;
        url.m_password = base->m_password;
        url.m_host = base->m_host;
        url.m_port = base->m_port;
    };
    const auto copyPath = [&url, base] {
        url.m_path = base->m_path;
        url.m_opaquePath = base->m_opaquePath;
        url.m_opaque = base->m_opaque;
    };

    State state = State::SchemeStart;
    std::u32string buffer;
    // A "?" or "#" starts the query or the fragment; true when it did.
    const auto startsQueryOrFragment = [&url, &state](char32_t c) {
        if (c == U'?') {
            url.m_query = QString();
            state = State::Query;
            return true;
        }
        if (c == U'#') {
            url.m_fragment = QString();
            state = State::Fragment;
            return true;
        }
        return false;
    };
    // An address relative to its base, which took the base's query, goes on
    // with a query or a fragment of its own; true when a path follows instead.
    const auto ownQueryOrFragment = [&url, base, &startsQueryOrFragment](char32_t c) {
        url.m_query = base->m_query;
        if (startsQueryOrFragment(c) || c == kEof)
            return false;
        url.m_query.reset();
        return true;
    };
    // The host gathered in the buffer, parsed; the failed address when it is none.
    const auto takeHost = [&](bool localhostIsEmpty) -> std::optional<WebUrl> {
        const HostResult host = parseHost(buffer, !special());
        if (!host.host)
            return fail(host.failure, fromCodePoints(buffer));
        url.m_host = localhostIsEmpty && *host.host == u"localhost" ? QString() : *host.host;
        buffer.clear();
        return std::nullopt;
    };
    bool atSignSeen = false;
    bool insideBrackets = false;
    bool passwordTokenSeen = false;
    const qint64 n = qint64(in.size());
    const auto at = [&in, n](qint64 i) { return i >= 0 && i < n ? in[size_t(i)] : kEof; };

    for (qint64 p = 0;; ++p) {
        const char32_t c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (isAsciiAlpha(c)) {
                buffer.push_back(asciiLower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;
        case State::Scheme:
            if (isAsciiAlpha(c) || isAsciiDigit(c) || c == U'+' || c == U'-' || c == U'.') {
                buffer.push_back(asciiLower(c));
            } else if (c == U':') {
                url.m_scheme = fromCodePoints(buffer);
                buffer.clear();
                if (url.m_scheme == u"file") {
                    state = State::File;
                } else if (special() && base && base->m_scheme == url.m_scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(p + 1) == U'/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.m_opaquePath = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;
        case State::NoScheme:
            if (!base || (base->m_opaquePath && c != U'#'))
                return fail(Failure::MissingScheme);
            if (base->m_opaquePath && c == U'#') {
                url.m_scheme = base->m_scheme;
                copyPath();
                url.m_query = base->m_query;
                url.m_fragment = QString();
                state = State::Fragment;
            } else if (base->m_scheme != u"file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            if (c == U'/' && at(p + 1) == U'/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == U'/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::Relative:
            url.m_scheme = base->m_scheme;
            if (c == U'/' || (special() && c == U'\\')) {
                state = State::RelativeSlash;
            } else {
                copyAuthority();
                copyPath();
                if (ownQueryOrFragment(c)) {
                    shortenPath();
                    state = State::Path;
                    --p;
                }
            }
            break;
        case State::RelativeSlash:
            if (special() && (c == U'/' || c == U'\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == U'/') {
                state = State::Authority;
            } else {
                copyAuthority();
                state = State::Path;
                --p;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == U'/' && at(p + 1) == U'/')
                ++p;
            else
                --p;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != U'/' && c != U'\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::Authority:
            if (c == U'@') {
                if (atSignSeen)
                    buffer.insert(0, U"%40");
                atSignSeen = true;
                for (const char32_t b : buffer) {
                    if (b == U':' && !passwordTokenSeen) {
                        passwordTokenSeen = true;
                        continue;
                    }
                    appendEncoded(passwordTokenSeen ? url.m_password : url.m_username, b,
                                  EncodeSet::UserInfo);
                }
                buffer.clear();
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                if (atSignSeen && buffer.empty())
                    return fail(Failure::CredentialsNoHost);
                p -= qint64(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(c);
            }
            break;
        case State::Host:
            if (c == U':' && !insideBrackets) {
                if (buffer.empty())
                    return fail(Failure::HostMissing);
                if (std::optional<WebUrl> failed = takeHost(false))
                    return *failed;
                state = State::Port;
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                --p;
                if (special() && buffer.empty())
                    return fail(Failure::HostMissing);
                if (std::optional<WebUrl> failed = takeHost(false))
                    return *failed;
                state = State::PathStart;
            } else {
                if (c == U'[')
                    insideBrackets = true;
                if (c == U']')
                    insideBrackets = false;
                buffer.push_back(c);
            }
            break;
        case State::Port:
            if (isAsciiDigit(c)) {
                buffer.push_back(c);
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                if (!buffer.empty()) {
                    quint64 port = 0;
                    for (const char32_t d : buffer) {
                        port = port * 10 + quint64(d - U'0');
                        if (port > 65535)
                            return fail(Failure::PortOutOfRange, fromCodePoints(buffer));
                    }
                    url.m_port = int(port) == defaultPort(url.m_scheme) ? -1 : int(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                qint64 end = p;
                while (end < n && at(end) != U'/' && at(end) != U'?' && at(end) != U'#' &&
                       at(end) != U'\\')
                    ++end;
                return fail(Failure::PortInvalid,
                            fromCodePoints(buffer) +
                                fromCodePoints(in.substr(size_t(p), size_t(end - p))));
            }
            break;
        case State::File:
            url.m_scheme = QStringLiteral("file");
            url.m_host = QString();
            if (c == U'/' || c == U'\\') {
                state = State::FileSlash;
            } else if (base && base->m_scheme == u"file") {
                url.m_host = base->m_host;
                copyPath();
                if (ownQueryOrFragment(c)) {
                    if (!startsWithWindowsDriveLetter(in, size_t(p)))
                        shortenPath();
                    else
                        url.m_path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == U'/' || c == U'\\') {
                state = State::FileHost;
            } else {
                if (base && base->m_scheme == u"file") {
                    url.m_host = base->m_host;
                    if (!startsWithWindowsDriveLetter(in, size_t(p)) && !base->m_path.isEmpty() &&
                        isWindowsDriveLetter(base->m_path.first()))
                        url.m_path.append(base->m_path.first());
                }
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
                --p;
                if (isWindowsDriveLetter(buffer, false)) {
                    state = State::Path; // the buffer is the path's first segment
                } else if (buffer.empty()) {
                    url.m_host = QString();
                    state = State::PathStart;
                } else {
                    if (std::optional<WebUrl> failed = takeHost(true))
                        return *failed;
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(c);
            }
            break;
        case State::PathStart:
            if (special()) {
                state = State::Path;
                if (c != U'/' && c != U'\\')
                    --p;
            } else if (!startsQueryOrFragment(c) && c != kEof) {
                state = State::Path;
                if (c != U'/')
                    --p;
            }
            break;
        case State::Path:
            if (c == kEof || c == U'/' || (special() && c == U'\\') || c == U'?' || c == U'#') {
                const QString segment = fromCodePoints(buffer);
                const bool slash = c == U'/' || (special() && c == U'\\');
                if (isDoubleDot(segment)) {
                    shortenPath();
                    if (!slash)
                        url.m_path.append(QString());
                } else if (isSingleDot(segment)) {
                    if (!slash)
                        url.m_path.append(QString());
                } else {
                    QString kept = segment;
                    if (url.m_scheme == u"file" && url.m_path.isEmpty() &&
                        isWindowsDriveLetter(buffer, false))
                        kept[1] = u':';
                    url.m_path.append(kept);
                }
                buffer.clear();
                startsQueryOrFragment(c);
            } else {
                QString encoded;
                appendEncoded(encoded, c, EncodeSet::Path);
                for (const QChar e : std::as_const(encoded))
                    buffer.push_back(e.unicode());
            }
            break;
        case State::OpaquePath:
            if (!startsQueryOrFragment(c) && c != kEof)
                appendEncoded(url.m_opaque, c, EncodeSet::C0Control);
            break;
        case State::Query:
            if (c == U'#' || c == kEof) {
                const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
                QString& query = *url.m_query;
                for (const char32_t b : buffer)
                    appendEncoded(query, b, set);
                buffer.clear();
                if (c == U'#') {
                    url.m_fragment = QString();
                    state = State::Fragment;
                }
            } else {
                buffer.push_back(c);
            }
            break;
        case State::Fragment:
            if (c != kEof)
                appendEncoded(*url.m_fragment, c, EncodeSet::Fragment);
            break;
        }
        if (p >= n)
            break;
    }
    return url;
}
