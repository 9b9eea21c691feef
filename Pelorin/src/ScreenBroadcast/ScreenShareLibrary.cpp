/*
 * Forwards the broadcast's calls to DesktopShareNet and picks the object that receives them: the
 * installed replacement, or a default built at first use.
 */
#include "ScreenShareLibrary.h"

#include <atomic>

#include "DesktopShareNet.h"

namespace {
// Atomic because the installing thread need not be the driver's thread that reads it.
std::atomic<ScreenShareLibrary *> g_installed{nullptr};
}

int ScreenShareLibrary::init(const MediaConfig &config)
{
    return DesktopShareNet::Init(config);
}

bool ScreenShareLibrary::startLive(const LiveMediaConfig &config)
{
    return DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, config);
}

void ScreenShareLibrary::stopLive()
{
    DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);
}

void ScreenShareLibrary::destroy()
{
    DesktopShareNet::Destroy();
}

ScreenShareLibrary *ScreenShareLibrary::current()
{
    static ScreenShareLibrary castrel;
    ScreenShareLibrary *installed = g_installed.load();
    return installed ? installed : &castrel;
}

void ScreenShareLibrary::install(ScreenShareLibrary *library)
{
    g_installed.store(library);
}
