#pragma once

#include <cstdint>
#include <memory>

#include "FFmpegEncoder.h"

struct AVPacket;

namespace ffmpeg {

class Resampler;

using AVPacketPtr = std::shared_ptr<AVPacket>;

// FFmpeg's AAC encoder fed with interleaved PCM in `params.sampleFormat`;
// gives one raw access unit (no ADTS header) per 1,024 frames.
class AACEncoder : public Encoder
{
public:
    AACEncoder() = default;
    ~AACEncoder() override;

    bool Init(const EncoderParams& params) override;
    void Destroy() override;

    // -1 without a codec context, 0 when not open, else the codec's frame size.
    int GetFrameSize() const;
    // At most one packet per call; empty while the encoder fills up or on failure.
    AVPacketPtr Encode(const uint8_t* pcm, int frames);

private:
    Resampler* resampler_ = nullptr;  // owned
    int64_t pts_ = 0;  // samples handed in since Init
};

}  // namespace ffmpeg
