/*
 * Sets the default streaming settings and defines copies and moves, a move leaving the source's
 * strings empty.
 */
#include "LiveMediaConfig.h"

#include <utility>

namespace {
void moveClear(std::string& to, std::string& from)
{
    to = std::move(from);
    from.clear();
}
}

LiveMediaConfig::LiveMediaConfig()
    : suffix("live/desktop")
    , subSuffix("live/desktop_sub")
    , ip("0.0.0.0")
    , port(554)
{
}

LiveMediaConfig::~LiveMediaConfig() = default;
LiveMediaConfig::LiveMediaConfig(const LiveMediaConfig& other) = default;
LiveMediaConfig& LiveMediaConfig::operator=(const LiveMediaConfig& other) = default;

// The 0 is overwritten at once, since the assignment does the whole move.
LiveMediaConfig::LiveMediaConfig(LiveMediaConfig&& other) noexcept
    : port(0)
{
    *this = std::move(other);
}

LiveMediaConfig& LiveMediaConfig::operator=(LiveMediaConfig&& other) noexcept
{
    // Without this check a self-move would clear the strings.
    if (this == &other)
        return *this;
    moveClear(url, other.url);
    moveClear(reserved, other.reserved);
    moveClear(suffix, other.suffix);
    moveClear(subSuffix, other.subSuffix);
    moveClear(ip, other.ip);
    // Copied, so the source keeps its port.
    port = other.port;
    return *this;
}
