#pragma once

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffmpeg {

// Threads of a low-latency x264 encoder. Under zerolatency each thread codes
// a slice of every picture; x264's own choice, one and a half threads a core,
// cuts a 1080p picture into a dozen slices or more on a machine of many
// cores, and their hand-offs cost about a third more processor than four
// threads without bringing a picture out any sooner. Four, or one a core on
// a smaller machine.
inline void SetEncoderThreads(AVCodecContext* ctx)
{
    ctx->thread_count = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace ffmpeg
