#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AACEncoder.h"
#include "AudioCapture.h"
#include "DesktopShareNet.h"
#include "EncodeConfig.h"
#include "H264Encoder.h"
#include "LiveMediaConfig.h"
#include "Media.h"

class ScreenCapture;
class FfmpegRtspPusher;
namespace xop {
class EventLoop;
class MediaSession;
class RtspServer;
class RtspPusher;
}  // namespace xop

// The one process-wide object behind DesktopShareNet: capture, encoders, the
// encode threads and whichever delivery is live.
class ShareEngine
{
public:
    static ShareEngine& Instance();
    ~ShareEngine();
    ShareEngine(const ShareEngine&) = delete;
    ShareEngine& operator=(const ShareEngine&) = delete;

    int Init(const EncodeConfig& config);
    void Destroy();
    int StartCapture(int monitor, int fps);
    int StopCapture();
    bool RestartCapture();
    int StartEncoder(EncodeConfig& config);
    int StopEncoder();
    bool StartLive(DesktopShareNet::LiveType type, const LiveMediaConfig& liveConfig);
    void StopLive(DesktopShareNet::LiveType type, bool userStop);
    bool IsConnected(DesktopShareNet::LiveType type);
    // Copies the newest frame when it fits `capacity` bytes.
    bool GetScreenImage(uint8_t* buffer, size_t capacity, unsigned int& width, unsigned int& height);
    void MonitorSizeOfCapture(int& width, int& height);
    // The monitor's size when the capture started: what a caller sized its
    // screen-image buffer by.
    void StartedMonitorSize(int& width, int& height) const
    {
        width = startedWidth;
        height = startedHeight;
    }
    std::string GetStatusInfo();

    bool IsInitialized() const { return initialized; }
    bool IsEncoderStarted() const { return encoderStarted; }

    void OnMainClientConnect(std::string ip, unsigned short port);
    void OnMainClientDisconnect(std::string ip, unsigned short port);
    void OnSubClientConnect(std::string ip, unsigned short port);
    void OnSubClientDisconnect(std::string ip, unsigned short port);

    void PushVideo(const uint8_t* data, uint32_t size, uint32_t timestamp, int stream);
    void PushAudio(const uint8_t* data, uint32_t size, uint32_t timestamp, int stream);

    // Letterbox of a w x h picture to the aspect of W x H: the padded size
    // and the offset of the picture in it.
    static void Letterbox(int w, int h, int W, int H, int& nw, int& nh, int& left, int& top);

    // Waits of the reconnect loop, in milliseconds (tests shorten it).
    std::atomic<int> reconnectDelayMs{2000};

private:
    ShareEngine();

    void EncodeVideo();
    void EncodeAudio();
    void ReconnectPusher();
    void StartReconnect();
    void JoinReconnect();
    // A session with H.264 on channel 0 and, with audio, AAC on channel 1.
    xop::MediaSession* NewSession(const std::string& suffix, bool withAudio);
    bool StartLiveLocked(DesktopShareNet::LiveType type, const LiveMediaConfig& liveConfig);
    void StopLiveInternal(DesktopShareNet::LiveType type, bool userStop);
    bool WantsFrames() const;
    void PublishPause();
    void ClientChange(std::set<std::string>& set, std::atomic<int>& counter, const std::string& key, bool connect);
    void Dispatch(uint8_t channel, int stream, const xop::AVFrame& frame);

    std::atomic<bool> initialized{false};
    std::atomic<bool> captureStarted{false};
    std::atomic<bool> encoderStarted{false};
    std::atomic<bool> live{false};
    std::atomic<bool> userStop{false};
    EncodeConfig config;
    LiveMediaConfig liveConfig;
    std::mutex mutex;
    ScreenCapture* screenCapture = nullptr;
    AudioCapture audioCapture;
    H264Encoder h264Encoder;
    H264Encoder subH264Encoder;
    AACEncoder aacEncoder;
    std::shared_ptr<std::thread> videoThread;
    std::shared_ptr<std::thread> audioThread;
    uint32_t mainSessionId = 0;
    uint32_t subSessionId = 0;
    xop::EventLoop* eventLoop = nullptr;
    std::shared_ptr<xop::RtspServer> rtspServer;
    std::shared_ptr<xop::RtspPusher> rtspPusher;
    std::atomic<int> framesLastSecond{0};
    std::set<std::string> mainClients;
    std::atomic<int> mainClientCount{0};
    std::set<std::string> subClients;
    std::atomic<int> subClientCount{0};
    FfmpegRtspPusher* ffmpegPusher = nullptr;
    std::mutex ffmpegMutex;

    // Guards the capturer against a restart or deletion while another thread
    // uses it.
    std::recursive_mutex captureMutex;
    // Guards the client sets; never held while the server stops.
    std::mutex clientsMutex;
    std::atomic<int> startedWidth{0};
    std::atomic<int> startedHeight{0};
    std::atomic<bool> serverLive{false};
    std::atomic<bool> pusherLive{false};
    // Read by the FFmpeg pusher's interrupt callback: set by a user stop
    // before it waits for ffmpegMutex.
    std::atomic<bool> ffmpegAbort{false};
    // One reconnect loop at a time, owned and joined here.
    std::mutex reconnectMutex;
    std::thread reconnectThread;
    std::atomic<bool> reconnecting{false};
    std::mutex sleepMutex;
    std::condition_variable sleepCv;
};
