#include "FfmpegRtspPusher.h"

#include "EncoderThreads.h"
#include "RateControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Options a component did not take are left in the dictionary: say which, so a
// renamed FFmpeg option does not silently change behaviour.
void logUnused(const char* where, AVDictionary* left)
{
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(left, "", e, AV_DICT_IGNORE_SUFFIX)))
        fprintf(stderr, "%s: option %s=%s not used\n", where, e->key, e->value);
}

}  // namespace

FfmpegRtspPusher::FfmpegRtspPusher() = default;

// The owner calls Close first; only the parameters and the lock go here.
FfmpegRtspPusher::~FfmpegRtspPusher()
{
    // An open pusher is closed here, or its contexts leak. The owner's abort
    // flag may already be gone; the deadline still bounds the trailer.
    externalAbort_ = nullptr;
    Close();
}

int64_t FfmpegRtspPusher::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FfmpegRtspPusher::ArmDeadline()
{
    interrupted_ = false;
    deadlineMs_ = NowMs() + kIoTimeoutMs;
}

int FfmpegRtspPusher::InterruptCallback(void* opaque)
{
    auto* self = static_cast<FfmpegRtspPusher*>(opaque);
    ++self->interruptCalls_;
    const std::atomic<bool>* external = self->externalAbort_;
    const int64_t deadline = self->deadlineMs_;
    if (self->abort_ || (external && *external) || (deadline != 0 && NowMs() > deadline)) {
        self->interrupted_ = true;
        return 1;
    }
    return 0;
}

int FfmpegRtspPusher::Open(const FfmpegPushConfig& config)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (config.height == 0 || config.width == 0 || config.gop == 0 || config.framerate == 0
        || config.bitrateKbps == 0 || config.port == 0)
        return -1;
    // A negative size or rate would reach the encoder's arithmetic unchecked.
    if (config.height < 0 || config.width < 0 || config.framerate < 0 || config.bitrateKbps < 0)
        return -1;
    params = config;
    if (InitVideoEncoder() != 0)
        return -1;
    if (params.hasAudio && InitAudioEncoder() != 0)
        return -1;
    if (OpenOutput() != 0)
        return -1;
    startTimeMs_ = NowMs();
    open_ = true;
    return 0;
}

