/*
 * Encodes 32-bit pictures with libx264. A BGRA picture of the encoder's size goes by libyuv
 * straight into converted_; others pass through input_ and the scaler in ScaleInto, so both paths
 * end in the same frame, which Encode stamps and sends. ForceIDR leaves a flag for the next
 * Encode, and SetBitrate changes the open context. Nothing here locks, so the caller must keep
 * calls from overlapping.
 */
#include "FFmpegH264Encoder.h"

#include <cstdio>
#include <cstring>

#include "FFmpegVideoConverter.h"
#include "EncoderThreads.h"
#include "RateControl.h"

#include <libyuv/convert.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

namespace {
const char kInit[] = "ffmpeg::H264Encoder::Init";
const char kEncode[] = "ffmpeg::H264Encoder::Encode";
}  // namespace

// Defined here, where VideoConverter is a complete type, because the unique_ptr member needs that
// to delete it.
H264Encoder::H264Encoder() = default;

H264Encoder::~H264Encoder()
{
    Destroy();
}

// On an open encoder this closes it and starts again with the new settings, where AACEncoder would
// refuse.
bool H264Encoder::Init(const EncoderParams& p)
{
    if (initialized)
        Destroy();
    params = p;

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        fprintf(stderr, "[%s:%d] H.264 Encoder not found.\n \n", kInit, __LINE__);
        Destroy();
        return false;
    }
    codecCtx = avcodec_alloc_context3(codec);
    if (!codecCtx) {
        fprintf(stderr, "[%s:%d] avcodec_alloc_context3() failed. \n", kInit, __LINE__);
        Destroy();
        return false;
    }
    codecCtx->width = params.width;
    codecCtx->height = params.height;
    // One tick is one frame interval, so the pts given to Encode counts frames: at 25 per second,
    // pts 50 is second 2.
    codecCtx->time_base = AVRational{1, params.framerate};
    codecCtx->framerate = AVRational{params.framerate, 1};
    codecCtx->gop_size = params.gop;
    codecCtx->max_b_frames = 0;
    codecCtx->pix_fmt = AV_PIX_FMT_YUV420P;
    SetRateControl(codecCtx, params.bitrate, params.framerate);
    SetEncoderThreads(codecCtx);
    // SetRateControl leaves the minimum alone, so it is set here and again in SetBitrate to keep
    // minimum, average and peak equal. At 2,000,000 bit/s and 25 frames per second the buffer is
    // 800,000 bits.
    codecCtx->rc_min_rate = params.bitrate;
    // SPS and PPS go into the context's extradata instead of the stream, so a receiver must be
    // given them from there.
    codecCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    if (codec->id == AV_CODEC_ID_H264)
        av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set_int(&options, "forced-idr", 1, 0);
    av_dict_set_int(&options, "avcintra-class", -1, 0);

    const int ret = avcodec_open2(codecCtx, codec, &options);
    // Whatever the encoder did not take would silently change its behaviour.
    const AVDictionaryEntry* left = nullptr;
    while ((left = av_dict_get(options, "", left, AV_DICT_IGNORE_SUFFIX)))
        fprintf(stderr, "[%s:%d] option %s=%s not used by the encoder.\n", kInit, __LINE__,
                left->key, left->value);
    av_dict_free(&options);
    if (ret != 0) {
        fprintf(stderr, "[%s:%d] avcodec_open2() failed.\n \n", kInit, __LINE__);
        Destroy();
        return false;
    }
    inWidth_ = params.width;
    inHeight_ = params.height;
    initialized = true;
    return true;
}

void H264Encoder::Destroy()
{
    converter_.reset();
    input_.reset();
    converted_.reset();
    avcodec_free_context(&codecCtx);
    inWidth_ = 0;
    inHeight_ = 0;
    initialized = false;
}

// Only notes the request. Several calls before the next picture give one IDR, and a call on a
// closed encoder is dropped.
void H264Encoder::ForceIDR()
{
    if (codecCtx)
        forceIdr_ = true;
}

