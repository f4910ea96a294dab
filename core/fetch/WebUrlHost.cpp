/*
 * Turns the host text of an address into its serialized form, or into the reason it is refused.
 * parseHost chooses the reading: brackets mean IPv6, a scheme that is not special means an opaque
 * host, and the rest is percent-decoded and passed to domainToAscii. Only that ASCII result is
 * tested for a number at its end, which sends it on to parseIpv4. domainToAscii works label by
 * label, using libidn2 for international ones, and applies the right-to-left rule once the labels
 * are known.
 */
#include "fetch/WebUrlHost.h"

#include "fetch/IdnLibrary.h"
#include "fetch/WebUrlText.h"

#include <QByteArray>
#include <QStringList>

#include <array>

using namespace WebUrlText;
using WebUrlHost::HostResult;

namespace {

// A number of an IPv4 address in decimal, octal ("0" first) or hex ("0x"
// first); values past 2^32 are all the same to the caller, so they are capped.
std::optional<quint64> parseIpv4Number(QStringView in)
{
    if (in.isEmpty())
        return std::nullopt;
    int radix = 10;
    // At least two characters are needed for a prefix, so a lone "0" stays decimal. "0x10" is 16
    // and "010" is 8.
    if (in.size() >= 2 && in.at(0) == u'0' && (in.at(1) == u'x' || in.at(1) == u'X')) {
        radix = 16;
        in = in.mid(2);
    } else if (in.size() >= 2 && in.at(0) == u'0') {
        radix = 8;
        in = in.mid(1);
    }
    // Only a bare "0x" gets here empty, and it counts as zero.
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
        // A digit outside the radix refuses the whole number: "08" is no octal number and does not
        // fall back to decimal.
        if (digit < 0)
            return std::nullopt;
        value = value * quint64(radix) + quint64(digit);
        // The cap lies above the largest limit parseIpv4 tests, 2^32, so a capped value is still
        // refused, and it is low enough that the next multiplication by 16 cannot overflow.
        if (value > (quint64(1) << 40))
            value = quint64(1) << 40;
    }
    return value;
}

// Decides whether a host has to be an IPv4 address, by its last part alone. One trailing dot is
// ignored, so "1.2.3.4." counts and "1.2.3.a" does not.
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
        // Plain digits count even if they are no valid number. "a.09" therefore goes to parseIpv4
        // and is refused there, instead of passing as a domain name.
        bool digits = true;
        for (const QChar c : last)
            digits = digits && isAsciiDigit(c.unicode());
        if (digits)
            return true;
    }
    return parseIpv4Number(last).has_value();
}

HostResult hostFailure(WebUrl::Failure f)
{
    return {std::nullopt, f};
}

// Takes one to four parts, the last of which fills all the bytes the others leave. "127.1" is 1
// plus 127 shifted by 24 bits, which is 127.0.0.1.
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
    // Each part before the last stands for exactly one byte.
    for (qsizetype i = 0; i + 1 < count; ++i) {
        if (numbers[size_t(i)] > 255)
            return hostFailure(WebUrl::Failure::Ipv4OutOfRange);
    }
    // The room left for the last part: 2^32 when it stands alone, 2^24 after one part, 2^8 after
    // three.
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

// Takes the text between the brackets. pieceIndex is the next of the eight pieces to fill, and
// compress is the index just after a "::", or -1 while none was seen.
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
        // A "::" takes up one piece of its own, so it stands for at least one zero piece.
        ++pieceIndex;
        compress = pieceIndex;
    }
    while (at(p) != kEof) {
        if (pieceIndex == 8)
            return bad;
        // The colon after a piece is consumed together with that piece, so a colon here is the
        // second one of a "::". Only one such gap is allowed, as two would leave their lengths
        // open.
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
        // Stops after four digits. A fifth is then neither a colon nor the end, and is refused
        // below.
        while (length < 4 && isAsciiHexDigit(at(p))) {
            value = value * 16 + hexValue(at(p));
            ++p;
            ++length;
        }
        if (at(p) == U'.') {
            if (length == 0)
                return bad;
            // The digits just read as hex begin a dotted IPv4 tail, so they are read again as
            // decimal.
            p -= size_t(length);
            // The tail fills two pieces, so it can start at index 6 at the latest.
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
                    // -1 means no digit yet. A zero followed by another digit is refused, so "01"
                    // is no valid part here, unlike in parseIpv4.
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
                // Two decimal parts share one piece: "1.2" becomes 1 * 0x100 + 2 = 0x0102. The
                // index moves on after the second and the fourth.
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
            // A single colon at the very end is refused, while "1::" passes because another colon
            // follows.
            if (at(p) == kEof)
                return bad;
        } else if (at(p) != kEof) {
            return bad;
        }
        address[size_t(pieceIndex)] = quint16(value);
        ++pieceIndex;
    }
    if (compress >= 0) {
        // Moves the pieces read after the "::" to the end, leaving zeros in the gap. For "1::2"
        // compress is 2 and pieceIndex 3, so one swap takes the 2 from index 2 to index 7.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[size_t(pieceIndex)], address[size_t(compress + swaps - 1)]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        // Without a "::" all eight pieces must be written out.
        return bad;
    }

    // The first longest run of two or more zero pieces is written as "::".
    int bestStart = -1;
    // Starting at 1 leaves a single zero piece written as "0", and the strict comparison below
    // keeps the earlier of two equal runs.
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
            // A piece before the run has already written its own colon, so only a run at the very
            // start writes both.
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

