/*
 * Splits a listening address into host and port, checks both, and writes them back as text. The
 * result is built in a local and copied to `out` only at the end, so a refused text leaves the
 * caller's value as it was.
 */
#include "metrics/MetricsListen.h"

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

bool MetricsListen::parse(const QString& text, MetricsListen* out, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString value = text.trimmed();
    if (value.isEmpty())
        return fail(u"没有给出端口"_s);
    MetricsListen result;
    QString portText = value;
    QString address;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u"]:"_s);
        // For "[::1]:9410" the "]:" is at 4: the address is the 3 characters from 1, "::1", and
        // the port starts at 6.
        if (close < 0)
            return fail(u"IPv6 地址要写成 [地址]:端口"_s);
        address = value.mid(1, close - 1);
        portText = value.mid(close + 2);
    } else if (const qsizetype colon = value.lastIndexOf(u':'); colon >= 0) {
        address = value.left(colon);
        portText = value.mid(colon + 1);
        // The split is at the last colon, so "::1:9410" leaves "::1" here. It is refused because
        // an unbracketed IPv6 address could itself end in ":9410".
        if (address.contains(u':'))
            return fail(u"IPv6 地址要写成 [地址]:端口"_s);
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Port 0 passes, and lets the system choose one; 65536 does not.
    if (!ok || port > 65535)
        return fail(u"端口 %1 无效"_s.arg(portText));
    result.port = static_cast<quint16>(port);
    // An empty address keeps the defaults of `result`, so "localhost", ":9410" and "9410" all mean
    // IPv4 127.0.0.1.
    if (address == u"localhost"_s)
        address.clear();
    if (!address.isEmpty()) {
        const QByteArray latin = address.toLatin1();
        unsigned char buffer[16];
        if (inet_pton(AF_INET, latin.constData(), buffer) == 1) {
            result.ipv6 = false;
        } else if (inet_pton(AF_INET6, latin.constData(), buffer) == 1) {
            result.ipv6 = true;
        } else {
            return fail(u"地址 %1 不是数字形式的 IP 地址"_s.arg(address));
        }
        result.address = address;
    }
    *out = result;
    return true;
}

QString MetricsListen::toString() const
{
    return ipv6 ? u"[%1]:%2"_s.arg(address).arg(port) : u"%1:%2"_s.arg(address).arg(port);
}
