#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioResample;
class PulseLoop;
struct pa_stream;

namespace webrtc {

class WASAPINotify;

// Records what the machine plays: the monitor source of the default sink
// (deviceIndex -1) or of sink N, at the sink's own rate and channels in 16
// bits, cut into 10 ms blocks converted to the output format. On PulseAudio
// a monitor needs no silent render stream, so there is none.
class RtcSoundCardCapture
{
public:
    static constexpr int kBlockBytes = 3840;
    static constexpr size_t kMaxBlocks = 19;

    struct Block
    {
        uint32_t channels;
        uint32_t length;
        uint8_t data[kBlockBytes];
    };

    explicit RtcSoundCardCapture(int deviceIndex = -1, int outSamplerate = 48000, int outChannels = 2);
    ~RtcSoundCardCapture();
    RtcSoundCardCapture(const RtcSoundCardCapture&) = delete;
    RtcSoundCardCapture& operator=(const RtcSoundCardCapture&) = delete;

    // 0 and the oldest block, or -1 (frames = 0) when none is queued.
    virtual int32_t Read(uint8_t* dst, int32_t& frames, int32_t& channels);
    virtual int32_t Unused(int, int, int, int, int) { return -1; }

    // Starts the capture thread and waits up to timeoutMs for it to start
    // recording; false when it did not (the thread is then joined).
    bool Start(int timeoutMs = 1000);
    // Ends and joins the thread, frees the queued blocks. Not restartable.
    void Stop();

    const std::string& DeviceId() const { return deviceId; }
    int MixSamplerate() const { return mixSamplerate; }
    int MixChannels() const { return mixChannels; }
    size_t QueuedBlocks();

private:
    friend class WASAPINotify;
    void Run();
    bool Open(PulseLoop& loop);
    void TakePackets();
    void TakePacket(const uint8_t* data, size_t bytes);
    void Emit(const uint8_t* block);
    void ReportDefaultChange(PulseLoop& loop);

    std::deque<std::unique_ptr<Block>> blocks;
    std::mutex queueMutex;
    std::mutex convMutex;
    int deviceIndex;
    int outSamplerate;
    int outChannels;

    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::mutex startMutex;
    std::condition_variable startCv;
    int startState = 0;  // 0 pending, 1 started, -1 failed
    PulseLoop* loop = nullptr;  // the running thread's loop, for Wakeup

    std::unique_ptr<AudioResample> resampler;
    int mixSamplerate = 48000;
    int mixChannels = 2;
    bool checkFormat = false;
    std::vector<uint8_t> partial;
    size_t partialBytes = 0;
    int blockFrames = 0;
    int emptyTicks = 0;
    bool dataThisTick = false;
    pa_stream* stream = nullptr;
    std::string deviceId;
    WASAPINotify* notify = nullptr;
    bool defaultChanged = false;
    bool stopped = false;
};

}  // namespace webrtc
