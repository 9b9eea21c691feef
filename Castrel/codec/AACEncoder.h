#pragma once

#include "FFmpegAACEncoder.h"

// The engine's AAC encoder: opens one ffmpeg::AACEncoder for a sample rate
// and channel count with the default bit rate and interleaved 16-bit input.
class AACEncoder
{
public:
    AACEncoder() = default;
    AACEncoder(const AACEncoder&) = delete;
    AACEncoder& operator=(const AACEncoder&) = delete;
    virtual ~AACEncoder() = default;

    // False when the encoder is open already.
    bool Init(int samplerate, int channels);

    ffmpeg::AACEncoder& Encoder() { return encoder; }

private:
    ffmpeg::AACEncoder encoder;
    int samplerate = 0;
    int channels = 0;
    int bitrate = 0;
    int sampleFormat = -1;
};
