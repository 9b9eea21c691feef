#pragma once

#include "NetworkFunctions.h"

#include <functional>

// Adapters from getifaddrs() joined with /sys/class/net: a link whose sysfs
// entry resolves below devices/virtual is virtual; "operstate" and the
// interface flags give the link state; "address" the MAC.
class LinuxNetworkFunctions : public NetworkFunctions
{
public:
    // One entry of the interface list (what getifaddrs gives).
    struct InterfaceEntry
    {
        QString name;
        unsigned flags = 0;      // IFF_* flags
        QString ip;              // empty for an entry without an IPv4 address
        QString netmask;
        QString broadcast;
    };
    using InterfaceLister = std::function<QList<InterfaceEntry>()>;

    // sysfsRoot: the folder that holds one entry per link ("/sys/class/net").
    // lister: the interface list; null reads the system's with getifaddrs().
    explicit LinuxNetworkFunctions(const QString &sysfsRoot = QStringLiteral("/sys/class/net"),
                                   InterfaceLister lister = InterfaceLister());

    QList<NetworkAdapter> adapters() const override;

    // The system's interface list, one entry per link and per IPv4 address.
    static QList<InterfaceEntry> systemInterfaces();

private:
    void fillFromSysfs(NetworkAdapter &adapter, unsigned flags) const;

    QString m_sysfsRoot;
    InterfaceLister m_lister;
};
