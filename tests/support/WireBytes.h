#pragma once

#include <QByteArray>
#include <QtGlobal>

// Bytes as servers put them on the wire, and a port where none listens, for
// the fetcher's tests.
class WireBytes
{
public:
    // A zlib stream ("deflate" as HTTP means it).
    static QByteArray zlibStream(const QByteArray& data);
    // Deflate data without the zlib wrapper, as some servers send it.
    static QByteArray rawDeflate(const QByteArray& data);
    // A brotli stream ("br").
    static QByteArray brotli(const QByteArray& data);
    // A port on 127.0.0.1 that nothing listens on right now.
    static quint16 closedPort();
};
