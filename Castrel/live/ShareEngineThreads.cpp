// The encode threads, the frame hand-off and the reconnect loop of ShareEngine.
#include "ShareEngine.h"

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "AACSource.h"
#include "FfmpegRtspPusher.h"
#include "H264Source.h"
#include "RtspPusher.h"
#include "RtspServer.h"
#include "ScreenCapture.h"
#include "Timestamp.h"

namespace {

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Buffers only grow: a bigger monitor after a restart gets room, a smaller
// one keeps the old.
void grow(std::vector<uint8_t>& buffer, size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
}

// When each picture of the broadcast is grabbed: picture k at the start plus
// k frame intervals, whatever the work between took. A picture grabbed late
// does not push back the ones after it; a stall of more than an interval
// starts the clock again from now, so that no burst of pictures follows it.
class FrameClock
{
public:
    explicit FrameClock(int framerate)
        : period_(std::chrono::microseconds(1000000 / std::max(1, framerate)))
    {
    }

    // Sleeps until the next picture is due; its time in 90 kHz units, on the
    // steady clock the sound's times are taken from as well.
    uint32_t WaitNext()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!started_ || now - due_ > period_ + period_) {
            due_ = now;
            started_ = true;
        } else {
            due_ += period_;
            std::this_thread::sleep_until(due_);
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(due_.time_since_epoch()).count();
        return uint32_t(uint64_t(us) * 9 / 100);
    }

private:
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point due_;
    bool started_ = false;
};

bool scalable(int w, int h)
{
    return w >= 1 && h >= 1 && w <= 32768 && h <= 32768;
}

constexpr int kSizeCheckFrames = 150;

}  // namespace

void ShareEngine::Letterbox(int w, int h, int W, int H, int& nw, int& nh, int& left, int& top)
{
    nw = w;
    nh = h;
    left = top = 0;
    if (int64_t(h) * W == int64_t(H) * w || W <= 0 || H <= 0)
        return;
    if (int64_t(h) * W > int64_t(H) * w) {
        nw = int(double(W) / H * h);
        left = std::abs(nw - w) / 2;
    } else {
        nh = int(double(H) / W * w);
        top = std::abs(nh - h) / 2;
    }
}

bool ShareEngine::WantsFrames() const
{
    // An RTSP pusher has no clients counted: its open connection is its viewer.
    return config.ffmpegPush || mainClientCount > 0 || subClientCount > 0 || pusherLive;
}