// The host of a scheme that is not special: it is neither decoded nor mapped, and its case is
// kept. Empty text gives an empty host, not a failure.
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

// The ideographic, fullwidth and halfwidth full stops separate labels just as "." does.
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
    // The first character sets the direction of the label and must be a letter of either
    // direction, so a label such as "1" fails.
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
    // Nonspacing marks at the end are passed over, because the rule judges the last character
    // before them.
    size_t end = cps.size();
    while (end > 0 && dir(cps[end - 1]) == QChar::DirNSM)
        --end;
    if (end == 0)
        return false;
    const QChar::Direction last = dir(cps[end - 1]);
    if (rtl) {
        // A right-to-left label may end in a letter or a digit, but must not mix European and
        // Arabic digits.
        return (last == QChar::DirR || last == QChar::DirAL || last == QChar::DirEN ||
                last == QChar::DirAN) &&
               !(hasEn && hasAn);
    }
    return last == QChar::DirL || last == QChar::DirEN;
}

// Arabic digits count as well as letters, so a label can bring in the rule without holding a
// right-to-left letter.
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

HostResult WebUrlHost::parseHost(const std::u32string& in, bool notSpecial)
{
    // Tested before the kind of scheme, so an IPv6 address is read the same way under each scheme.
    if (!in.empty() && in.front() == U'[') {
        if (in.back() != U']')
            return hostFailure(WebUrl::Failure::Ipv6Unclosed);
        return parseIpv6(in.substr(1, in.size() - 2));
    }
    if (notSpecial)
        return parseOpaqueHost(in);
    // Percent-encoded bytes are decoded before the name is mapped, so "ex%61mple" and "example"
    // are the same host.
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
    // Mapping can turn a character beyond ASCII into an ASCII one, so the result is tested again.
    for (const QChar c : *ascii) {
        if (isForbiddenDomainCodePoint(c.unicode()))
            return hostFailure(WebUrl::Failure::ForbiddenHostChar);
    }
    // Asked of the mapped text, so other forms of dots and digits that became ASCII also count as
    // an IPv4 address.
    if (endsInANumber(*ascii))
        return parseIpv4(*ascii);
    return {*ascii, WebUrl::Failure::None};
}

std::optional<QString> WebUrl::domainToAscii(const QString& domain)
{
    // Unicode 15.1 maps capital sharp s to ß; the tables of libidn2 still
    // map it to "ss", which names another domain.
    QString text = domain;
    text.replace(QChar(0x1E9E), QChar(0x00DF));

    // Empty labels are kept: "a." splits into "a" and "", and joining them gives the trailing dot
    // back.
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
        // Plain ASCII labels only need lower case and do not involve the library. One that starts
        // with "xn--" claims to be an encoded international name, so it goes through the library
        // to be checked.
        if (ascii && !label.startsWith(u"xn--", Qt::CaseInsensitive)) {
            out << label.toLower();
            // The list stays empty until the first international label, so ASCII labels before
            // that one are not held to the rule.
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
        // Memory the library allocates has to go back through its own free function, on the
        // failure paths as well.
        char* lookedUp = nullptr;
        const int rc = idn->lookup_u8(reinterpret_cast<const uint8_t*>(utf8.constData()),
                                      reinterpret_cast<uint8_t**>(&lookedUp),
                                      IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK) {
            idn->free(lookedUp);
            return std::nullopt;
        }
        // Copies the text before the library's memory is released. The lookup form is pure ASCII,
        // so Latin-1 reads it exactly.
        const QString aLabel = QString::fromLatin1(lookedUp);
        idn->free(lookedUp);
        out << aLabel;
        // The right-to-left rule needs the real characters, so an encoded label is decoded again.
        // A label that was mapped to plain ASCII is used as it is.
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
    // One right-to-left label binds all the collected ones, which is why this waits until the loop
    // has seen the whole domain.
    if (bidiDomain) {
        for (const QString& label : std::as_const(bidiChecked)) {
            if (!meetsBidiRule(label))
                return std::nullopt;
        }
    }
    const QString result = out.join(u'.');
    // An empty domain is refused here, and parseHost reports it as InvalidDomain.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
