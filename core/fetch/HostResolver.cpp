/*
 * Looks up a host with the system's resolver and returns its addresses as raw socket address
 * bytes, the port included. resolve() blocks until the answer is there and does not use pool()
 * itself; the pool offers threads for work that may wait.
 */
#include "fetch/HostResolver.h"

#include <QThreadPool>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

HostAddresses HostResolver::resolve(const QByteArray& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int error = getaddrinfo(host.constData(), service.constData(), &hints, &found);
    HostAddresses resolution;
    if (error != 0) {
        // For EAI_SYSTEM the real cause is in errno, which later calls could overwrite.
        resolution.error = QString::fromLocal8Bit(error == EAI_SYSTEM ? std::strerror(errno)
                                                                      : gai_strerror(error));
        return resolution;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            resolution.addresses.append(
                QByteArray(reinterpret_cast<const char*>(a->ai_addr), int(a->ai_addrlen)));
    }
    // The addresses were copied, so nothing returned points into this list.
    freeaddrinfo(found);
    if (resolution.addresses.isEmpty())
        resolution.error = QStringLiteral("no address");
    return resolution;
}

QThreadPool* HostResolver::pool()
{
    // Made once, at the first call, and not deleted here: QThreadPool's destructor would wait for
    // running tasks.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}
