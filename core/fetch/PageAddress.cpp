#include "fetch/PageAddress.h"

#include "fetch/WebUrl.h"

namespace {

Result<QByteArray> failure(const QString& problem)
{
    return Error{ErrorKind::BadAddress, problem};
}

bool isSchemeChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'-' || c == u'.';
}

// What the URL parser drops before it reads an address.
QString stripped(const QString& typed)
{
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
    return text.mid(begin, end - begin);
}

// Full-width forms (as an input method types them) made ASCII.
QString halfWidth(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            out.append(QChar(char16_t(u - 0xFEE0)));
        else if (u == 0x3000)
            out.append(u' ');
        else
            out.append(c);
    }
    return out;
}

// The http or https an address starts with, or empty.
QString leadingWebScheme(const QString& text)
{
    if (text.startsWith(u"https", Qt::CaseInsensitive))
        return QStringLiteral("https");
    if (text.startsWith(u"http", Qt::CaseInsensitive))
        return QStringLiteral("http");
    return {};
}

// "ｈｔｔｐ://", "http：//", "http：／／": a scheme, colon or slashes typed in
// full width. A browser finds no scheme there; read as a host name it would
// be "http", another site.
QString fullWidthProblem(const QString& text)
{
    const QString head = text.left(8);
    const QString folded = halfWidth(head);
    const QString scheme = leadingWebScheme(folded);
    if (scheme.isEmpty())
        return {};
    qsizetype end = scheme.size();
    if (end < folded.size() && folded.at(end) == u':')
        ++end;
    else if (!folded.mid(end).startsWith(u"//"))
        return {};
    while (end < folded.size() && end < scheme.size() + 3 && folded.at(end) == u'/')
        ++end;
    if (head.left(end) == folded.left(end))
        return {};
    return QStringLiteral(u"网址开头「%1」含有全角字符，应为半角的 %2://…")
        .arg(head.left(end), scheme.toLower());
}

// "http//www.example.com/": the colon after the scheme is missing, and a
// browser would send the request to a host named "http".
QString missingColonProblem(const QString& text)
{
    const QString scheme = leadingWebScheme(text);
    if (scheme.isEmpty())
        return {};
    const QStringView after = QStringView(text).mid(scheme.size());
    if (!after.startsWith(u"//") && !after.startsWith(u"\\\\"))
        return {};
    return QStringLiteral(u"网址缺少冒号（应为 %1://…）").arg(scheme.toLower());
}