int FfmpegRtspPusher::InitVideoEncoder()
{
    videoCodec_ = avcodec_find_encoder_by_name(params.codec.c_str());
    if (!videoCodec_) {
        fprintf(stderr, "not find codec name:%s \n", params.codec.c_str());
        videoCodec_ = avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    if (!videoCodec_) {
        fprintf(stderr, "Fail: avcodec_find_encoder\n");
        return -1;
    }
    videoCtx_ = avcodec_alloc_context3(videoCodec_);
    if (!videoCtx_) {
        fprintf(stderr, "Fail: avcodec_alloc_context3\n");
        return -1;
    }
    videoCtx_->pix_fmt = videoCodec_->pix_fmts ? videoCodec_->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    nv12Input_ = videoCtx_->pix_fmt == AV_PIX_FMT_NV12;
    videoCtx_->codec_type = AVMEDIA_TYPE_VIDEO;
    videoCtx_->width = params.width;
    videoCtx_->height = params.height;
    videoCtx_->time_base = AVRational{1, params.framerate};
    videoCtx_->framerate = AVRational{params.framerate, 1};
    videoCtx_->gop_size = params.framerate;
    videoCtx_->max_b_frames = 0;
    ffmpeg::SetRateControl(videoCtx_, int64_t(params.bitrateKbps) * 1000, params.framerate);
    ffmpeg::SetEncoderThreads(videoCtx_);
    videoCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    const int rc = avcodec_open2(videoCtx_, videoCodec_, &opts);
    logUnused("video encoder", opts);
    av_dict_free(&opts);
    if (rc < 0) {
        fprintf(stderr, "Fail: avcodec_open2\n");
        return -1;
    }
    videoPacket_ = av_packet_alloc();
    videoFrame_ = av_frame_alloc();
    if (!videoPacket_ || !videoFrame_)
        return -1;
    videoFrame_->format = videoCtx_->pix_fmt;
    videoFrame_->width = params.width;
    videoFrame_->height = params.height;
    videoFrame_->pts = 0;
    if (av_frame_get_buffer(videoFrame_, 32) < 0)
        return -1;
    return 0;
}

int FfmpegRtspPusher::InitAudioEncoder()
{
    audioCodec_ = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!audioCodec_)
        return -1;
    audioCtx_ = avcodec_alloc_context3(audioCodec_);
    if (!audioCtx_) {
        fprintf(stderr, "avcodec_find_encoder fail\n");
        return -1;
    }
    audioCtx_->sample_fmt = audioCodec_->sample_fmts ? audioCodec_->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audioCtx_->codec_type = AVMEDIA_TYPE_AUDIO;
    av_channel_layout_default(&audioCtx_->ch_layout, 2);
    audioCtx_->sample_rate = kSampleRate;
    audioCtx_->profile = 0;
    audioCtx_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    audioCtx_->time_base = AVRational{1, kSampleRate};
    audioCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audioCtx_, audioCodec_, nullptr) < 0) {
        fprintf(stderr, "open codec fail\n");
        return -1;
    }
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    if (swr_alloc_set_opts2(&swr_, &stereo, audioCtx_->sample_fmt, kSampleRate, &stereo, AV_SAMPLE_FMT_S16,
                            kSampleRate, 0, nullptr)
            < 0
        || !swr_) {
        fprintf(stderr, "swr_alloc_set_opts error\n");
        return -1;
    }
    if (swr_init(swr_) < 0) {
        fprintf(stderr, "open resample fail\n");
        return -1;
    }
    audioFrame_ = av_frame_alloc();
    pcmFrame_ = av_frame_alloc();
    audioPacket_ = av_packet_alloc();
    if (!audioFrame_ || !pcmFrame_ || !audioPacket_)
        return -1;
    audioFrame_->nb_samples = kAudioSamples;
    audioFrame_->format = audioCtx_->sample_fmt;
    audioFrame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&audioFrame_->ch_layout, &stereo);
    if (av_frame_get_buffer(audioFrame_, 0) < 0)
        return -1;
    pcmFrame_->nb_samples = kAudioSamples;
    pcmFrame_->format = AV_SAMPLE_FMT_S16;
    pcmFrame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&pcmFrame_->ch_layout, &stereo);
    return 0;
}

int FfmpegRtspPusher::OpenOutput()
{
    if (!params.url.empty())
        outputUrl_ = params.url;
    else
        outputUrl_ = std::string("rtsp://") + params.ip + ":" + std::to_string(params.port) + "/live/" + params.name;
    avformat_network_init();
    if (avformat_alloc_output_context2(&output_, nullptr, "RTSP", outputUrl_.c_str()) < 0 || !output_) {
        fprintf(stderr, "Fail: avformat_alloc_output_context2\n");
        return -1;
    }
    av_opt_set(output_->priv_data, "rtsp_transport", "tcp", 0);
    output_->max_interleave_delta = 3000000;
    output_->flags |= AVFMT_FLAG_NONBLOCK;
    // Ends a connect or write that blocks past its deadline, or at once on Abort.
    output_->interrupt_callback.callback = &FfmpegRtspPusher::InterruptCallback;
    output_->interrupt_callback.opaque = this;

    videoStream_ = avformat_new_stream(output_, videoCodec_);
    if (!videoStream_) {
        fprintf(stderr, "Fail: avformat_new_stream\n");
        return -1;
    }
    videoStream_->time_base = AVRational{1, 90000};
    videoIndex_ = videoStream_->index;
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        videoCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_parameters_from_context(videoStream_->codecpar, videoCtx_) < 0) {
        fprintf(stderr, "Fail: avcodec_copy_context\n");
        return -1;
    }
    if (params.hasAudio) {
        audioStream_ = avformat_new_stream(output_, audioCodec_);
        if (!audioStream_) {
            fprintf(stderr, "Fail: avformat_new_stream\n");
            return -1;
        }
        audioStream_->time_base = AVRational{1, audioCtx_->sample_rate};
        audioIndex_ = audioStream_->index;
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            audioCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_parameters_from_context(audioStream_->codecpar, audioCtx_) < 0) {
            fprintf(stderr, "Fail: avcodec_copy_context\n");
            return -1;
        }
    }
    av_dump_format(output_, 0, outputUrl_.c_str(), 1);
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        ArmDeadline();
        if (avio_open2(&output_->pb, outputUrl_.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback, nullptr)
            < 0) {
            fprintf(stderr, "Fail: avio_open('%s')\n", outputUrl_.c_str());
            return -1;
        }
    }
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    // Socket time-out of the RTSP connection in microseconds ("stimeout" in
    // older FFmpeg).
    av_dict_set(&opts, "timeout", "5000000", 0);
    ArmDeadline();
    const int rc = avformat_write_header(output_, &opts);
    logUnused("rtsp muxer", opts);
    av_dict_free(&opts);
    if (rc < 0) {
        fprintf(stderr, "avformat_write_header failed \n");
        return -1;
    }
    headerWritten_ = true;
    return 0;
}

