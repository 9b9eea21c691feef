#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffmpeg {

// The rate-control buffer of a low-latency stream: ten frame intervals of
// the bit rate (400 ms at 25 per second). With one, x264 under zerolatency
// (no look-ahead) holds its quantiser far too coarse on detailed or moving
// pictures and sends a third to two thirds of the configured rate, so the
// class sees a worse picture than the rate allows; with five it still stays
// near 8 % under on a screen playing a video; with ten it sends the rate. A
// burst runs at most ten frames' worth over it, which the classroom's network
// carries in a few milliseconds.
constexpr int kVbvFrames = 10;
inline int VbvBufferBits(int64_t bitrate, int framerate)
{
    return int(bitrate * kVbvFrames / (framerate > 0 ? framerate : 1));
}

// Bit rate, peak rate and buffer as configured, for every x264 context of the
// library. Where a running encoder takes a new rate (x264 reconfigures from
// these fields), the same call applies it.
inline void SetRateControl(AVCodecContext* ctx, int64_t bitrate, int framerate)
{
    ctx->bit_rate = bitrate;
    ctx->rc_max_rate = bitrate;
    ctx->rc_buffer_size = VbvBufferBits(bitrate, framerate);
}

}  // namespace ffmpeg
