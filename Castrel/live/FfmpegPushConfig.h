#pragma once

#include <string>

// Settings of one FFmpeg-based RTSP push. The two character buffers are owned
// by the record; a copy allocates its own and copies at most 63 and 255
// characters.
struct FfmpegPushConfig
{
    FfmpegPushConfig();
    ~FfmpegPushConfig();
    FfmpegPushConfig(const FfmpegPushConfig& other);
    FfmpegPushConfig& operator=(const FfmpegPushConfig& other);

    static constexpr int kIpSize = 64;
    static constexpr int kNameSize = 256;

    int width;
    int height;
    int bitrateKbps;
    int framerate;  // also the key-frame interval
    int gop;        // carried; the encoder takes its interval from framerate
    int port;       // for a URL built from ip and name
    char* ip;       // kIpSize bytes, zero-filled
    char* name;     // kNameSize bytes, zero-filled
    std::string url;    // used unchanged when set
    std::string codec;  // FFmpeg encoder name
    bool hasAudio;

private:
    void copyFrom(const FfmpegPushConfig& other);
};
