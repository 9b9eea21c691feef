#pragma once

#include <QHostAddress>
#include <QList>

#include <sys/types.h>

// The UDP sockets of this network namespace as the kernel lists them
// (/proc/net/udp and udp6), with the user that owns each. Loopback
// datagrams carry no credentials; the owner of the sending port, and of the
// port that receives, is how each side knows who is on the other end.
namespace UdpSocketTable {

struct Entry
{
    QHostAddress address; // local address; Any / AnyIPv6 for a wildcard
    quint16 port = 0;     // local port
    uid_t uid = uid_t(-1);
};

// Every socket on the local port, read from the given files (the tests
// pass copies; empty: the kernel's own).
QList<Entry> onPort(quint16 port, const QStringList &tables = {});

// The owners of the sockets that can have sent from address:port (bound to
// that address or to a wildcard). Several distinct owners, or none, leave
// the sender unknown.
QList<uid_t> ownersOf(const QHostAddress &address, quint16 port, const QStringList &tables = {});

} // namespace UdpSocketTable
