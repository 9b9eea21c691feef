/*
 * Declares the microphone layer's interface and the state its control side shares with its capture
 * thread. The public methods are virtual; most return a status code or count and hand results back
 * through reference or buffer parameters. Devices are addressed by position in a list and resolved
 * to PulseAudio names by the private helpers. Start and stop meet the capture thread through the
 * threadMutex, threadCv and threadState handshake, while flags and counters that cross threads are
 * atomics.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PulseLoop.h"

class MicBlockQueue;

// The microphone device layer, on PulseAudio: capture endpoints are the
// sources that are not monitors, in index order. The capture thread has its
// own connection and main loop; every wait on the server is bounded. The
// render half only enumerates and selects sinks: this system never renders.
class AudioDeviceWindowsCore
{
public:
    AudioDeviceWindowsCore();
    ~AudioDeviceWindowsCore();
    // A copy could not share the running thread, the locks or the owned connection, so copying is
    // ruled out.
    AudioDeviceWindowsCore(const AudioDeviceWindowsCore&) = delete;
    AudioDeviceWindowsCore& operator=(const AudioDeviceWindowsCore&) = delete;

    virtual int32_t LayerType(int32_t& out) const;
    virtual int32_t Init();
    virtual int32_t Terminate();
    virtual bool IsInitialized() const;

    virtual int16_t RenderDeviceCount();
    virtual int16_t CaptureDeviceCount();
    // The [128] is not enforced by the compiler: both parameters are plain char pointers, so the
    // caller itself must provide 128 bytes for each.
    virtual int32_t RenderDeviceName(uint16_t index, char name[128], char id[128]);
    virtual int32_t CaptureDeviceName(uint16_t index, char name[128], char id[128]);
    virtual int32_t SelectDefaultRenderDevice(int32_t kind);
    virtual int32_t SelectRenderDevice(uint16_t index);
    virtual int32_t SelectDefaultCaptureDevice(int32_t kind);
    virtual int32_t SelectCaptureDevice(uint16_t index);

    virtual int32_t IsRenderAvailable(bool& out);
    virtual int32_t InitRender();
    virtual bool IsRenderPrepared() const;
    virtual int32_t IsCaptureAvailable(bool& out);
    virtual int32_t InitCapture();
    virtual bool IsCapturePrepared() const;
    virtual int32_t StartRender();
    virtual int32_t StopRender();
    virtual bool IsRendering() const;
    virtual int32_t StartCapture();
    virtual int32_t StopCapture();
    virtual bool IsCapturing() const;

    virtual int32_t SetCaptureVolume(uint32_t level);
    virtual int32_t CaptureVolume(uint32_t& level);
    virtual int32_t MaxCaptureVolume(uint32_t& level) const;
    virtual int32_t MinCaptureVolume(uint32_t& level) const;
    virtual int32_t CaptureVolumeStep(uint16_t& step) const;
    virtual int32_t SetCaptureMute(bool enable);
    virtual int32_t CaptureMute(bool& out);

    virtual int32_t IsStereoCaptureAvailable(bool& out) const;
    virtual int32_t SetStereoCapture(bool enable);
    virtual int32_t StereoCapture(bool& out) const;
    virtual int32_t CaptureDelay(uint16_t& ms) const;

    virtual bool CaptureWarning() const;
    virtual bool CaptureError() const;
    virtual void ClearCaptureWarning();
    virtual void ClearCaptureError();

    virtual void AttachBuffer(MicBlockQueue* queue);

    // The negotiated format (0 before InitCapture).
    int CaptureSamplerate() const { return recSampleRate; }
    int CaptureChannels() const { return recChannels; }

private:
    struct Endpoint
    {
        uint32_t index;
        std::string name;
        std::string description;
    };

    // Returned by value, so the caller holds a snapshot; a position in it may mean another device
    // in a later list.
    std::vector<Endpoint> CaptureEndpoints();
    std::vector<Endpoint> RenderEndpoints();
    bool SelectedSource(std::string* name, uint32_t* index);
    bool SelectedSourceInfo(PulseLoop::Device* out);
    int32_t DeviceName(bool capture, uint16_t index, char name[128], char id[128]);
    void CaptureThread();

    MicBlockQueue* queue = nullptr;  // not owned
    // Recursive, so a method holding it may call another that takes it again on the same thread;
    // mutable, so const queries can lock it.
    mutable std::recursive_mutex volumeMutex;
    mutable std::recursive_mutex stateMutex;
    // Destroying it disconnects the context and frees the main loop, so uses of its Context() must
    // end first.
    std::unique_ptr<PulseLoop> control;  // the set-up and control connection

    // Must be joined before this object is destroyed or a new thread is assigned here; a joinable
    // std::thread in either case terminates the process.
    std::thread captureThread;
    std::mutex threadMutex;
    std::condition_variable threadCv;
    int threadState = 0;  // 0 pending, 1 started, -1 failed, 2 ended
    PulseLoop* captureLoop = nullptr;  // the capture thread's loop, for Wakeup
    std::atomic<bool> shutdown{false};

    int recFrameSize = 0;
    int recSampleRate = 0;
    int recBlockSize = 0;
    int recChannels = 0;
    int recChannelsPrio[2] = {2, 1};
    std::string captureSource;  // the prepared source's name
    // 64 bits wide because at 48,000 frames a second a 32-bit count would wrap after about 25
    // hours.
    std::atomic<uint64_t> capturedFrames{0};
    std::atomic<uint16_t> captureDelayMs{0};

    bool initialized = false;
    std::atomic<bool> recording{false};
    bool recIsInitialized = false;
    bool usingInputDeviceIndex = false;
    bool usingOutputDeviceIndex = false;
    // -1 lies outside the uint16_t range SelectCaptureDevice accepts, so it cannot be mistaken for
    // a chosen position.
    int32_t inputDeviceIndex = -1;
    int32_t outputDeviceIndex = -1;
    std::atomic<bool> recWarning{false};
    std::atomic<bool> recError{false};
};
