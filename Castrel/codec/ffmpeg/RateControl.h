#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffmpeg {

// The rate-control buffer of a low-latency stream: about one frame interval
// of the bit rate. x264 under zerolatency sends every frame at once, so a
// larger buffer lets a burst of frames run over the configured rate.
inline int VbvBufferBits(int64_t bitrate, int framerate)
{
    return int(bitrate / (framerate > 0 ? framerate : 1));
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
