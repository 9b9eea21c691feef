#pragma once

#include "EncoderParams.h"

struct AVCodecContext;

namespace ffmpeg {

// Base of the library's FFmpeg encoders. Each subclass opens its codec
// context in Init and closes it in Destroy; the encode call is its own.
class Encoder
{
public:
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    virtual ~Encoder() = default;

    virtual bool Init(const EncoderParams& params) = 0;
    virtual void Destroy() = 0;
    virtual void ForceIDR() {}
    virtual void SetBitrate(int kbps) { (void)kbps; }

protected:
    bool initialized = false;
    EncoderParams params;
    AVCodecContext* codecCtx = nullptr;  // owned; null when closed
};

}  // namespace ffmpeg
