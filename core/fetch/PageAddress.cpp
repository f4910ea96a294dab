#include "fetch/PageAddress.h"

#include <QUrl>

namespace {

bool isSpecialScheme(const QByteArray& scheme)
{
    return scheme == "http" || scheme == "https";
}

bool isAsciiAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(char16_t c)
{
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

enum class EncodeSet
{
    Query,
    Path,
    UserInfo
};

// The percent-encode sets of the URL Standard; a '%' is always left as it
// is, as browsers do.
bool mustEncode(quint8 c, EncodeSet set)
{
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>')
        return true;
    switch (set) {
    case EncodeSet::Query:
        return c == '\''; // for http and https only, which is all that reaches here
    case EncodeSet::Path:
        return c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::UserInfo:
        return c == '?' || c == '^' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
               c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '|';
    }
    return false;
}

QByteArray percentEncode(const QString& text, EncodeSet set)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const quint8 c = quint8(ch);
        if (mustEncode(c, set)) {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xF]);
        } else {
            out.append(char(c));
        }
    }
    return out;
}

// Code points that no host name may hold, once percent-decoded.
bool isForbiddenInHost(char16_t c)
{
    return c <= 0x20 || c == 0x7F || c == u'#' || c == u'%' || c == u'/' || c == u':' ||
           c == u'<' || c == u'>' || c == u'?' || c == u'@' || c == u'[' || c == u'\\' ||
           c == u']' || c == u'^' || c == u'|';
}

PageAddress::Parsed failure(const QString& problem)
{
    return {false, {}, problem};
}

} // namespace

PageAddress::Parsed PageAddress::parse(const QString& typed)
{
    // What the URL parser of a browser strips: C0 controls and spaces
    // around the address, and every tab and line break inside it.
    QString text;
    text.reserve(typed.size());
    for (const QChar c : typed) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            text.append(c);
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    text = text.mid(begin, end - begin);
    if (text.isEmpty())
        return failure(QStringLiteral("empty address"));

    // A scheme is letters, digits, "+-." before a colon; "host:8080" and
    // "user:password@host" name none, and are http.
    qsizetype colon = 0;
    while (colon < text.size() && isSchemeChar(text.at(colon).unicode()))
        ++colon;
    bool hasScheme = colon > 0 && colon < text.size() && text.at(colon) == u':' &&
                     isAsciiAlpha(text.at(0).unicode());
    if (hasScheme && !text.mid(colon + 1).startsWith(u"//")) {
        const qsizetype slash = text.indexOf(u'/');
        const QString authority = slash < 0 ? text : text.left(slash);
        const QString afterColon = authority.mid(colon + 1);
        bool digitsOnly = !afterColon.isEmpty();
        for (const QChar c : afterColon)
            digitsOnly = digitsOnly && c.isDigit() && c.unicode() < 0x80;
        if (digitsOnly || authority.contains(u'@'))
            hasScheme = false;
    }
    if (!hasScheme)
        text.prepend(QStringLiteral("http://"));
    colon = text.indexOf(u':');
    const QByteArray scheme = text.left(colon).toLatin1().toLower();
    if (!isSpecialScheme(scheme)) {
        // Refused by the fetcher, which names the scheme in its reason.
        return {true, text.toUtf8(), {}};
    }

    // As in browsers, a backslash is a slash in an http address, and any
    // number of them may follow the scheme.
    QString rest = text.mid(colon + 1);
    rest.replace(u'\\', u'/');
    qsizetype at = 0;
    while (at < rest.size() && rest.at(at) == u'/')
        ++at;
    rest = rest.mid(at);

    const qsizetype fragment = rest.indexOf(u'#');
    if (fragment >= 0)
        rest.truncate(fragment); // never sent
    qsizetype authorityEnd = rest.size();
    for (const char16_t stop : {u'/', u'?'}) {
        const qsizetype found = rest.indexOf(QChar(stop));
        if (found >= 0 && found < authorityEnd)
            authorityEnd = found;
    }
    QString authority = rest.left(authorityEnd);
    QString pathAndQuery = rest.mid(authorityEnd);

    QByteArray userInfo;
    if (const qsizetype atSign = authority.lastIndexOf(u'@'); atSign >= 0) {
        const QString credentials = authority.left(atSign);
        authority = authority.mid(atSign + 1);
        const qsizetype split = credentials.indexOf(u':');
        userInfo =
            percentEncode(split < 0 ? credentials : credentials.left(split), EncodeSet::UserInfo);
        if (split >= 0)
            userInfo += ':' + percentEncode(credentials.mid(split + 1), EncodeSet::UserInfo);
        userInfo += '@';
    }

    QString host = authority;
    QByteArray port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return failure(QStringLiteral("unclosed IPv6 address"));
        const QString after = host.mid(close + 1);
        host = host.left(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return failure(QStringLiteral("bad text after the IPv6 address"));
        port = after.mid(1).toLatin1();
    } else if (const qsizetype portColon = host.lastIndexOf(u':'); portColon >= 0) {
        port = host.mid(portColon + 1).toUtf8();
        host = host.left(portColon);
    }
    for (const char c : port) {
        if (c < '0' || c > '9')
            return failure(QStringLiteral("bad port number"));
    }
    if (!port.isEmpty() && port.toLongLong() > 65535)
        return failure(QStringLiteral("port number out of range"));
    if (host.isEmpty())
        return failure(QStringLiteral("no host name"));

    QByteArray asciiHost;
    if (host.startsWith(u'[')) {
        asciiHost = host.toLatin1();
        if (QUrl(QStringLiteral("http://") + host + u'/').host().isEmpty())
            return failure(QStringLiteral("bad IPv6 address"));
    } else {
        const QString decoded = QUrl::fromPercentEncoding(host.toUtf8());
        for (const QChar c : decoded) {
            if (isForbiddenInHost(c.unicode()))
                return failure(QStringLiteral("bad host name"));
        }
        asciiHost = QUrl::toAce(decoded);
        if (asciiHost.isEmpty())
            return failure(QStringLiteral("bad host name"));
        for (const char c : asciiHost) {
            if (isForbiddenInHost(char16_t(quint8(c))) || quint8(c) >= 0x80)
                return failure(QStringLiteral("bad host name"));
        }
    }

    QString path = pathAndQuery;
    QString query;
    const qsizetype question = pathAndQuery.indexOf(u'?');
    if (question >= 0) {
        path = pathAndQuery.left(question);
        query = pathAndQuery.mid(question + 1);
    }
    if (path.isEmpty())
        path = QStringLiteral("/");

    QByteArray url = scheme + "://" + userInfo + asciiHost;
    if (!port.isEmpty())
        url += ':' + port;
    url += percentEncode(path, EncodeSet::Path);
    if (question >= 0)
        url += '?' + percentEncode(query, EncodeSet::Query);
    return {true, url, {}};
}
