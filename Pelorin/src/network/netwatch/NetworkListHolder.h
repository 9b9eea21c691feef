#pragma once

#include <memory>

namespace netlink {
class NetworkChangeMonitor;
}

namespace rtc {

class NetWorkEvent;
class RtcNetworkListener;

// The watcher's state: the change monitor of the calling thread's network
// namespace, the event sink and the listener.
class NetworkListHolder
{
public:
    NetworkListHolder();
    ~NetworkListHolder();

    // Starts watching on the calling thread; stops silently when the kernel
    // refuses, and then no event is ever reported.
    void init();
    void setListener(RtcNetworkListener *listener);

    bool connected() const { return m_connected; }
    bool isWatching() const;

private:
    std::unique_ptr<netlink::NetworkChangeMonitor> m_monitor;
    std::unique_ptr<NetWorkEvent> m_sink;
    RtcNetworkListener *m_listener = nullptr;
    bool m_connected = false;
};

} // namespace rtc