void H264Encoder::SetBitrate(int kbps)
{
    if (!codecCtx)
        return;
    int64_t avcintra = 0;
    // libavcodec's x264 wrapper does not reconfigure the rate in AVC-Intra mode, so the call is
    // ignored there. Init sets the class to -1, which lets it through.
    if (av_opt_get_int(codecCtx->priv_data, "avcintra-class", 0, &avcintra) < 0 || avcintra >= 0)
        return;
    const int64_t bitrate = int64_t(kbps) * 1000;
    // The buffer is resized with the rate: 3,000 kbps at 25 frames per second gives 3,000,000
    // bit/s and 1,200,000 bits.
    SetRateControl(codecCtx, bitrate, params.framerate);
    codecCtx->rc_min_rate = bitrate;
}

AVPacketPtr H264Encoder::Encode(const uint8_t* data, int width, int height, int size, int64_t pts)
{
    if (!initialized || !data || width <= 0 || height <= 0)
        return nullptr;
    const int rowBytes = width * 4;
    // Rows must be packed without padding. A 1920 × 1080 picture needs 7,680 × 1,080 = 8,294,400
    // bytes; a larger size is accepted and the rest ignored.
    if (size < rowBytes * height)
        return nullptr;

    if (width == codecCtx->width && height == codecCtx->height && params.pixelFormat == AV_PIX_FMT_BGRA) {
        // The common case: one pass of libyuv from the caller's rows into the
        // encoder's picture (libyuv's ARGB is BGRA in memory), no copy first.
        // A picture the encoder still holds a reference to is not written.
        if (!converted_ || converted_->width != width || converted_->height != height
            || converted_->format != codecCtx->pix_fmt || !av_frame_is_writable(converted_.get()))
            converted_ = NewVideoFrame(width, height, codecCtx->pix_fmt);
        if (!converted_)
            return nullptr;
        AVFrame* f = converted_.get();
        if (libyuv::ARGBToI420(data, rowBytes, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                               f->linesize[2], width, height)
            != 0)
            return nullptr;
    } else if (!ScaleInto(data, width, height)) {
        return nullptr;
    }
    AVFrame* out = converted_.get();
    out->pts = pts;
    out->pict_type = forceIdr_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    forceIdr_ = false;

    if (avcodec_send_frame(codecCtx, out) < 0) {
        fprintf(stderr, "[%s:%d] avcodec_send_frame() failed.\n \n", kEncode, __LINE__);
        return nullptr;
    }
    AVPacketPtr packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    const int ret = avcodec_receive_packet(codecCtx, packet.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return nullptr;
    if (ret < 0) {
        fprintf(stderr, "[%s:%d] avcodec_receive_packet() failed. \n", kEncode, __LINE__);
        return nullptr;
    }
    return packet;
}

bool H264Encoder::ScaleInto(const uint8_t* data, int width, int height)
{
    // inWidth_ and inHeight_ start as the encoder's own size, so the test for a missing converter
    // is needed too: a picture of that size in a format other than BGRA would match them with no
    // converter built.
    if (!converter_ || width != inWidth_ || height != inHeight_) {
        // Area averaging when shrinking, bilinear otherwise: as sharp as
        // bicubic for screen content at a fraction of its cost.
        const bool shrinking = int64_t(width) * height > int64_t(codecCtx->width) * codecCtx->height;
        // Shrinking is judged by pixel count: 2560 × 1440 is 3,686,400 against 2,073,600 for 1920
        // × 1080, so area averaging is used. An equal count takes bilinear.
        converter_ = std::make_unique<VideoConverter>();
        if (!converter_->Init(width, height, params.pixelFormat, codecCtx->width, codecCtx->height,
                              codecCtx->pix_fmt, shrinking ? SWS_AREA : SWS_BILINEAR)) {
            // With the converter gone, the next picture tries to build it again.
            converter_.reset();
            return false;
        }
        inWidth_ = width;
        inHeight_ = height;
    }
    if (!input_ || input_->width != width || input_->height != height || av_frame_make_writable(input_.get()) != 0)
        input_ = NewVideoFrame(width, height, params.pixelFormat);
    if (!input_)
        return false;
    AVFrame* in = input_.get();
    // The frame's rows may be padded: copy row by row at its line size.
    const int rowBytes = width * 4;
    for (int y = 0; y < height; ++y)
        memcpy(in->data[0] + size_t(y) * in->linesize[0], data + size_t(y) * rowBytes, rowBytes);
    // Convert may put another frame in converted_, so Encode reads that pointer only after this
    // call.
    return converter_->Convert(input_, converted_) > 0;
}

}  // namespace ffmpeg
