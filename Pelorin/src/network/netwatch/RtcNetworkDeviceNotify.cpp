/*
 * Owns the one NetworkListHolder: the first instance() call creates it and starts the watch on
 * that thread, and setListener() passes the listener through to it.
 */
#include "RtcNetworkDeviceNotify.h"

#include "NetworkListHolder.h"

namespace rtc {

RtcNetworkDeviceNotify *RtcNetworkDeviceNotify::instance()
{
    static RtcNetworkDeviceNotify notify;
    return &notify;
}

RtcNetworkDeviceNotify::RtcNetworkDeviceNotify() : m_holder(std::make_unique<NetworkListHolder>())
{
    m_holder->init();
}

RtcNetworkDeviceNotify::~RtcNetworkDeviceNotify()
{
    // Late events at process end reach nobody.
    m_holder->setListener(nullptr);
}

void RtcNetworkDeviceNotify::setListener(RtcNetworkListener *listener)
{
    m_holder->setListener(listener);
}

} // namespace rtc
