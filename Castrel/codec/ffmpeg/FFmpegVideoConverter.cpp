/*
 * Scales pictures and changes their pixel format through one libswscale context. Init ties it to
 * one input size and format and notes the output's, which Convert needs for its target frame;
 * input frames must match what Init was given. Init may be called again to replace the context,
 * and after a failed one Convert returns -1.
 */
#include "FFmpegVideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

AVFramePtr NewVideoFrame(int width, int height, int format)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // Works out the planes from the size and format set above. Rows may be padded: 1,366 BGRA
    // pixels are 5,464 bytes, but the line size is at least 5,472, the next multiple of 32.
    if (av_frame_get_buffer(frame, 32) != 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    return AVFramePtr(frame, [](AVFrame* f) { av_frame_free(&f); });
}

VideoConverter::~VideoConverter()
{
    sws_freeContext(swsContext_);
}

bool VideoConverter::Init(int inWidth, int inHeight, int inFormat, int outWidth, int outHeight,
                          int outFormat, int flags)
{
    sws_freeContext(swsContext_);
    // Built by options because sws_getContext has no parameter for threads; all must be set before
    // sws_init_context.
    swsContext_ = sws_alloc_context();
    // Sliced over as many threads as the machine has, as ffmpeg's own scale filter does.
    if (swsContext_
        && (av_opt_set_int(swsContext_, "srcw", inWidth, 0) < 0
            || av_opt_set_int(swsContext_, "srch", inHeight, 0) < 0
            || av_opt_set_int(swsContext_, "src_format", inFormat, 0) < 0
            || av_opt_set_int(swsContext_, "dstw", outWidth, 0) < 0
            || av_opt_set_int(swsContext_, "dsth", outHeight, 0) < 0
            || av_opt_set_int(swsContext_, "dst_format", outFormat, 0) < 0
            || av_opt_set_int(swsContext_, "sws_flags", flags, 0) < 0
            || av_opt_set_int(swsContext_, "threads", 0, 0) < 0
            || sws_init_context(swsContext_, nullptr, nullptr) < 0)) {
        sws_freeContext(swsContext_);
        swsContext_ = nullptr;
    }
    outWidth_ = outWidth;
    outHeight_ = outHeight;
    outFormat_ = outFormat;
    return swsContext_ != nullptr;
}

int VideoConverter::Convert(const AVFramePtr& input, AVFramePtr& output)
{
    if (!swsContext_ || !input)
        return -1;
    // The holder's frame is written again when nobody else holds it (the
    // encoder has copied it by then); otherwise a new one takes its place.
    AVFramePtr frame = output;
    if (!frame || frame.use_count() != 1 || frame->width != outWidth_
        || frame->height != outHeight_ || frame->format != outFormat_
        || av_frame_make_writable(frame.get()) != 0)
        frame = NewVideoFrame(outWidth_, outHeight_, outFormat_);
    if (!frame)
        return -1;
    // The scaler does not carry timestamps over, so they are copied here.
    frame->pts = input->pts;
    frame->pkt_dts = input->pkt_dts;
    if (sws_scale_frame(swsContext_, frame.get(), input.get()) < 0)
        return -1;
    // Replaced only after success, so a failed call leaves the caller's pointer as it was.
    output = frame;
    return frame->height;
}

}  // namespace ffmpeg