// Writes what the encoder has ready. Returns 0, or -1 when a write failed.
// Packets are rescaled to the stream's time base as the muxer set it in the
// header, which may differ from the one asked for.
int FfmpegRtspPusher::WriteEncoded(AVCodecContext* ctx, AVStream* stream, int streamIndex, bool drain)
{
    AVPacket* pkt = streamIndex == videoIndex_ ? videoPacket_ : audioPacket_;
    for (;;) {
        const int rc = avcodec_receive_packet(ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0) {
            fprintf(stderr, "Error during encoding\n");
            return streamIndex == videoIndex_ ? 0 : -1;
        }
        pkt->stream_index = streamIndex;
        av_packet_rescale_ts(pkt, ctx->time_base, stream->time_base);
        const int64_t time = pkt->pts;
        ArmDeadline();
        const int wrc = av_interleaved_write_frame(output_, pkt);
        av_packet_unref(pkt);
        if (wrc < 0 || interrupted_ || (streamIndex == videoIndex_ && WriteDelimiter(time) < 0)) {
            fprintf(stderr, "Error muxing packet\n");
            return -1;
        }
        if (!drain)
            return 0;
    }
}

// After a picture, the access unit delimiter of the next one, just before the
// next picture's time: a player that finds a picture's end at the start of
// the next (libavformat's parser, the players built on it) decodes this
// picture now instead of a frame interval later. The muxer wants each time
// after the last, hence one tick before the next picture's.
int FfmpegRtspPusher::WriteDelimiter(int64_t pictureTime)
{
    const int64_t interval = av_rescale_q(1, videoCtx_->time_base, videoStream_->time_base);
    if (pictureTime == AV_NOPTS_VALUE || interval < 2)
        return 0;
    static const uint8_t kDelimiter[] = {0, 0, 0, 1, 9, 0xF0};
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, sizeof(kDelimiter)) < 0) {
        av_packet_free(&pkt);
        return -1;
    }
    std::memcpy(pkt->data, kDelimiter, sizeof(kDelimiter));
    pkt->pts = pkt->dts = pictureTime + interval - 1;
    pkt->stream_index = videoIndex_;
    ArmDeadline();
    const int rc = av_interleaved_write_frame(output_, pkt);
    av_packet_free(&pkt);
    return rc < 0 || interrupted_ ? -1 : 0;
}

