#include "fetch/PortAddress.h"

#include <QUrl>

#include <optional>

#include <arpa/inet.h>

namespace {
const QLatin1String kScheme("tcp://");

// An IPv6 address in its shortest form, or nothing for text that is not one.
std::optional<QByteArray> canonicalIpv6(const QString& text)
{
    // Parsing to bytes and printing them again gives one spelling for each address:
    // "0:0:0:0:0:0:0:1" comes back as "::1".
    in6_addr bytes{};
    if (inet_pton(AF_INET6, text.toLatin1().constData(), &bytes) != 1)
        return std::nullopt;
    char shortest[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &bytes, shortest, sizeof shortest))
        return std::nullopt;
    return QByteArray(shortest);
}

Error problem(const QString& what)
{
    return Error{ErrorKind::Other, what};
}
} // namespace

bool PortAddress::isPortAddress(const QString& typed)
{
    return typed.trimmed().startsWith(kScheme, Qt::CaseInsensitive);
}

Result<PortAddress> PortAddress::parse(const QString& typed)
{
    const QString text = typed.trimmed();
    if (!isPortAddress(text))
        return problem(QStringLiteral("端口检查的地址应为 tcp://主机:端口"));
    QString rest = text.mid(kScheme.size());
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.isEmpty())
        return problem(QStringLiteral("地址中没有主机和端口（应为 tcp://主机:端口）"));
    if (rest.contains(u'/') || rest.contains(u'?') || rest.contains(u'#') || rest.contains(u'@'))
        return problem(QStringLiteral("端口检查的地址只能有主机和端口（应为 tcp://主机:端口）"));

    QString host;
    QString port;
    std::optional<QByteArray> ipv6;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return problem(QStringLiteral("IPv6 地址缺少右方括号“]”"));
        // For "[::1]:22" the bracket closes at index 4, so the host is the three characters from
        // index 1, "::1", and ":22" is left for the port.
        host = rest.mid(1, close - 1);
        ipv6 = canonicalIpv6(host);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(u':'))
            return problem(QStringLiteral("地址中没有端口（应为 tcp://[IPv6 地址]:端口）"));
        port = after.mid(1);
        if (!ipv6.has_value())
            return problem(QStringLiteral("方括号中的“%1”不是 IPv6 地址").arg(host));
    } else {
        // Split at the last colon, so that a bare "::1:22" leaves "::1" as host, whose own colons
        // then give it away as IPv6 without brackets.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return problem(QStringLiteral("地址中没有端口（应为 tcp://主机:端口）"));
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(u':'))
            return problem(QStringLiteral("IPv6 地址要写在方括号中，如 tcp://[::1]:22"));
    }
    if (host.isEmpty())
        return problem(QStringLiteral("地址中没有主机（应为 tcp://主机:端口）"));

    // toUInt() alone would also take a sign or blanks, so each character must be a plain digit.
    // With at most five of them the number cannot overflow; "65536" still parses and is refused by
    // the range, while an empty or longer port counts as 0 and is refused too.
    bool numeric = !port.isEmpty();
    for (const QChar c : std::as_const(port))
        numeric = numeric && c >= u'0' && c <= u'9';
    const uint number = numeric && port.size() <= 5 ? port.toUInt() : 0;
    if (number < 1 || number > 65535)
        return problem(QStringLiteral("端口“%1”无效（应为 1 至 65535）").arg(port));

    PortAddress address;
    address.port = quint16(number);
    if (ipv6.has_value()) {
        address.host = *ipv6;
        return address;
    }
    // A host name as an address bar takes it: lower case, international
    // names in their ASCII form; a name that cannot be one is refused here
    // rather than left to the resolver.
    address.host = QUrl::toAce(host, QUrl::AceTransitionalProcessing);
    if (address.host.isEmpty())
        return problem(QStringLiteral("主机名“%1”无效").arg(host));
    // An IPv4 address passes here as well, being digits and dots. No colon gets through, which
    // server() relies on.
    for (const char c : std::as_const(address.host)) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed)
            return problem(QStringLiteral("主机名“%1”无效").arg(host));
    }
    return address;
}

QString PortAddress::server() const
{
    const QString name = QString::fromLatin1(host);
    // Only an IPv6 host can contain a colon, so that alone decides the brackets: "::1" with port
    // 22 gives "[::1]:22".
    return (name.contains(u':') ? u'[' + name + u']' : name) + u':' + QString::number(port);
}