// The schemes whose addresses always have a host: after "http:" the parser
// reads a host whatever follows, slashes, backslashes or none.
bool isSpecialScheme(QStringView scheme)
{
    static const char16_t* const kSpecial[] = {u"http", u"https", u"ftp", u"ws", u"wss", u"file"};
    for (const char16_t* special : kSpecial) {
        if (scheme.compare(QStringView(special), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the text names a scheme of its own. "example.com:8080/" and
// "user:password@example.com/" read as a scheme to a browser; typed in the
// site table they are an address without one. "http:" and the like always
// name theirs: "http:admin:pw@example.com/" is a user admin at example.com,
// as the browser reads it, not a user "http".
bool namesScheme(const QString& text)
{
    qsizetype colon = 0;
    while (colon < text.size() && isSchemeChar(text.at(colon).unicode()))
        ++colon;
    if (colon == 0 || colon >= text.size() || text.at(colon) != u':' ||
        !(text.at(0).isLetter() && text.at(0).unicode() < 0x80))
        return false;
    if (isSpecialScheme(QStringView(text).left(colon)))
        return true;
    const QStringView rest = QStringView(text).mid(colon + 1);
    if (rest.startsWith(u"//"))
        return true;
    // Read as an http address, which ends its host at a backslash too.
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest.at(authorityEnd) != u'/' &&
           rest.at(authorityEnd) != u'\\' && rest.at(authorityEnd) != u'?' &&
           rest.at(authorityEnd) != u'#')
        ++authorityEnd;
    const QStringView authority = rest.left(authorityEnd);
    if (authority.contains(u'@'))
        return false;
    bool digitsOnly = !authority.isEmpty();
    for (const QChar c : authority)
        digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    return !digitsOnly;
}

QString shown(const QString& part)
{
    constexpr qsizetype kLongest = 40;
    return part.size() <= kLongest ? part : part.left(kLongest) + u'…';
}

// The first character in a host that no host may hold, as an operator can
// find it again.
QString forbiddenCharIn(const QString& host)
{
    static const QString kForbidden = QStringLiteral("#/:<>?@[\\]^|%");
    for (const QChar c : host) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return c == u' ' ? QStringLiteral(u"空格")
                             : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        if (kForbidden.contains(c))
            return QString(c);
    }
    return {};
}

QString problemOf(const WebUrl& url)
{
    const QString detail = shown(url.failureDetail());
    switch (url.failure()) {
    case WebUrl::Failure::None:
        break;
    case WebUrl::Failure::MissingScheme:
        return QStringLiteral(u"网址缺少协议（如 http://）");
    case WebUrl::Failure::HostMissing:
        return QStringLiteral(u"网址缺少主机名");
    case WebUrl::Failure::CredentialsNoHost:
        return QStringLiteral(u"网址在「@」之后缺少主机名");
    case WebUrl::Failure::ForbiddenHostChar: {
        const QString c = forbiddenCharIn(url.failureDetail());
        return c.isEmpty() ? QStringLiteral(u"主机名「%1」含有不允许的字符").arg(detail)
                           : QStringLiteral(u"主机名「%1」含有不允许的字符「%2」").arg(detail, c);
    }
    case WebUrl::Failure::InvalidDomain:
        return QStringLiteral(u"主机名「%1」不是有效的域名（国际化域名规则不允许其中的字符）")
            .arg(detail);
    case WebUrl::Failure::Ipv4NonNumericPart:
        return QStringLiteral(u"IPv4 地址「%1」无效：有一段不是数字（以 0 开头的段按八进制读，"
                              u"以 0x 开头的按十六进制读）")
            .arg(detail);
    case WebUrl::Failure::Ipv4TooManyParts:
        return QStringLiteral(u"IPv4 地址「%1」无效：多于四段").arg(detail);
    case WebUrl::Failure::Ipv4OutOfRange:
        return QStringLiteral(u"IPv4 地址「%1」无效：数值超出范围（每段最大 255）").arg(detail);
    case WebUrl::Failure::Ipv6Unclosed:
        return QStringLiteral(u"IPv6 地址「%1」缺少右方括号「]」").arg(detail);
    case WebUrl::Failure::Ipv6Invalid:
        return QStringLiteral(u"IPv6 地址「%1」无效").arg(detail);
    case WebUrl::Failure::PortInvalid:
        return QStringLiteral(u"端口号「%1」无效：只能由数字组成").arg(detail);
    case WebUrl::Failure::PortOutOfRange:
        return QStringLiteral(u"端口号「%1」超出范围（应为 0–65535）").arg(detail);
    }
    return QStringLiteral(u"网址无法解析");
}

} // namespace

Result<QByteArray> PageAddress::parse(const QString& typed)
{
    QString text = stripped(typed);
    if (text.isEmpty())
        return failure(QStringLiteral(u"网址为空"));

    if (const QString problem = fullWidthProblem(text); !problem.isEmpty())
        return failure(problem);
    if (!namesScheme(text)) {
        if (const QString problem = missingColonProblem(text); !problem.isEmpty())
            return failure(problem);
        text.prepend(QStringLiteral("http://"));
    }

    const WebUrl url = WebUrl::parse(text);
    if (!url.isValid())
        return failure(problemOf(url));
    // Schemes other than http and https are refused by the fetcher, which
    // names the scheme in its reason.
    return url.href(false).toLatin1();
}