int FfmpegRtspPusher::SendVideo(const uint8_t* i420)
{
    if (!open_ || !i420)
        return -1;
    std::lock_guard<std::mutex> lock(mutex);
    if (!open_)
        return -1;
    // The clock's frame time, but always after the last picture: pictures
    // that come in a burst (a starved capture thread catching up) are all
    // sent, one frame period apart, instead of all but the first skipped.
    const int64_t pts = std::max((NowMs() - startTimeMs_) * params.framerate / 1000, lastVideoPts_ + 1);
    lastVideoPts_ = pts;

    // The encoder may still hold the last picture's buffers.
    if (av_frame_make_writable(videoFrame_) < 0) {
        fprintf(stderr, "send frame fail\n");
        return -2;
    }
    const int w = params.width;
    const int h = params.height;
    const uint8_t* y = i420;
    const uint8_t* u = y + size_t(w) * h;
    const uint8_t* v = u + size_t(w / 2) * (h / 2);
    for (int row = 0; row < h; ++row)
        std::memcpy(videoFrame_->data[0] + size_t(row) * videoFrame_->linesize[0], y + size_t(row) * w, size_t(w));
    const int cw = w / 2;
    const int ch = h / 2;
    if (nv12Input_) {
        for (int row = 0; row < ch; ++row) {
            uint8_t* dst = videoFrame_->data[1] + size_t(row) * videoFrame_->linesize[1];
            for (int col = 0; col < cw; ++col) {
                dst[2 * col] = u[size_t(row) * cw + col];
                dst[2 * col + 1] = v[size_t(row) * cw + col];
            }
        }
    } else {
        for (int row = 0; row < ch; ++row) {
            std::memcpy(videoFrame_->data[1] + size_t(row) * videoFrame_->linesize[1], u + size_t(row) * cw,
                        size_t(cw));
            std::memcpy(videoFrame_->data[2] + size_t(row) * videoFrame_->linesize[2], v + size_t(row) * cw,
                        size_t(cw));
        }
    }
    videoFrame_->pts = pts;
    if (avcodec_send_frame(videoCtx_, videoFrame_) < 0) {
        fprintf(stderr, "send frame fail\n");
        return -2;
    }
    return WriteEncoded(videoCtx_, videoStream_, videoIndex_, true) < 0 ? -2 : 0;
}

int64_t FfmpegRtspPusher::NextAudioPts(int64_t queuedFrames)
{
    // When the block's first sample was captured, as far as the clock and
    // the samples still queued behind it tell.
    const int64_t ended = (NowMs() - startTimeMs_) * kSampleRate / 1000 - queuedFrames;
    const int64_t captured = ended - kAudioSamples;
    if (!audioStarted_) {
        // Sound that had ended before the push began (what waited while no
        // stream was open) is not part of it.
        if (ended < 0)
            return -1;
        audioStarted_ = true;
        return std::max<int64_t>(0, captured);
    }
    // Blocks follow each other without a gap however late they come: a
    // starved encoder thread sends its backlog late, never drops it. Only a
    // source that really paused (the clock far ahead of the samples) leaves
    // a gap, so that sound and pictures stay together.
    const int64_t next = lastAudioPts_ + kAudioSamples;
    return captured > next + kAudioGapFrames ? captured : next;
}

int FfmpegRtspPusher::SendAudio(const uint8_t* pcm, int64_t queuedFrames)
{
    if (!params.hasAudio)
        return 0;
    if (!open_ || !pcm)
        return -1;
    std::lock_guard<std::mutex> lock(mutex);
    if (!open_)
        return -1;
    const int64_t pts = NextAudioPts(std::max<int64_t>(0, queuedFrames));
    if (pts < 0)
        return 0;
    lastAudioPts_ = pts;

    if (av_frame_make_writable(audioFrame_) < 0)
        return -1;
    const uint8_t* in[1] = {pcm};
    if (swr_convert(swr_, audioFrame_->data, kAudioSamples, in, kAudioSamples) < 0)
        return -1;
    audioFrame_->pts = pts;
    if (avcodec_send_frame(audioCtx_, audioFrame_) < 0) {
        fprintf(stderr, "send frame fail\n");
        return -1;
    }
    return WriteEncoded(audioCtx_, audioStream_, audioIndex_, false);
}

int FfmpegRtspPusher::Close()
{
    open_ = false;
    std::lock_guard<std::mutex> lock(mutex);
    av_packet_free(&videoPacket_);
    av_packet_free(&audioPacket_);
    swr_free(&swr_);
    if (output_) {
        if (headerWritten_) {
            ArmDeadline();
            av_write_trailer(output_);
        }
        if (!(output_->oformat->flags & AVFMT_NOFILE))
            avio_closep(&output_->pb);
        avformat_free_context(output_);
        output_ = nullptr;
    }
    headerWritten_ = false;
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    avcodec_free_context(&videoCtx_);
    avcodec_free_context(&audioCtx_);
    av_frame_free(&videoFrame_);
    av_frame_free(&audioFrame_);
    av_frame_free(&pcmFrame_);
    lastVideoPts_ = 0;
    lastAudioPts_ = 0;
    audioStarted_ = false;
    startTimeMs_ = 0;
    return 0;
}
