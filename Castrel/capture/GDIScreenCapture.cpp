/*
 * Captures a monitor through FFmpeg's X11 grabber, decodes its packets and stores them as BGRA in
 * frame_. Init opens the input and the decoder, then starts a thread that reads one packet per
 * frame interval. FFmpeg polls Interrupt while it blocks, which ends the wait at the deadline or
 * once Close clears started_. Input, decoder and scaler have no lock, so GrabFrame relies on the
 * thread being paused. Readers use only frame_, which locks itself.
 */
#include "GDIScreenCapture.h"

#include "PixelRows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {
int64_t NowNs()
{
    // The steady clock does not jump when the system time is set, so deadlines keep their length.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

GDIScreenCapture::GDIScreenCapture()
{
    // av_find_input_format can find device formats such as x11grab only after this call.
    avdevice_register_all();
}

GDIScreenCapture::~GDIScreenCapture()
{
    Close();
}

int GDIScreenCapture::Interrupt(void* self)
{
    auto* capture = static_cast<GDIScreenCapture*>(self);
    // Init runs before started_ is set, the decode thread while it is set.
    const bool stopping = capture->initialized_ ? !capture->started_ : false;
    // A result of 1 makes FFmpeg give up the blocking call.
    return stopping || NowNs() > capture->deadline_ ? 1 : 0;
}

void GDIScreenCapture::SetDeadline(std::chrono::milliseconds fromNow)
{
    deadline_ = NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(fromNow).count();
}

bool GDIScreenCapture::Init(int display, int fps)
{
    if (initialized_)
        return true;
    if (!SelectMonitor(display, fps))
        return false;

    AVDictionary* options = nullptr;
    // The grabber takes its rectangle from these options: a monitor from (1920, 0) to (3200, 720)
    // gives grab_x 1920, grab_y 0 and video_size 1280x720.
    av_dict_set_int(&options, "framerate", fps_, 0);
    av_dict_set_int(&options, "draw_mouse", 1, 0);
    av_dict_set_int(&options, "grab_x", monitor_.left, 0);
    av_dict_set_int(&options, "grab_y", monitor_.top, 0);
    const std::string size = std::to_string(monitor_.right - monitor_.left) + "x"
                             + std::to_string(monitor_.bottom - monitor_.top);
    av_dict_set(&options, "video_size", size.c_str(), 0);

    const AVInputFormat* format = av_find_input_format("x11grab");
    if (!format) {
        av_dict_free(&options);
        fprintf(stderr, "[GDIScreenCapture] X11grab not found.\n");
        return false;
    }
    const char* env = getenv("DISPLAY");
    const std::string url = env ? env : ":0";
    // Allocated here so that the interrupt callback is already in place while avformat_open_input
    // may block.
    input_ = avformat_alloc_context();
    if (!input_) {
        av_dict_free(&options);
        return false;
    }
    input_->interrupt_callback.callback = &GDIScreenCapture::Interrupt;
    input_->interrupt_callback.opaque = this;
    // This one deadline covers both the opening and the stream probe after it.
    SetDeadline(kOpenTimeout);
    const int opened = avformat_open_input(&input_, url.c_str(), format, &options);
    // avformat_open_input removes the options it used, so whatever is left was not recognised.
    const AVDictionaryEntry* left = nullptr;
    while ((left = av_dict_get(options, "", left, AV_DICT_IGNORE_SUFFIX)))
        fprintf(stderr, "[GDIScreenCapture] option %s=%s not used by x11grab.\n", left->key,
                left->value);
    av_dict_free(&options);
    if (opened != 0) {
        input_ = nullptr;  // freed by avformat_open_input
        fprintf(stderr, "[GDIScreenCapture] Open input failed.");
        return false;
    }
    // Interrupted at the deadline it may return without an error all the same.
    if (avformat_find_stream_info(input_, nullptr) < 0 || NowNs() > deadline_) {
        fprintf(stderr, "[GDIScreenCapture] Couldn't find stream info.\n");
        CloseInput();
        return false;
    }
    // With several video streams the last one is taken.
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            videoIndex_ = int(i);
    }
    if (videoIndex_ < 0) {
        fprintf(stderr, "[GDIScreenCapture] Couldn't find video stream.\n");
        CloseInput();
        return false;
    }
    const AVCodecParameters* par = input_->streams[videoIndex_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // An unknown codec leaves decoder_ null, so the test below handles it together with the other
    // decoder failures.
    decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder_ || avcodec_parameters_to_context(decoder_, par) < 0
        || avcodec_open2(decoder_, codec, nullptr) != 0) {
        CloseInput();
        return false;
    }
    // Between this line and started_ = true Interrupt would report a stop, but no read runs until
    // the thread starts.
    initialized_ = true;
    if (!started_) {
        started_ = true;
        thread_ = std::thread(&GDIScreenCapture::DecodeLoop, this);
    }
    return true;
}

