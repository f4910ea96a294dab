/*
 * Makes compressed bodies with Qt and the brotli library, and finds an unused local port.
 */
#include "support/WireBytes.h"

#include <brotli/encode.h>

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
    // Cuts the two-byte header and the four-byte checksum at the end: 20 bytes leave 14.
    return z.mid(2, z.size() - 6);
}

quint16 WireBytes::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray WireBytes::brotli(const QByteArray& data)
{
    QByteArray out(qsizetype(BrotliEncoderMaxCompressedSize(size_t(data.size()))) + 64, '\0');
    // The buffer's room going in, the stream's length coming out.
    size_t size = size_t(out.size());
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()),
                          &size, reinterpret_cast<uint8_t*>(out.data()));
    out.truncate(qsizetype(size));
    return out;
}
