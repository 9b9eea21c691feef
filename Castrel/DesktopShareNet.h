#pragma once

#include "CastrelExport.h"
#include "LiveMediaConfig.h"
#include "MediaConfig.h"

// The library's static interface.
class CASTREL_EXPORT DesktopShareNet
{
public:
    enum LiveType
    {
        LIVE_RTSP_SERVER = 1,  // serve from the library's own RTSP server
        LIVE_RTSP_PUSHER = 2,  // push to an outside RTSP server
        LIVE_RESERVED = 3,     // accepted; marks the engine live and starts nothing
    };
};
