#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "FfmpegPushConfig.h"

struct AVCodecContext;
struct AVCodec;
struct AVFrame;
struct AVPacket;
struct AVFormatContext;
struct AVStream;
struct SwrContext;

// Publishes I420 pictures (as H.264) and 16-bit stereo PCM (as AAC) through
// FFmpeg's own RTSP muxer over TCP. Open once, Close once, then delete.
class FfmpegRtspPusher
{
public:
    FfmpegRtspPusher();
    ~FfmpegRtspPusher();
    FfmpegRtspPusher(const FfmpegRtspPusher&) = delete;
    FfmpegRtspPusher& operator=(const FfmpegRtspPusher&) = delete;

    // 0 = pushing, -1 = failure (what was opened stays until Close).
    int Open(const FfmpegPushConfig& config);
    // One width x height I420 picture. 0 = accepted or skipped, -1 = not open,
    // -2 = encoding or sending failed.
    int SendVideo(const uint8_t* i420);
    // 1,024 frames of interleaved s16 stereo at 48 kHz; `queuedFrames` are
    // the frames captured after them still waiting to be sent. 0 = accepted
    // (or no audio stream, or captured before Open), -1 = not open or failed.
    int SendAudio(const uint8_t* pcm, int64_t queuedFrames = 0);
    int Close();

    // Ends a blocked open or write at once; callable from any thread without
    // the pusher's lock (the owner sets it before it waits for that lock).
    void Abort() { abort_ = true; }
    // An owner's flag read the same way, for an owner that cannot reach the
    // pusher without its lock.
    void SetAbortFlag(const std::atomic<bool>* flag) { externalAbort_ = flag; }
    bool IsOpen() const { return open_; }

    static constexpr int kAudioSamples = 1024;
    static constexpr int kSampleRate = 48000;
    // How far the clock may run ahead of the samples before the source is
    // taken to have paused (250 ms).
    static constexpr int64_t kAudioGapFrames = kSampleRate / 4;
    // How long one connect, header or packet write may block.
    static constexpr int64_t kIoTimeoutMs = 5000;

private:
    int InitVideoEncoder();
    int InitAudioEncoder();
    int OpenOutput();
    int WriteEncoded(AVCodecContext* ctx, AVStream* stream, int streamIndex, bool drain);
    int WriteDelimiter(int64_t pictureTime);
    void ArmDeadline();
    static int InterruptCallback(void* opaque);
    static int64_t NowMs();
    int64_t NextAudioPts(int64_t queuedFrames);

    FfmpegPushConfig params;
    AVCodecContext* videoCtx_ = nullptr;
    const AVCodec* videoCodec_ = nullptr;
    AVFrame* videoFrame_ = nullptr;
    AVPacket* videoPacket_ = nullptr;
    AVCodecContext* audioCtx_ = nullptr;
    const AVCodec* audioCodec_ = nullptr;
    AVPacket* audioPacket_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    AVFrame* pcmFrame_ = nullptr;
    std::string outputUrl_;
    AVFormatContext* output_ = nullptr;
    bool headerWritten_ = false;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int64_t lastVideoPts_ = 0;
    int64_t lastAudioPts_ = 0;
    bool audioStarted_ = false;
    std::mutex mutex;
    int64_t startTimeMs_ = 0;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    std::atomic<bool> open_{false};
    bool nv12Input_ = false;

    std::atomic<bool> abort_{false};
    std::atomic<const std::atomic<bool>*> externalAbort_{nullptr};
    std::atomic<int64_t> deadlineMs_{0};
    std::atomic<int64_t> interruptCalls_{0};
    // The callback ended a wait since the deadline was last armed. FFmpeg's
    // RTSP muxer drops the error of an interrupted interleaved write, so
    // this is how a write that timed out or was aborted is seen.
    std::atomic<bool> interrupted_{false};
};
