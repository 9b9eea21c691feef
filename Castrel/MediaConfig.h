#pragma once

#include <string>

#include "CastrelExport.h"

// Capture and encoder settings handed to the library by the main program.
// Field order and widths are part of the library's boundary.
struct CASTREL_EXPORT MediaConfig
{
    MediaConfig();
    ~MediaConfig();
    MediaConfig(const MediaConfig& other);
    MediaConfig(MediaConfig&& other) noexcept;
    MediaConfig& operator=(const MediaConfig& other);
    MediaConfig& operator=(MediaConfig&& other) noexcept;

    int bitrate;        // main stream, bit/s
    int framerate;      // main stream frames per second (capture and encode pace)
    int width;          // 0 = width of the captured monitor
    int height;         // 0 = height of the captured monitor
    int subBitrate;
    int subFramerate;
    int subWidth;
    int subHeight;
    std::string codec;  // "x264", "h264_nvenc" or "h264_qsv"
    int monitor;
    bool ffmpegPush;
    bool enableMic;
    bool enableSoundCard;
    bool enableSubStream;
};
