#pragma once

#include <string>

// The share engine's own copy of the capture and encoder settings.
struct EncodeConfig
{
    int bitrate = 2000000;  // bit/s
    int framerate = 15;
    int width = 1920;
    int height = 1080;
    int subBitrate = 1000000;
    int subFramerate = 10;
    int subWidth = 640;
    int subHeight = 360;
    int monitor = 0;
    bool ffmpegPush = false;
    bool enableMic = false;
    bool enableSoundCard = true;
    bool enableSubStream = false;
    std::string codec = "libx264";
};
