/*
 * Turns interleaved PCM into AAC packets: Encode copies the caller's samples into a frame, has the
 * resampler make them planar float, hands the result to the codec and takes at most one packet
 * back. Init must succeed first, and a second Init needs Destroy before it. Timestamps come from
 * pts_, the count of samples handed in, and not from a clock.
 */
#include "FFmpegAACEncoder.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "FFmpegResampler.h"

namespace ffmpeg {

namespace {
constexpr const char* kInit = "ffmpeg::AACEncoder::Init";
}

AACEncoder::~AACEncoder()
{
    Destroy();
}

// Each failure path runs Destroy, so the object ends up closed and Init may be tried again.
bool AACEncoder::Init(const EncoderParams& p)
{
    if (initialized)
        return false;
    params = p;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        fprintf(stderr, "[%s:%d] AAC Encoder not found.\n \n", kInit, 31);
        Destroy();
        return false;
    }
    codecCtx = avcodec_alloc_context3(codec);
    if (!codecCtx) {
        fprintf(stderr, "[%s:%d] avcodec_alloc_context3() failed. \n", kInit, 38);
        Destroy();
        return false;
    }
    codecCtx->sample_rate = params.samplerate;
    // FFmpeg's own AAC encoder takes only planar float, which is why a resampler stands in front
    // of it.
    codecCtx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&codecCtx->ch_layout, params.channels);
    codecCtx->bit_rate = params.audioBitrate;
    if (avcodec_open2(codecCtx, codec, nullptr) != 0) {
        fprintf(stderr, "[%s:%d] avcodec_open2() failed.\n \n", kInit, 51);
        Destroy();
        return false;
    }
    delete resampler_;
    resampler_ = new Resampler();
    // Rate and channel count are equal on both sides, so only the sample format changes.
    if (!resampler_->Init(params.samplerate, params.channels, params.sampleFormat, params.samplerate,
                          params.channels, AV_SAMPLE_FMT_FLTP)) {
        fprintf(stderr, "[%s:%d] Audio resampler init failed.\n \n", kInit, 60);
        Destroy();
        return false;
    }
    initialized = true;
    return true;
}

void AACEncoder::Destroy()
{
    delete resampler_;
    resampler_ = nullptr;
    if (codecCtx)
        avcodec_free_context(&codecCtx);
    pts_ = 0;
    initialized = false;
}

int AACEncoder::GetFrameSize() const
{
    if (!codecCtx)
        return -1;
    if (!initialized)
        return 0;
    return codecCtx->frame_size;
}

AVPacketPtr AACEncoder::Encode(const uint8_t* pcm, int frames)
{
    if (!initialized || !codecCtx || !pcm || frames <= 0)
        return nullptr;
    AVFramePtr in(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!in)
        return nullptr;
    in->sample_rate = codecCtx->sample_rate;
    in->format = params.sampleFormat;
    av_channel_layout_copy(&in->ch_layout, &codecCtx->ch_layout);
    in->nb_samples = frames;
    in->pts = av_rescale_q(pts_, AVRational{1, codecCtx->sample_rate}, codecCtx->time_base);
    // Advanced before the steps that can fail, so a lost block leaves a gap in time instead of
    // shifting later sound: after two blocks of 1,024 the third starts at sample 2,048 either way.
    pts_ += frames;
    if (av_frame_get_buffer(in.get(), 0) < 0) {
        fprintf(stderr, "[%s:%d] av_frame_get_buffer() failed.\n \n", "ffmpeg::AACEncoder::Encode", 116);
        return nullptr;
    }
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(params.sampleFormat));
    if (bytesPerSample == 0)
        return nullptr;
    // The caller must supply all these bytes: 1,024 frames of 16-bit stereo are 1,024 × 2 × 2 =
    // 4,096.
    memcpy(in->data[0], pcm, static_cast<size_t>(frames) * bytesPerSample * params.channels);

    AVFramePtr converted;
    if (resampler_->Convert(converted, in) <= 0)
        return nullptr;
    // The codec refuses a frame of more samples than its frame size, so blocks should be sized by
    // GetFrameSize.
    if (avcodec_send_frame(codecCtx, converted.get()) < 0)
        return nullptr;
    AVPacketPtr packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!packet)
        return nullptr;
    const int ret = avcodec_receive_packet(codecCtx, packet.get());
    // A normal answer while the codec is still gathering input, hence no message.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return nullptr;
    if (ret < 0) {
        fprintf(stderr, "[%s:%d] avcodec_receive_packet() failed. \n", "ffmpeg::AACEncoder::Encode", 142);
        return nullptr;
    }
    return packet;
}

}  // namespace ffmpeg
