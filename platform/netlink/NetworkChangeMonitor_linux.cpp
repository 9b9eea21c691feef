/*
 * Uses two kinds of rtnetlink socket. A long-lived, non-blocking one joins the multicast groups
 * for links, addresses and routes and serves only as a signal that something changed. For the
 * state itself, dump() opens a short-lived socket for each request and parses the replies into a
 * Snapshot. A readable notification socket leads through onReadable() to refresh(), which reads a
 * new snapshot, reduces it to connectivity bits and emits a signal if they differ from the stored
 * ones.
 */
#include "NetworkChangeMonitor.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace netlink {
namespace {

// Closes the dump socket on each of dump()'s many return paths.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    int get() const { return m_fd; }
private:
    int m_fd;
};

void parseLink(const nlmsghdr *h, Snapshot &s)
{
    // A message too short for its fixed header is skipped, since the fields read below would lie
    // beyond its end.
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return;
    const auto *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
    LinkInfo link;
    link.index = ifi->ifi_index;
    link.up = ifi->ifi_flags & IFF_UP;
    link.running = ifi->ifi_flags & IFF_RUNNING;
    link.loopback = ifi->ifi_flags & IFF_LOOPBACK;
    // Bytes left for attributes after the fixed header. RTA_NEXT lowers it at each step and RTA_OK
    // ends the loop when no whole attribute fits.
    int len = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr *a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == IFLA_IFNAME) {
            const char *name = static_cast<const char *>(RTA_DATA(a));
            // strnlen stops at the attribute's payload, so a name without a terminator isn't read
            // past its end.
            link.name = QString::fromLocal8Bit(name, int(strnlen(name, RTA_PAYLOAD(a))));
        }
    }
    s.links.append(link);
}

void parseAddress(const nlmsghdr *h, Snapshot &s)
{
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
        return;
    const auto *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
    AddressInfo addr;
    addr.index = int(ifa->ifa_index);
    addr.family = ifa->ifa_family;
    addr.scope = ifa->ifa_scope;
    s.addresses.append(addr);
}

void parseRoute(const nlmsghdr *h, Snapshot &s)
{
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    const auto *rtm = static_cast<const rtmsg *>(NLMSG_DATA(h));
    RouteInfo route;
    route.family = rtm->rtm_family;
    route.dstLen = rtm->rtm_dst_len;
    // This field has only 8 bits. A table id such as 1000 doesn't fit and arrives in RTA_TABLE,
    // which then overrides the value set here.
    route.table = rtm->rtm_table;
    route.type = rtm->rtm_type;
    int len = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
    for (const rtattr *a = RTM_RTA(rtm); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        switch (a->rta_type) {
        case RTA_TABLE:
            if (RTA_PAYLOAD(a) >= sizeof(quint32))
                route.table = int(*static_cast<const quint32 *>(RTA_DATA(a)));
            break;
        case RTA_OIF:
            if (RTA_PAYLOAD(a) >= sizeof(int))
                route.oif = *static_cast<const int *>(RTA_DATA(a));
            break;
        case RTA_GATEWAY:
            route.gateway = true;
            break;
        case RTA_MULTIPATH:
            // Only the first hop is used, and only when no RTA_OIF has set the output link
            // already.
            if (RTA_PAYLOAD(a) >= sizeof(rtnexthop) && route.oif == 0) {
                const auto *nh = static_cast<const rtnexthop *>(RTA_DATA(a));
                // rtnh_len covers the hop with its nested attributes; it must hold at least the
                // hop header and stay within this attribute.
                if (nh->rtnh_len >= sizeof(rtnexthop) && nh->rtnh_len <= RTA_PAYLOAD(a)) {
                    route.oif = nh->rtnh_ifindex;
                    route.gateway = true;
                }
            }
            break;
        default:
            break;
        }
    }
    s.routes.append(route);
}

// One dump request (links, addresses or routes) on a socket of its own.
bool dump(int type, Snapshot &s)
{
    // With a separate socket the dump's replies don't mix with the change notifications queued on
    // the monitor's own descriptor.
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return false;
    // recv() gives up after two seconds, so a missing reply makes the dump fail instead of
    // blocking the calling thread for good.
    timeval tv{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

    struct {
        nlmsghdr h;
        rtgenmsg g;
    } req;
    std::memset(&req, 0, sizeof(req));
    // The 16-byte header plus the one-byte rtgenmsg gives 17; this length, not the padded struct
    // size, is what gets sent.
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    req.h.nlmsg_type = quint16(type);
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    // AF_UNSPEC asks for all address families, so one address dump and one route dump cover both
    // IPv4 and IPv6.
    req.g.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof(kernel)) < 0)
        return false;

    alignas(nlmsghdr) char buf[32768];
    // A dump can span several datagrams. Only NLMSG_DONE marks it complete; running out of
    // messages in one buffer just leads to the next recv().
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buf, sizeof(buf), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        int len = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            switch (h->nlmsg_type) {
            case RTM_NEWLINK: parseLink(h, s); break;
            case RTM_NEWADDR: parseAddress(h, s); break;
            case RTM_NEWROUTE: parseRoute(h, s); break;
            default: break;
            }
        }
    }
}

} // namespace

NetworkChangeMonitor::NetworkChangeMonitor(QObject *parent) : QObject(parent) {}

NetworkChangeMonitor::~NetworkChangeMonitor()
{
    // The notifier goes first, so that it never watches a descriptor that is closed or already
    // reused.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NetworkChangeMonitor::readSnapshot(Snapshot &snapshot)
{
    snapshot = Snapshot();
    // The first dump that fails skips the remaining ones and makes the whole reading fail.
    return dump(RTM_GETLINK, snapshot) && dump(RTM_GETADDR, snapshot) && dump(RTM_GETROUTE, snapshot);
}

bool NetworkChangeMonitor::start()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        qWarning() << "netlink socket refused:" << strerror(errno);
        return false;
    }
    // nl_pid stays 0, which lets the kernel assign the socket's address.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE
                      | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) < 0) {
        qWarning() << "netlink bind refused:" << strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkChangeMonitor::onReadable);

    // Read the state only after the bind. A change that happens in between is then queued as a
    // notification and causes another reading; in the reverse order it would be missed.
    Snapshot s;
    if (readSnapshot(s)) {
        // The starting state is stored without a signal; callers get it from connectivity() and
        // connection().
        m_connectivity = connectivityOf(s);
        m_connection = connectionName(s);
    }
    return true;
}

void NetworkChangeMonitor::onReadable()
{
    // The messages only say that something changed; the state is read anew
    // once the queue is drained, so a burst costs one reading. An overrun
    // (ENOBUFS) loses messages but not the state.
    alignas(nlmsghdr) char buf[16384];
    // The socket is non-blocking, so an empty queue ends this loop with EAGAIN rather than
    // stalling the thread.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    refresh();
}

void NetworkChangeMonitor::refresh()
{
    Snapshot s;
    // A failed reading keeps the last known state and emits nothing, so it isn't mistaken for a
    // lost connection.
    if (!readSnapshot(s)) {
        qWarning() << "netlink: reading the network state failed";
        return;
    }
    const quint32 bits = connectivityOf(s);
    const QString name = connectionName(s);
    // Without a default route the name is empty. The old one is kept, so the signal for a loss
    // still names the link that carried the route.
    if (!name.isEmpty())
        m_connection = name;
    // A default route that moves from one link to another with the same bits updates m_connection
    // but emits no signal.
    if (bits == m_connectivity)
        return;
    m_connectivity = bits;
    emit connectivityChanged(bits, m_connection);
}

} // namespace netlink
