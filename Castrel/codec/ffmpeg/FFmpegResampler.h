#pragma once

#include <cstdint>
#include <memory>

struct AVFrame;
struct SwrContext;

namespace ffmpeg {

using AVFramePtr = std::shared_ptr<AVFrame>;

// Sample-rate, channel and sample-format conversion of whole frames for the
// AAC encoder; both sides use FFmpeg's default layout for their channel count.
class Resampler
{
public:
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    virtual ~Resampler();

    bool Init(int inSamplerate, int inChannels, int inFormat, int outSamplerate, int outChannels,
              int outFormat);
    // Samples per channel produced, or -1; `out` receives the new frame.
    int Convert(AVFramePtr& out, const AVFramePtr& in);

private:
    SwrContext* swr_ = nullptr;
    int inSamplerate_ = -1;
    int inChannels_ = -1;
    int inBytesPerSample_ = -1;
    int inFormat_ = -1;
    int outSamplerate_ = -1;
    int outChannels_ = -1;
    int outBytesPerSample_ = -1;
    int outFormat_ = -1;
    uint8_t* buffer_ = nullptr;  // never filled; freed with the object
};

}  // namespace ffmpeg
