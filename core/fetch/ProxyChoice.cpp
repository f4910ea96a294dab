/*
 * Builds the proxy's URL; a port of zero or less becomes 8080 for HTTP and 1080 for SOCKS5.
 */
#include "fetch/ProxyChoice.h"

#include <QUrl>

QByteArray ProxyChoice::address() const
{
    if (!isOwn() || host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(kind == Kind::Http ? QStringLiteral("http") : QStringLiteral("socks5h"));
    url.setHost(host);
    url.setPort(port > 0 ? port : (kind == Kind::Http ? 8080 : 1080));
    return url.toEncoded();
}
