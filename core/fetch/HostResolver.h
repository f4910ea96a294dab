#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QThreadPool;

// A host's addresses, each a socket address's bytes (IPv4 or IPv6), or why
// there are none.
struct HostAddresses
{
    QList<QByteArray> addresses;
    QString error; // empty when the name was found
};

// Name resolution for the checks and lookups that open their own sockets.
namespace HostResolver {
// Blocks in the C library for as long as the name servers take: call it on pool().
HostAddresses resolve(const QByteArray& host, quint16 port);
// Threads of the resolver's own, so that a slow name server never holds up
// the tamper analysis on the global pool. Never deleted, so that an exit
// does not wait for a lookup under way.
QThreadPool* pool();
} // namespace HostResolver
