/*
 * Turns the typed listen text into an address and port, and back again. The text is split at the
 * port's colon first, then the port is checked and then the address, so the first test that fails
 * decides the error.
 */
#include "metrics/MetricsListen.h"

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

Result<MetricsListen> MetricsListen::parse(const QString& text)
{
    const auto fail = [](ErrorKind kind, const QString& offending = {}) {
        return Error{kind, offending};
    };
    const QString value = text.trimmed();
    if (value.isEmpty())
        return fail(ErrorKind::Empty);
    MetricsListen result;
    QString portText = value;
    QString address;
    if (value.startsWith(u'[')) {
        // In "[::1]:9410" the bracket closes at 4, so the address is the three characters from 1
        // and the port starts at 6.
        const qsizetype close = value.indexOf(u"]:"_s);
        if (close < 0)
            return fail(ErrorKind::BadForm);
        address = value.mid(1, close - 1);
        portText = value.mid(close + 2);
    } else if (const qsizetype colon = value.lastIndexOf(u':'); colon >= 0) {
        address = value.left(colon);
        portText = value.mid(colon + 1);
        // "::1" splits at its last colon and leaves ":" as the address, which is how an
        // unbracketed IPv6 address shows.
        if (address.contains(u':'))
            return fail(ErrorKind::BadForm);
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port > 65535)
        return fail(ErrorKind::BadNumber, portText);
    result.port = static_cast<quint16>(port);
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
            return fail(ErrorKind::BadAddress, address);
        }
        result.address = address;
    }
    return result;
}

QString MetricsListen::toString() const
{
    return ipv6 ? u"[%1]:%2"_s.arg(address).arg(port) : u"%1:%2"_s.arg(address).arg(port);
}