void ShareEngine::EncodeVideo()
{
    xop::Timestamp rateTimer;
    FrameClock frameClock(config.framerate);
    // The grabbed picture is read where the grab wrote it (`grabbed`); the
    // buffers here are only for a picture that has to be placed or scaled.
    std::vector<uint8_t> boxed, work, i420, sub;
    std::vector<uint8_t> out;
    LatestFrame::View grabbed;
    const int W = config.width;
    const int H = config.height;
    const int SW = config.subWidth;
    const int SH = config.subHeight;
    int count = 0;
    int checkCounter = 0;
    grow(i420, size_t(W) * H * 3 / 2);

    // While this thread encodes, it grabs each picture itself right before
    // encoding it; otherwise the capturer keeps its own pace (for
    // GetScreenImage and a later start).
    bool grabbing = false;
    auto grabOnDemand = [this, &grabbing](bool on) {
        if (grabbing == on)
            return;
        grabbing = on;
        std::lock_guard<std::recursive_mutex> lock(captureMutex);
        if (screenCapture)
            screenCapture->grabOnDemand = on;
    };

    while (encoderStarted) {
        if (!captureStarted)
            break;
        if (!live) {
            grabOnDemand(false);
            sleepMs(5);
            continue;
        }
        if (rateTimer.Elapsed() >= 1000) {
            rateTimer.Reset();
            framesLastSecond.exchange(count);
            count = 0;
        }
        const uint32_t timestamp = frameClock.WaitNext();
        if (!WantsFrames()) {
            grabOnDemand(false);
            sleepMs(5);
            continue;
        }
        grabOnDemand(true);
        int w = 0, h = 0;
        bool restarted = false;
        // Let go of the last picture first: the grab then writes into the
        // buffer it was in instead of a new one.
        grabbed.reset();
        {
            std::lock_guard<std::recursive_mutex> lock(captureMutex);
            if (!captureStarted || !screenCapture)
                continue;
            // The picture of this frame, grabbed now (a capturer on its own
            // pace ignores this and hands out its newest).
            screenCapture->grabOnDemand = true;
            screenCapture->GrabNow();
            if (!screenCapture->ShareFrame(grabbed) || grabbed.width() <= 0 || grabbed.height() <= 0)
                continue;
            w = grabbed.width();
            h = grabbed.height();
            if (checkCounter >= kSizeCheckFrames) {
                checkCounter = 0;
                int mw = 0, mh = 0;
                screenCapture->GetMonitorSize(mw, mh);
                if (mw != 0 && mh != 0 && (mw != w || mh != h)) {
                    grabbed.reset();
                    screenCapture->Restart();
                    restarted = true;
                }
            } else {
                ++checkCounter;
            }
        }
        if (restarted) {
            sleepMs(5);
            continue;
        }
        if (!WantsFrames()) {
            sleepMs(5);
            continue;
        }
        if (config.ffmpegPush) {
            bool reconnect = false;
            {
                std::lock_guard<std::mutex> lock(ffmpegMutex);
                if (!ffmpegPusher)
                    continue;
                const uint8_t* picture = grabbed.data();
                if ((w != W || h != H) && scalable(w, h) && scalable(W, H)) {
                    grow(work, size_t(W) * H * 4);
                    libyuv::ARGBScale(grabbed.data(), w * 4, w, h, work.data(), W * 4, W, H, libyuv::kFilterBilinear);
                    picture = work.data();
                } else if (w != W || h != H) {
                    continue;
                }
                libyuv::ARGBToI420(picture, W * 4, i420.data(), W, i420.data() + size_t(W) * H, (W + 1) / 2,
                                   i420.data() + size_t(W) * H * 5 / 4, (W + 1) / 2, W, H);
                reconnect = ffmpegPusher->SendVideo(i420.data()) == -2 && live;
            }
            // Started outside ffmpegMutex: the loop takes it to stop the push.
            if (reconnect)
                StartReconnect();
            continue;
        }

        const uint8_t* source = grabbed.data();
        int nw = w, nh = h, left = 0, top = 0;
        Letterbox(w, h, W, H, nw, nh, left, top);
        if (nw != w || nh != h) {
            const size_t bytes = size_t(nw) * nh * 4;
            grow(boxed, bytes);
            std::memset(boxed.data(), 0, bytes);
            for (int row = 0; row < h; ++row)
                std::memcpy(boxed.data() + (size_t(row + top) * nw + left) * 4, source + size_t(row) * w * 4,
                            size_t(w) * 4);
            source = boxed.data();
            w = nw;
            h = nh;
        }
        if (mainClientCount > 0 || pusherLive) {
            // The grabbed picture goes to the encoder as it is when its size
            // is the stream's: the encoder's conversion reads it where the
            // grab wrote it.
            const uint8_t* picture = source;
            if (w != W || h != H) {
                grow(work, size_t(W) * H * 4);
                if (scalable(w, h) && scalable(W, H))
                    libyuv::ARGBScale(source, w * 4, w, h, work.data(), W * 4, W, H, libyuv::kFilterBilinear);
                picture = work.data();
            }
            out.clear();
            if (h264Encoder.Encode(picture, W, H, W * H * 4, out) > 0 && !out.empty()) {
                ++count;
                PushVideo(out.data(), uint32_t(out.size()), timestamp, 0);
            }
        }
        if (subClientCount > 0 && scalable(w, h) && scalable(SW, SH)) {
            grow(sub, size_t(SW) * SH * 4);
            libyuv::ARGBScale(source, w * 4, w, h, sub.data(), SW * 4, SW, SH, libyuv::kFilterBilinear);
            out.clear();
            if (subH264Encoder.Encode(sub.data(), SW, SH, SW * SH * 4, out) > 0 && !out.empty()) {
                ++count;
                PushVideo(out.data(), uint32_t(out.size()), timestamp, 1);
            }
        }
    }
    grabbed.reset();
    grabOnDemand(false);
    framesLastSecond = 0;
}

