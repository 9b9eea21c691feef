/*
 * Converts whole audio frames through one libswresample context. Init fixes both sides and is
 * refused once it has succeeded; after a failure it may be tried again, and until it succeeds
 * Convert returns -1. The context can hold samples over between calls, so the frames of one stream
 * must pass through one object in order.
 */
#include "FFmpegResampler.h"

#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ffmpeg {

namespace {
// An AVFrame must be released by av_frame_free, hence the custom deleter.
AVFramePtr makeFrame()
{
    return AVFramePtr(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}
}  // namespace

Resampler::~Resampler()
{
    if (swr_) {
        swr_close(swr_);
        swr_free(&swr_);
    }
    av_free(buffer_);
}

bool Resampler::Init(int inSamplerate, int inChannels, int inFormat, int outSamplerate,
                     int outChannels, int outFormat)
{
    if (swr_)
        return false;
    swr_ = swr_alloc();
    if (!swr_)
        return false;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    av_opt_set_chlayout(swr_, "in_chlayout", &inLayout, 0);
    av_opt_set_int(swr_, "in_sample_rate", inSamplerate, 0);
    av_opt_set_sample_fmt(swr_, "in_sample_fmt", static_cast<AVSampleFormat>(inFormat), 0);
    av_opt_set_chlayout(swr_, "out_chlayout", &outLayout, 0);
    av_opt_set_int(swr_, "out_sample_rate", outSamplerate, 0);
    av_opt_set_sample_fmt(swr_, "out_sample_fmt", static_cast<AVSampleFormat>(outFormat), 0);
    // The options hold their own copies of the layouts, so these can go before swr_init reads
    // them.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    const int ret = swr_init(swr_);
    if (ret < 0) {
        char text[1024] = {0};
        av_strerror(ret, text, sizeof(text) - 1);
        fprintf(stderr, "[%s:%d] swr_init() failed. - %s. \n", "ffmpeg::Resampler::Init", 36, text);
        // Also sets swr_ to null, which is what allows another Init and makes Convert refuse.
        swr_free(&swr_);
        return false;
    }
    inSamplerate_ = inSamplerate;
    inChannels_ = inChannels;
    inFormat_ = inFormat;
    inBytesPerSample_ = av_get_bytes_per_sample(static_cast<AVSampleFormat>(inFormat));
    outSamplerate_ = outSamplerate;
    outChannels_ = outChannels;
    outFormat_ = outFormat;
    outBytesPerSample_ = av_get_bytes_per_sample(static_cast<AVSampleFormat>(outFormat));
    return true;
}

int Resampler::Convert(AVFramePtr& out, const AVFramePtr& in)
{
    if (!swr_ || inFormat_ < 0 || !in)
        return -1;
    out = makeFrame();
    if (!out)
        return -1;
    out->sample_rate = outSamplerate_;
    out->format = outFormat_;
    av_channel_layout_default(&out->ch_layout, outChannels_);
    // Rounded up so that the fraction has room: 1,024 samples from 44,100 to 48,000 Hz are
    // 1,114.6, so 1,115 are asked for. The input rate is read from the frame, so the caller must
    // set it.
    out->nb_samples = static_cast<int>(
        av_rescale_rnd(in->nb_samples, outSamplerate_, in->sample_rate, AV_ROUND_UP));
    out->pts = in->pts;
    out->pkt_dts = in->pts;
    // Needs the format, layout and sample count set above to work out the buffer sizes.
    if (av_frame_get_buffer(out.get(), 0) != 0) {
        out.reset();
        return -1;
    }
    const int ret = swr_convert(swr_, out->data, out->nb_samples,
                                const_cast<const uint8_t**>(in->data), in->nb_samples);
    if (ret < 0) {
        out.reset();
        char text[1024] = {0};
        av_strerror(ret, text, sizeof(text) - 1);
        fprintf(stderr, "[%s:%d] swr_convert() failed. - %s. \n", "ffmpeg::Resampler::Convert", 95, text);
        return -1;
    }
    // The count really written; AACEncoder takes 0 as nothing to encode.
    return ret;
}

}  // namespace ffmpeg
