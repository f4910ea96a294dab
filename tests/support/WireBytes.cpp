#include "support/WireBytes.h"

#include <QHostAddress>
#include <QTcpServer>

QByteArray WireBytes::zlibStream(const QByteArray& data)
{
    // qCompress puts four bytes of length in front of the stream.
    return qCompress(data).mid(4);
}

QByteArray WireBytes::rawDeflate(const QByteArray& data)
{
    const QByteArray z = zlibStream(data);
    return z.mid(2, z.size() - 6);
}

quint16 WireBytes::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
