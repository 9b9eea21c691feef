/*
 * Gives each push record its own two character buffers. The constructors allocate them and
 * copyFrom only fills them, so copying and assignment can share it.
 */
#include "FfmpegPushConfig.h"

#include <cstring>

// FfmpegRtspPusher::Open refuses zero sizes, so width and height must be set first.
FfmpegPushConfig::FfmpegPushConfig()
    : width(0), height(0), bitrateKbps(2000), framerate(30), gop(30), port(554),
      ip(new char[kIpSize]()), name(new char[kNameSize]()), codec("libx264"), hasAudio(false)
{
}

FfmpegPushConfig::~FfmpegPushConfig()
{
    delete[] ip;
    delete[] name;
}

FfmpegPushConfig::FfmpegPushConfig(const FfmpegPushConfig& other)
    : ip(new char[kIpSize]()), name(new char[kNameSize]())
{
    copyFrom(other);
}

FfmpegPushConfig& FfmpegPushConfig::operator=(const FfmpegPushConfig& other)
{
    // Without this test, self-assignment would zero the buffers before reading them.
    if (this != &other)
        copyFrom(other);
    return *this;
}

void FfmpegPushConfig::copyFrom(const FfmpegPushConfig& other)
{
    width = other.width;
    height = other.height;
    bitrateKbps = other.bitrateKbps;
    framerate = other.framerate;
    gop = other.gop;
    port = other.port;
    std::memset(ip, 0, kIpSize);
    std::memset(name, 0, kNameSize);
    // Stopping one short keeps the final zero byte.
    std::strncpy(ip, other.ip, kIpSize - 1);
    std::strncpy(name, other.name, kNameSize - 1);
    url = other.url;
    codec = other.codec;
    hasAudio = other.hasAudio;
}
