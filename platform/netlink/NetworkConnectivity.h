#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace netlink {

// Connectivity bits, the same values the Windows network list reports, so the
// code above this layer reads them as it would there.
enum Connectivity : quint32 {
    Disconnected = 0x0000,
    Ipv4NoTraffic = 0x0001,
    Ipv6NoTraffic = 0x0002,
    Ipv4Subnet = 0x0010,
    Ipv4LocalNetwork = 0x0020,
    Ipv4Internet = 0x0040,
    Ipv6Subnet = 0x0100,
    Ipv6LocalNetwork = 0x0200,
    Ipv6Internet = 0x0400,
};

struct LinkInfo {
    int index = 0;
    QString name;
    bool up = false;       // IFF_UP
    bool running = false;  // IFF_RUNNING (carrier)
    bool loopback = false; // IFF_LOOPBACK
};

struct AddressInfo {
    int index = 0;  // link index
    int family = 0; // AF_INET or AF_INET6
    int scope = 0;  // RT_SCOPE_*: 0 universe, 253 link, 254 host
};

struct RouteInfo {
    int family = 0;
    int dstLen = 0;        // prefix length; 0 is a default route
    int oif = 0;           // output link index (first hop of a multipath route)
    bool gateway = false;  // has a next-hop gateway
    int table = 254;       // RT_TABLE_MAIN
    int type = 1;          // RTN_UNICAST
};

struct Snapshot {
    QVector<LinkInfo> links;
    QVector<AddressInfo> addresses;
    QVector<RouteInfo> routes;
};

// What a snapshot of links, addresses and routes amounts to: the internet bit
// of a family when a default route leaves through a link that is up, has
// carrier and holds an address of that family; the local-network bit when
// only gatewayed routes to other networks do. An address alone reaches no
// other network and counts as nothing.
quint32 connectivityOf(const Snapshot &snapshot);

// Name of the link that carries the IPv4 (else IPv6) default route counted
// above; empty when there is none.
QString connectionName(const Snapshot &snapshot);

} // namespace netlink
