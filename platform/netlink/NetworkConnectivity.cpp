/*
 * Reduces a snapshot to connectivity bits and a connection name by plain list searches, with no
 * system calls or stored state. Both results rest on defaultRoute(), which accepts a route only if
 * carries() confirms its output link, so the name and the internet bits follow the same rules.
 */
#include "NetworkConnectivity.h"

#include <sys/socket.h>

namespace netlink {
namespace {

constexpr int kTableMain = 254;
constexpr int kTypeUnicast = 1;
constexpr int kScopeUniverse = 0;
constexpr int kScopeHost = 254;

// The pointer leads into the snapshot's own list and is valid only while that list is unchanged.
const LinkInfo *findLink(const Snapshot &s, int index)
{
    for (const LinkInfo &l : s.links)
        if (l.index == index)
            return &l;
    return nullptr;
}

bool carries(const Snapshot &s, int index, int family)
{
    const LinkInfo *link = findLink(s, index);
    if (!link || !link->up || !link->running || link->loopback)
        return false;
    for (const AddressInfo &a : s.addresses) {
        if (a.index != index || a.family != family)
            continue;
        // IPv6 link-local addresses come by themselves on every link: only a
        // global one counts. IPv4 addresses count unless host-scoped.
        if (family == AF_INET6 ? a.scope == kScopeUniverse : a.scope != kScopeHost)
            return true;
    }
    return false;
}

// The first match in snapshot order wins. A default route over an unusable link is passed over,
// and a later one can still count.
const RouteInfo *defaultRoute(const Snapshot &s, int family)
{
    for (const RouteInfo &r : s.routes)
        if (r.family == family && r.table == kTableMain && r.type == kTypeUnicast && r.dstLen == 0
            && carries(s, r.oif, family))
            return &r;
    return nullptr;
}

bool routedNetwork(const Snapshot &s, int family)
{
    for (const RouteInfo &r : s.routes)
        if (r.family == family && r.table == kTableMain && r.type == kTypeUnicast && r.dstLen > 0
            && r.gateway && carries(s, r.oif, family))
            return true;
    return false;
}

} // namespace

// The families are judged separately. An IPv4 default route plus only a gatewayed IPv6 network
// route gives 0x0040 | 0x0200 = 0x0240.
quint32 connectivityOf(const Snapshot &snapshot)
{
    quint32 bits = Disconnected;
    if (defaultRoute(snapshot, AF_INET))
        bits |= Ipv4Internet;
    else if (routedNetwork(snapshot, AF_INET))
        bits |= Ipv4LocalNetwork;
    if (defaultRoute(snapshot, AF_INET6))
        bits |= Ipv6Internet;
    else if (routedNetwork(snapshot, AF_INET6))
        bits |= Ipv6LocalNetwork;
    return bits;
}

QString connectionName(const Snapshot &snapshot)
{
    const RouteInfo *r = defaultRoute(snapshot, AF_INET);
    if (!r)
        r = defaultRoute(snapshot, AF_INET6);
    if (!r)
        return QString();
    // carries() has already found this link for the route, so the lookup succeeds for any route
    // returned above.
    const LinkInfo *link = findLink(snapshot, r->oif);
    return link ? link->name : QString();
}

} // namespace netlink
