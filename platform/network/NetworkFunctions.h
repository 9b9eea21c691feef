#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One IPv4 address of an adapter, as dotted texts.
struct NetworkAddress
{
    QString ip;
    QString netmask;
    QString broadcast; // empty when the link has no broadcast (loopback, point-to-point)

    bool operator==(const NetworkAddress &o) const
    {
        return ip == o.ip && netmask == o.netmask && broadcast == o.broadcast;
    }
};

// One network adapter of the machine.
struct NetworkAdapter
{
    QString name;              // kernel name, "eth0"
    int index = 0;             // interface index, 0 when unknown
    QString mac;               // "AA:BB:CC:DD:EE:FF", empty when the link has none
    bool physical = false;     // backed by a device, not a virtual link (bridge, tun, veth, lo...)
    bool linkUp = false;       // administratively up and the link is running
    bool loopback = false;
    bool wireless = false;
    int hardwareType = 0;      // ARPHRD_* value, 1 for Ethernet and Wi-Fi
    QList<NetworkAddress> addresses; // IPv4 addresses in the order the system gives them

    // The first IPv4 address, or empty texts when the adapter has none.
    QString ipv4() const { return addresses.isEmpty() ? QString() : addresses.first().ip; }
    QString netmask() const { return addresses.isEmpty() ? QString() : addresses.first().netmask; }
    QString broadcast() const { return addresses.isEmpty() ? QString() : addresses.first().broadcast; }
    bool isEthernetLike() const { return hardwareType == 1; }
};

// Adapter list of the machine. One implementation per platform; tests install
// their own instance (or a Linux one over a fake sysfs tree) with setInstance.
// adapters() keeps no state and may be called from any thread; setInstance
// belongs to start-up and tests.
class NetworkFunctions
{
public:
    virtual ~NetworkFunctions();

    // All adapters in the system's order.
    virtual QList<NetworkAdapter> adapters() const = 0;

    // The first adapter that is physical, Ethernet or Wi-Fi, up and holds an
    // IPv4 address; a null adapter (empty name) when none qualifies.
    NetworkAdapter firstConnectedPhysical() const;

    // Every IPv4 broadcast address of the adapters that are up (no loopback).
    QStringList broadcastAddresses() const;

    // The process-wide instance: the platform's own unless a test set another.
    static NetworkFunctions &instance();
    // Installs an instance (not owned) and returns the previous one; null
    // restores the platform's own.
    static NetworkFunctions *setInstance(NetworkFunctions *functions);
};
