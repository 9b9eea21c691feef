#include "FFmpegVideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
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
    swsContext_ = sws_getContext(inWidth, inHeight, static_cast<AVPixelFormat>(inFormat), outWidth,
                                 outHeight, static_cast<AVPixelFormat>(outFormat), flags, nullptr,
                                 nullptr, nullptr);
    outWidth_ = outWidth;
    outHeight_ = outHeight;
    outFormat_ = outFormat;
    return swsContext_ != nullptr;
}

int VideoConverter::Convert(const AVFramePtr& input, AVFramePtr& output)
{
    if (!swsContext_ || !input)
        return -1;
    AVFramePtr frame = NewVideoFrame(outWidth_, outHeight_, outFormat_);
    if (!frame)
        return -1;
    frame->pts = input->pts;
    frame->pkt_dts = input->pkt_dts;
    const int rows = sws_scale(swsContext_, input->data, input->linesize, 0, input->height,
                               frame->data, frame->linesize);
    if (rows < 0)
        return -1;
    output = frame;
    return rows;
}

}  // namespace ffmpeg
