/*
 * Connects a change monitor to a NetWorkEvent sink that calls the listener. m_monitor is set last
 * and stays null when the start fails, so isWatching() is then false and init() can be tried
 * again.
 */
#include "NetworkListHolder.h"

#include "NetWorkEvent.h"
#include "NetworkChangeMonitor.h"
#include "NetworkConnectivity.h"

#include <cstdio>

namespace rtc {

// Defined here, where the types held by the unique_ptr members are complete.
NetworkListHolder::NetworkListHolder() = default;
NetworkListHolder::~NetworkListHolder() = default;

void NetworkListHolder::init()
{
    if (m_monitor)
        return;
    auto monitor = std::make_unique<netlink::NetworkChangeMonitor>();
    if (!monitor->start())
        return;
    // The state at the start is stored and printed; the listener gets no call for it.
    m_connected = monitor->connectivity() & netlink::Ipv4Internet;
    std::printf("IsConnect Result %s\n", m_connected ? "TRUE" : "FALSE");
    std::fflush(stdout);

    m_sink = std::make_unique<NetWorkEvent>(m_listener);
    NetWorkEvent *sink = m_sink.get();
    QObject::connect(monitor.get(), &netlink::NetworkChangeMonitor::connectivityChanged,
                     monitor.get(), [sink](quint32 connectivity, const QString &link) {
                         sink->networkConnectionConnectivityChanged(NetWorkEvent::connectionId(link),
                                                                    connectivity);
                     });
    m_monitor = std::move(monitor);
}

void NetworkListHolder::setListener(RtcNetworkListener *listener)
{
    // Kept for a sink that init() creates later, so both calls may come in either order.
    m_listener = listener;
    if (m_sink)
        m_sink->setListener(listener);
}

bool NetworkListHolder::isWatching() const
{
    return m_monitor && m_monitor->isStarted();
}

} // namespace rtc
