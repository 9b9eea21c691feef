#pragma once

#include <cstdint>

// Settings of the FFmpeg encoders: the video fields are read by the H.264
// encoder, the audio fields by the AAC encoder.
struct EncoderParams
{
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t bitrate = 4000000;  // video, bit/s
    int32_t framerate = 25;
    int32_t gop = 25;
    int32_t pixelFormat = 28;  // FFmpeg pixel format of the input pictures (28 = BGRA)
    int32_t channels = 2;
    int32_t samplerate = 48000;
    int32_t audioBitrate = 64000;  // bit/s
    int32_t sampleFormat = 1;  // FFmpeg sample format of the input PCM (1 = interleaved s16)
};
