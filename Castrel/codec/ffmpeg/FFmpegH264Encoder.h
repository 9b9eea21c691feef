#pragma once

#include <cstdint>
#include <memory>

#include "FFmpegEncoder.h"

struct AVFrame;
struct AVPacket;

namespace ffmpeg {

class VideoConverter;

using AVPacketPtr = std::shared_ptr<AVPacket>;

// x264 through libavcodec, set for low latency (veryfast, zerolatency, no
// B-frames, one packet received per frame sent).
class H264Encoder : public Encoder
{
public:
    H264Encoder();
    ~H264Encoder() override;

    bool Init(const EncoderParams& params) override;
    void Destroy() override;
    void ForceIDR() override;
    void SetBitrate(int kbps) override;
    // `data` holds `height` rows of `width` × 4 bytes in `params.pixelFormat`.
    virtual AVPacketPtr Encode(const uint8_t* data, int width, int height, int size, int64_t pts);

    // The open codec context (its extradata holds SPS and PPS); null when closed.
    AVCodecContext* GetAVCodecContext() const { return codecCtx; }

private:
    // A picture of another size than the encoder's: scaled by the converter.
    bool ScaleInto(const uint8_t* data, int width, int height);

    std::unique_ptr<VideoConverter> converter_;
    // Kept from frame to frame so their buffers are not allocated per picture.
    std::shared_ptr<AVFrame> input_;
    std::shared_ptr<AVFrame> converted_;
    int inWidth_ = 0;
    int inHeight_ = 0;
    bool forceIdr_ = false;
};

}  // namespace ffmpeg
