/*
 * Answers common questions about the adapter list on top of the virtual adapters(), and gives
 * access to one shared instance. instance() prefers an object set through setInstance() and
 * otherwise falls back to the Linux implementation.
 */
#include "NetworkFunctions.h"

#include "LinuxNetworkFunctions.h"

#include <QStringList>

namespace {
// Not owned: nothing here deletes it, so the installed object must outlive its use.
NetworkFunctions *g_installed = nullptr;
}

NetworkFunctions::~NetworkFunctions() = default;

NetworkAdapter NetworkFunctions::firstConnectedPhysical() const
{
    const QList<NetworkAdapter> all = adapters();
    for (const NetworkAdapter &a : all) {
        if (a.loopback || !a.physical || !a.linkUp || !a.isEthernetLike())
            continue;
        for (const NetworkAddress &addr : a.addresses) {
            if (!addr.ip.isEmpty()) {
                // The change is made on a copy; addr refers to the original list and stays valid
                // through the removal.
                NetworkAdapter found = a;
                // the chosen address first, so ipv4() answers it
                found.addresses.removeOne(addr);
                found.addresses.prepend(addr);
                return found;
            }
        }
    }
    return NetworkAdapter();
}

QStringList NetworkFunctions::broadcastAddresses() const
{
    QStringList out;
    const QList<NetworkAdapter> all = adapters();
    for (const NetworkAdapter &a : all) {
        if (a.loopback || !a.linkUp)
            continue;
        for (const NetworkAddress &addr : a.addresses) {
            // Adapters on the same network can share a broadcast address, which is listed once.
            if (!addr.broadcast.isEmpty() && !out.contains(addr.broadcast))
                out << addr.broadcast;
        }
    }
    return out;
}

NetworkFunctions &NetworkFunctions::instance()
{
    if (g_installed)
        return *g_installed;
    // Built on the first call that finds nothing installed.
    static LinuxNetworkFunctions platform;
    return platform;
}

NetworkFunctions *NetworkFunctions::setInstance(NetworkFunctions *functions)
{
    // Returned so that the caller can put it back later; passing null restores the platform
    // default.
    NetworkFunctions *previous = g_installed;
    g_installed = functions;
    return previous;
}
