/*
 * Reports a changed default output on stderr and deletes the listener when its last reference
 * goes.
 */
#include "WASAPINotify.h"

#include <cstdio>

#include "RtcSoundCardCapture.h"

namespace webrtc {

int WASAPINotify::Release()
{
    const int left = --refs_;
    if (left == 0)
        delete this;
    // Returns the local copy because the object may already be deleted.
    return left;
}

void WASAPINotify::OnDefaultDeviceChanged(int flow, int role, const char* deviceId)
{
    if (flow != Render || role != Console)
        return;
    if (deviceId && owner_ && owner_->DeviceId() == deviceId)
        return;
    fprintf(stderr, "WASAPI: Default %s device changed", "output");
    fflush(stderr);
}

}  // namespace webrtc