void ShareEngine::EncodeAudio()
{
    std::vector<uint8_t> buffer(384000);
    const int frameSize = aacEncoder.Encoder().GetFrameSize() > 0 ? aacEncoder.Encoder().GetFrameSize() : 1024;
    const uint32_t samplerate = uint32_t(audioCapture.GetSamplerate());
    while (encoderStarted) {
        if (audioCapture.GetSamples() < frameSize || !live) {
            sleepMs(1);
            continue;
        }
        if (audioCapture.Read(buffer.data(), uint32_t(frameSize)) != frameSize)
            continue;
        if (config.ffmpegPush) {
            std::lock_guard<std::mutex> lock(ffmpegMutex);
            if (ffmpegPusher && live)
                ffmpegPusher->SendAudio(buffer.data(), audioCapture.GetSamples());
            continue;
        }
        if (mainClientCount == 0 && subClientCount == 0 && !pusherLive)
            continue;
        const uint32_t timestamp = xop::AACSource::GetTimestamp(samplerate);
        if (aacEncoder.Encoder().GetFrameSize() > 0) {
            ffmpeg::AVPacketPtr packet = aacEncoder.Encoder().Encode(buffer.data(), frameSize);
            if (packet) {
                if (mainClientCount > 0 || pusherLive)
                    PushAudio(packet->data, uint32_t(packet->size), timestamp, 0);
                if (subClientCount > 0)
                    PushAudio(packet->data, uint32_t(packet->size), timestamp, 1);
            }
        }
    }
}

void ShareEngine::Dispatch(uint8_t channel, int stream, const xop::AVFrame& frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (rtspServer) {
        bool mainHasClients = false;
        {
            std::lock_guard<std::mutex> setLock(clientsMutex);
            mainHasClients = !mainClients.empty();
        }
        if (stream == 0 && mainHasClients)
            rtspServer->PushFrame(mainSessionId, xop::MediaChannelId(channel), frame);
        if (stream == 1 && subClientCount > 0)
            rtspServer->PushFrame(subSessionId, xop::MediaChannelId(channel), frame);
    }
    if (rtspPusher && rtspPusher->IsConnected())
        rtspPusher->PushFrame(xop::MediaChannelId(channel), frame);
}

void ShareEngine::PushVideo(const uint8_t* data, uint32_t size, uint32_t timestamp, int stream)
{
    // Shorter than the start code: nothing to send.
    if (!data || size < 4)
        return;
    xop::AVFrame frame(size - 4);
    if (size > 4)
        std::memcpy(frame.buffer.get(), data + 4, size - 4);
    frame.timestamp = timestamp;
    const uint8_t nal = size >= 5 ? data[4] : 0;
    frame.type = size >= 5 && (nal == 0x06 || nal == 0x27 || nal == 0x65 || nal == 0x67) ? xop::VIDEO_FRAME_KEY
                                                                                         : xop::VIDEO_FRAME_OTHER;
    Dispatch(xop::MEDIA_CHANNEL_VIDEO, stream, frame);
}

void ShareEngine::PushAudio(const uint8_t* data, uint32_t size, uint32_t timestamp, int stream)
{
    if (!data || size == 0)
        return;
    xop::AVFrame frame(size);
    std::memcpy(frame.buffer.get(), data, size);
    frame.type = xop::AUDIO_FRAME;
    frame.timestamp = timestamp;
    Dispatch(xop::MEDIA_CHANNEL_AUDIO, stream, frame);
}

void ShareEngine::StartReconnect()
{
    std::lock_guard<std::mutex> lock(reconnectMutex);
    if (userStop || reconnecting)
        return;
    if (reconnectThread.joinable())
        reconnectThread.join();  // the last loop has ended
    reconnecting = true;
    reconnectThread = std::thread([this] { ReconnectPusher(); });
}

void ShareEngine::JoinReconnect()
{
    std::lock_guard<std::mutex> lock(reconnectMutex);
    if (reconnectThread.joinable() && reconnectThread.get_id() != std::this_thread::get_id())
        reconnectThread.join();
}

void ShareEngine::ReconnectPusher()
{
    for (;;) {
        if (userStop)
            break;
        StopLiveInternal(DesktopShareNet::LIVE_RTSP_PUSHER, false);
        {
            std::unique_lock<std::mutex> lock(sleepMutex);
            sleepCv.wait_for(lock, std::chrono::milliseconds(reconnectDelayMs.load()), [this] { return userStop.load(); });
        }
        if (userStop)
            break;
        const bool ok = StartLiveLocked(DesktopShareNet::LIVE_RTSP_PUSHER, liveConfig);
        fprintf(stdout, "reconnect:%d\n", ok ? 1 : 0);
        fflush(stdout);
        if (ok)
            break;
    }
    reconnecting = false;
}
