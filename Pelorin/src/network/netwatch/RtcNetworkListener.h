#pragma once

#include <string>

namespace rtc {

// Receives the machine's network up/down events. text identifies the network
// connection, a GUID in braces, as UTF-8.
class RtcNetworkListener
{
public:
    virtual ~RtcNetworkListener() = default;
    virtual void networkDisconnect(const std::string &text) = 0;
    virtual void networkConnect(const std::string &text) = 0;
};

} // namespace rtc