// Also serves a partly finished Init, since null pointers are accepted. The index returns to -1
// because a stale one would hide a missing video stream from the next Init.
void GDIScreenCapture::CloseInput()
{
    avcodec_free_context(&decoder_);
    if (input_)
        avformat_close_input(&input_);
    videoIndex_ = -1;
}

void GDIScreenCapture::DecodeLoop()
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // If either allocation failed the loop is skipped, and the free calls below accept null.
    while (started_ && packet && frame) {
        // Sleeping before the test of paused keeps a paused thread from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / fps_));
        if (paused || !started_)
            continue;
        ReadOne(packet, frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // StoreFrame keeps this context from one frame to the next, so it is freed when the loop ends.
    sws_freeContext(sws_);
    sws_ = nullptr;
}

bool GDIScreenCapture::ReadOne(AVPacket* packet, AVFrame* frame)
{
    // Every read needs a new deadline, as the previous one may have passed during a sleep or
    // pause.
    SetDeadline(kReadTimeout);
    if (av_read_frame(input_, packet) < 0)
        return false;
    bool stored = false;
    // At most one frame is taken per packet. When the decoder yields none, the last picture stays
    // and the result is false.
    if (packet->stream_index == videoIndex_ && avcodec_send_packet(decoder_, packet) == 0
        && avcodec_receive_frame(decoder_, frame) == 0) {
        StoreFrame(frame);
        av_frame_unref(frame);
        stored = true;
    }
    // Lets go of the packet's data whether or not it was decoded, so the same packet can be filled
    // again.
    av_packet_unref(packet);
    return stored;
}

bool GDIScreenCapture::GrabFrame()
{
    if (!initialized_)
        return false;
    // Uses its own packet and frame, because the thread's are local to DecodeLoop.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const bool stored = packet && frame && ReadOne(packet, frame);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return stored;
}

void GDIScreenCapture::StoreFrame(const AVFrame* frame)
{
    // 32-bit pixels are copied as they are; other depths go through the scaler.
    if (frame->format == AV_PIX_FMT_BGR0 || frame->format == AV_PIX_FMT_BGRA) {
        frame_.Fill(frame->width, frame->height, [frame](uint8_t* dst) {
            // The source stride comes from linesize, since FFmpeg may pad rows beyond width * 4
            // bytes.
            return ConvertRowsToBgra(frame->data[0], size_t(frame->linesize[0]), PixelLayout{},
                                     frame->width, frame->height, dst);
        });
        return;
    }
    // Reuses the context while size and format stay the same and replaces it otherwise. Point
    // sampling is enough because only the format changes, not the size.
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height,
                                static_cast<AVPixelFormat>(frame->format), frame->width,
                                frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                nullptr);
    if (!sws_)
        return;
    frame_.Fill(frame->width, frame->height, [this, frame](uint8_t* bgra) {
        uint8_t* dst[4] = {bgra, nullptr, nullptr, nullptr};
        int dstStride[4] = {frame->width * 4, 0, 0, 0};
        // sws_scale returns the rows written; any other number than the height makes Fill keep the
        // last picture.
        return sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dstStride)
               == frame->height;
    });
}

bool GDIScreenCapture::CaptureFrame(uint8_t* buffer, size_t capacity, int& width, int& height)
{
    width = 0;
    height = 0;
    // Gives 0 × 0 when stopped or before the first picture is stored.
    return started_ && frame_.CopyTo(buffer, capacity, width, height);
}

bool GDIScreenCapture::ShareFrame(LatestFrame::View& view)
{
    if (!started_) {
        view.reset();
        return false;
    }
    return frame_.Share(view);
}

int GDIScreenCapture::GetWidth()
{
    // This is the size of the stored picture, not of the monitor, so it is 0 until one has been
    // decoded.
    return frame_.Width();
}

int GDIScreenCapture::GetHeight()
{
    return frame_.Height();
}

bool GDIScreenCapture::Close()
{
    if (!initialized_)
        return false;
    if (started_) {
        started_ = false;  // also interrupts a blocked read
        if (thread_.joinable())
            thread_.join();
        // Cleared after the join, or the thread could store one more picture afterwards.
        frame_.Clear();
    }
    // The thread reads through input_ and decoder_, so they are closed only once it has ended.
    CloseInput();
    initialized_ = false;
    return true;
}
