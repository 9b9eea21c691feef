#pragma once

#include <string>

#include "CastrelExport.h"

// Streaming settings: where to push, or which suffixes and address to serve.
struct CASTREL_EXPORT LiveMediaConfig
{
    LiveMediaConfig();
    ~LiveMediaConfig();
    LiveMediaConfig(const LiveMediaConfig& other);
    LiveMediaConfig(LiveMediaConfig&& other) noexcept;
    LiveMediaConfig& operator=(const LiveMediaConfig& other);
    LiveMediaConfig& operator=(LiveMediaConfig&& other) noexcept;

    std::string url;        // full "rtsp://" push address
    std::string reserved;   // carried along, read by nothing
    std::string suffix;     // main session of the RTSP server
    std::string subSuffix;  // sub session of the RTSP server
    std::string ip;         // address the RTSP server listens on
    unsigned short port;
};
