/*
 * Builds the adapter list in two steps. The interface list, from getifaddrs() or an injected
 * lister, supplies names, flags and IPv4 addresses, and adapters() merges its entries by name.
 * fillFromSysfs() then adds the hardware details and link state for each merged adapter. Both
 * sources can be replaced through the constructor, so the code can run against a prepared folder
 * and list.
 */
#include "LinuxNetworkFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A missing or unreadable attribute gives an empty string, which the numeric callers turn into 0
// through toInt().
QString readSysfsText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // sysfs attributes are one short line
    return QString::fromLatin1(f.read(256)).trimmed();
}

// Null and non-IPv4 addresses give an empty string, so callers can pass optional fields such as
// the netmask unchecked.
QString ipv4Text(const sockaddr *sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return QString();
    const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf))
        return QString();
    return QString::fromLatin1(buf);
}

bool isZeroMac(const QString &mac)
{
    for (QChar c : mac) {
        if (c != QLatin1Char('0') && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

} // namespace

LinuxNetworkFunctions::LinuxNetworkFunctions(const QString &sysfsRoot, InterfaceLister lister)
    : m_sysfsRoot(sysfsRoot), m_lister(std::move(lister))
{
}

QList<LinuxNetworkFunctions::InterfaceEntry> LinuxNetworkFunctions::systemInterfaces()
{
    QList<InterfaceEntry> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        InterfaceEntry e;
        e.name = QString::fromLocal8Bit(it->ifa_name);
        e.flags = it->ifa_flags;
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
            e.ip = ipv4Text(it->ifa_addr);
            e.netmask = ipv4Text(it->ifa_netmask);
            // On Linux this field shares its storage with the peer address of point-to-point
            // links; only the flag tells that it holds a broadcast address.
            if (it->ifa_flags & IFF_BROADCAST)
                e.broadcast = ipv4Text(it->ifa_broadaddr);
        }
        // Entries without an IPv4 address are kept too, so a link that has none still becomes an
        // adapter.
        out << e;
    }
    freeifaddrs(list);
    return out;
}

void LinuxNetworkFunctions::fillFromSysfs(NetworkAdapter &a, unsigned flags) const
{
    const QString dir = m_sysfsRoot + QLatin1Char('/') + a.name;
    // A device-backed link resolves into the bus it sits on; virtual links
    // (lo, bridges, veth, tun, docker...) live below devices/virtual.
    const QString target = QFileInfo(dir).canonicalFilePath();
    // An entry that doesn't exist resolves to an empty path and counts as not physical.
    a.physical = !target.isEmpty() && !target.contains(QLatin1String("/devices/virtual/"));
    a.index = readSysfsText(dir + QLatin1String("/ifindex")).toInt();
    a.hardwareType = readSysfsText(dir + QLatin1String("/type")).toInt();
    a.wireless = QFileInfo::exists(dir + QLatin1String("/wireless"))
        || QFileInfo::exists(dir + QLatin1String("/phy80211"));
    const QString mac = readSysfsText(dir + QLatin1String("/address")).toUpper();
    // All-zero addresses, as on loopback, are reported as no MAC at all.
    a.mac = (mac.isEmpty() || isZeroMac(mac)) ? QString() : mac;
    a.loopback = (flags & IFF_LOOPBACK) || a.hardwareType == 772 /* ARPHRD_LOOPBACK */;

    // "up" is the connected state; links without a state machine (dummy,
    // some tunnels) report "unknown" and count as up while their carrier is.
    const QString oper = readSysfsText(dir + QLatin1String("/operstate"));
    // Any other state, such as "down" or "dormant", means no link. With "unknown", an interface
    // that is up but not running isn't connected either.
    if (oper == QLatin1String("up"))
        a.linkUp = true;
    else if (oper == QLatin1String("unknown") || oper.isEmpty())
        a.linkUp = (flags & IFF_UP) && (flags & IFF_RUNNING);
    else
        a.linkUp = false;
    // An interface that is administratively down is never connected, whatever operstate says.
    if (!(flags & IFF_UP))
        a.linkUp = false;
}

QList<NetworkAdapter> LinuxNetworkFunctions::adapters() const
{
    const QList<InterfaceEntry> entries = m_lister ? m_lister() : systemInterfaces();

    QList<NetworkAdapter> out;
    // Runs parallel to out: flags[i] belongs to out[i], so both must grow together.
    QList<unsigned> flags;
    for (const InterfaceEntry &e : entries) {
        int at = -1;
        for (int i = 0; i < out.size(); ++i) {
            if (out.at(i).name == e.name) {
                at = i;
                break;
            }
        }
        // A link entry and two IPv4 entries named eth0 end as one adapter with two addresses and
        // the combined flags of all three.
        if (at < 0) {
            NetworkAdapter a;
            a.name = e.name;
            out << a;
            flags << e.flags;
            at = out.size() - 1;
        } else {
            flags[at] |= e.flags;
        }
        if (!e.ip.isEmpty())
            out[at].addresses << NetworkAddress{e.ip, e.netmask, e.broadcast};
    }
    // Done after the merge, so that sysfs is read once per adapter and with its complete flags.
    for (int i = 0; i < out.size(); ++i)
        fillFromSysfs(out[i], flags.at(i));
    return out;
}
