/*
 * Sets the default capture and encoder settings and defines how they are copied and moved.
 */
#include "MediaConfig.h"

#include <utility>

MediaConfig::MediaConfig()
    : bitrate(8000000)
    , framerate(25)
    , width(0)
    , height(0)
    , subBitrate(1000000)
    , subFramerate(10)
    , subWidth(640)
    , subHeight(360)
    , codec("x264")
    , monitor(0)
    , ffmpegPush(false)
    , enableMic(true)
    , enableSoundCard(true)
    , enableSubStream(false)
{
}

MediaConfig::~MediaConfig() = default;
MediaConfig::MediaConfig(const MediaConfig& other) = default;
MediaConfig& MediaConfig::operator=(const MediaConfig& other) = default;

// The numbers and flags have no value until the assignment fills them, so a field added to the
// struct must be added there too.
MediaConfig::MediaConfig(MediaConfig&& other) noexcept
{
    *this = std::move(other);
}

MediaConfig& MediaConfig::operator=(MediaConfig&& other) noexcept
{
    // A self-move would otherwise reach the clear below and lose the codec name.
    if (this == &other)
        return *this;
    // Plain values are copied and stay in the source; codec is the one field that a move empties.
    bitrate = other.bitrate;
    framerate = other.framerate;
    width = other.width;
    height = other.height;
    subBitrate = other.subBitrate;
    subFramerate = other.subFramerate;
    subWidth = other.subWidth;
    subHeight = other.subHeight;
    // A moved-from std::string is only "valid but unspecified"; callers rely on
    // the source being empty.
    codec = std::move(other.codec);
    other.codec.clear();
    monitor = other.monitor;
    ffmpegPush = other.ffmpegPush;
    enableMic = other.enableMic;
    enableSoundCard = other.enableSoundCard;
    enableSubStream = other.enableSubStream;
    return *this;
}
