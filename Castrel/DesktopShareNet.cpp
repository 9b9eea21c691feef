/*
 * Passes the static calls on to the one ShareEngine instance and keeps no state here. Settings
 * arrive as MediaConfig and are copied field by field into an EncodeConfig, for Init and again for
 * StartEncoder. Two calls do work of their own: the encoder check picks a probe by name, and the
 * shorter GetScreenImage works out the buffer size and calls the longer one.
 */
#include "DesktopShareNet.h"

#include "NvCodec/nvenc.h"
#include "QsvEncoder.h"
#include "ShareEngine.h"

namespace {

EncodeConfig toEncodeConfig(const MediaConfig& m, bool takeFfmpegPush)
{
    EncodeConfig c;
    c.bitrate = m.bitrate;
    c.framerate = m.framerate;
    c.width = m.width;
    c.height = m.height;
    c.subBitrate = m.subBitrate;
    c.subFramerate = m.subFramerate;
    c.subWidth = m.subWidth;
    c.subHeight = m.subHeight;
    c.monitor = m.monitor;
    // When false, ffmpegPush keeps what a new EncodeConfig starts with, so the value passed to
    // StartEncoder is dropped.
    if (takeFfmpegPush)
        c.ffmpegPush = m.ffmpegPush;
    c.enableMic = m.enableMic;
    c.enableSoundCard = m.enableSoundCard;
    c.enableSubStream = m.enableSubStream;
    c.codec = m.codec;
    return c;
}

}  // namespace

int DesktopShareNet::Init(const MediaConfig& config)
{
    return ShareEngine::Instance().Init(toEncodeConfig(config, true));
}

void DesktopShareNet::Destroy()
{
    ShareEngine::Instance().Destroy();
}

bool DesktopShareNet::IsInitialized()
{
    return ShareEngine::Instance().IsInitialized();
}

int DesktopShareNet::StartCapture(int monitor)
{
    // The second argument is fixed; no MediaConfig setting reaches this call.
    return ShareEngine::Instance().StartCapture(monitor, 30);
}

int DesktopShareNet::StopCapture()
{
    return ShareEngine::Instance().StopCapture();
}

bool DesktopShareNet::RestartCapture()
{
    return ShareEngine::Instance().RestartCapture();
}

bool DesktopShareNet::IsSurportEncoder(const std::string& name)
{
    // Names must match exactly, case included. x264 needs no probe, and other names, the empty one
    // too, give false.
    if (name == "h264_nvenc")
        return is_supported();
    if (name == "h264_qsv")
        return QsvEncoder::IsSupported();
    return name == "x264";
}

int DesktopShareNet::StartEncoder(const MediaConfig& config)
{
    EncodeConfig c = toEncodeConfig(config, false);
    return ShareEngine::Instance().StartEncoder(c);
}

int DesktopShareNet::StopEncoder()
{
    return ShareEngine::Instance().StopEncoder();
}

bool DesktopShareNet::IsEncoderInitialized()
{
    return ShareEngine::Instance().IsEncoderStarted();
}

bool DesktopShareNet::StartLive(LiveType type, const LiveMediaConfig& config)
{
    return ShareEngine::Instance().StartLive(type, config);
}

void DesktopShareNet::StopLive(LiveType type)
{
    ShareEngine::Instance().StopLive(type, true);
}

bool DesktopShareNet::IsConnected(LiveType type)
{
    return ShareEngine::Instance().IsConnected(type);
}

bool DesktopShareNet::GetScreenImage(unsigned char* buffer, unsigned int& width, unsigned int& height)
{
    int w = 0, h = 0;
    ShareEngine::Instance().StartedMonitorSize(w, h);
    // Without a known monitor size no capacity can be worked out; width and height stay untouched.
    if (w <= 0 || h <= 0)
        return false;
    // Widening before multiplying matters: 32768 x 16384 x 4 is 2,147,483,648, one more than int
    // can hold.
    return GetScreenImage(buffer, size_t(w) * size_t(h) * 4, width, height);
}

bool DesktopShareNet::GetScreenImage(unsigned char* buffer, size_t capacity, unsigned int& width,
                                     unsigned int& height)
{
    return ShareEngine::Instance().GetScreenImage(buffer, capacity, width, height);
}

std::string DesktopShareNet::GetStatusInfo()
{
    return ShareEngine::Instance().GetStatusInfo();
}
