#pragma once

#include <cstddef>
#include <string>

#include "CastrelExport.h"
#include "LiveMediaConfig.h"
#include "MediaConfig.h"

// The library's static interface; every call forwards to the share engine.
class CASTREL_EXPORT DesktopShareNet
{
public:
    enum LiveType
    {
        LIVE_RTSP_SERVER = 1,  // serve from the library's own RTSP server
        LIVE_RTSP_PUSHER = 2,  // push to an outside RTSP server
        LIVE_RESERVED = 3,     // accepted; marks the engine live and starts nothing
    };

    // 0 ready; -1 no monitor or capture failed; -2 audio failed; -3 encoder failed.
    static int Init(const MediaConfig& config);
    static void Destroy();
    static bool IsInitialized();

    static int StartCapture(int monitor);
    static int StopCapture();
    static bool RestartCapture();

    static bool IsSurportEncoder(const std::string& name);
    static int StartEncoder(const MediaConfig& config);
    static int StopEncoder();
    static bool IsEncoderInitialized();

    static bool StartLive(LiveType type, const LiveMediaConfig& config);
    static void StopLive(LiveType type);
    static bool IsConnected(LiveType type);

    // Newest frame, BGRA, rows width x 4 bytes apart. This form trusts the
    // buffer to hold width x height x 4 of the monitor's size when it was
    // sized; a frame of a grown desktop is refused.
    static bool GetScreenImage(unsigned char* buffer, unsigned int& width, unsigned int& height);
    // The same with the buffer's size in bytes.
    static bool GetScreenImage(unsigned char* buffer, size_t capacity, unsigned int& width, unsigned int& height);
    static std::string GetStatusInfo();
};
