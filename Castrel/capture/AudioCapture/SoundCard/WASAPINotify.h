#pragma once

#include <atomic>
#include <string>

namespace webrtc {

class RtcSoundCardCapture;

// Watches the server's default output. On PulseAudio the server-change
// subscription of the capture thread calls OnDefaultDeviceChanged.
class WASAPINotify
{
public:
    enum Flow { Render = 0, Capture = 1 };
    enum Role { Console = 0, Multimedia = 1, Communications = 2 };

    explicit WASAPINotify(RtcSoundCardCapture* owner) : owner_(owner) {}
    virtual ~WASAPINotify() = default;

    int AddRef() { return ++refs_; }
    int Release();

    // Writes "WASAPI: Default output device changed" when the new default
    // output is not the device being captured.
    virtual void OnDefaultDeviceChanged(int flow, int role, const char* deviceId);

private:
    std::atomic<int> refs_{0};
    RtcSoundCardCapture* owner_;
};

}  // namespace webrtc
