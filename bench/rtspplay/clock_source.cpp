// The benchmark's stream: 1080p25 pictures with the clock drawn in blocks,
// encoded by libx264 (zerolatency) and served by the library's RTSP server on
// rtsp://IP:PORT/live, until killed.
//
//   rtspplay_clock_source --ip IP --port PORT [--width W --height H --block B]
//
// Prints "LISTENING <port>" once the server listens.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "ClockBlocks.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspServer.h"

int main(int argc, char** argv)
{
    // A pipe is fully buffered by default, so without line buffering the LISTENING line would sit
    // here while the bench that started this process waits for it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string ip = "127.0.0.1";
    int port = 8554;
    int W = 1920, H = 1080, block = ClockBlocks::Block;
    // Options come in pairs of key and value. An unknown pair is skipped, and a last key with no
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--ip"))
            ip = argv[i + 1];
        else if (!std::strcmp(argv[i], "--port"))
            port = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--width"))
            W = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--height"))
            H = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--block"))
            block = std::atoi(argv[i + 1]);
    }
    const int Fps = 25;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        std::fprintf(stderr, "libx264 is missing\n");
        return 2;
    }
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = W;
    enc->height = H;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, Fps};
    enc->framerate = AVRational{Fps, 1};
    enc->gop_size = 50;
    // Without B-frames the encoder never waits for a later picture, so packets come out in display
    // order and reordering adds nothing to the measured latency.
    enc->max_b_frames = 0;
    enc->bit_rate = 4000000;
    av_opt_set(enc->priv_data, "preset", "veryfast", 0);
    av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
    // SPS and PPS are repeated at key pictures, so a viewer that joins late can start decoding at
    // the next one, at most 50 pictures or 2 s away.
    av_opt_set(enc->priv_data, "x264-params", "repeat-headers=1", 0);
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        std::fprintf(stderr, "cannot open libx264\n");
        return 2;
    }

    xop::EventLoop loop(1);
    auto server = xop::RtspServer::Create(&loop);
    xop::MediaSession* session = xop::MediaSession::Create("live", 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    const xop::MediaSessionId id = server->AddSession(session);
    if (!server->Start(ip, uint16_t(port))) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", ip.c_str(), port);
        return 3;
    }
    std::printf("LISTENING %u\n", server->GetPort());

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = W;
    frame->height = H;
    av_frame_get_buffer(frame, 64);
    AVPacket* packet = av_packet_alloc();
    const auto step = std::chrono::microseconds(1000000 / Fps);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t n = 0;; ++n) {
        // Each deadline counts from the start, not from the previous picture, so encoding time
        // does not add up to drift: picture 25 is due at 25 x 40000 us = 1 s.
        std::this_thread::sleep_until(start + step * n);
        // The encoder may still hold a reference to the last picture's buffers; this gives the
        // frame its own copy before they are drawn over.
        av_frame_make_writable(frame);
        // A grey picture with a bar that moves, so that every picture carries some data.
        for (int y = 0; y < H; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            std::memset(row, 110, size_t(W));
            const int bar = int((n * 16) % W);
            // Cut at the right edge to stay inside the row: at 1920 wide, picture 119 has its bar
            // at 1904 and gets 16 pixels, and picture 120 starts again at 0.
            std::memset(row + bar, 200, size_t(std::min(64, W - bar)));
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < H / 2; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, size_t(W / 2));
        // Drawn last, over the bar and just before encoding, so the blocks stay readable and the
        // latency covers encoding but not the painting above.
        ClockBlocks::draw(frame->data[0], frame->linesize[0], ClockBlocks::nowMicros(), block);
        frame->pts = n;
        if (avcodec_send_frame(enc, frame) < 0)
            break;
        // One picture may yield no packet or several, so the encoder is drained until it has none
        // left. The bytes are copied out before the packet is released.
        while (avcodec_receive_packet(enc, packet) == 0) {
            xop::AVFrame out(uint32_t(packet->size));
            std::memcpy(out.buffer.get(), packet->data, size_t(packet->size));
            out.type = (packet->flags & AV_PKT_FLAG_KEY) ? xop::VIDEO_FRAME_KEY : xop::VIDEO_FRAME_OTHER;
            out.timestamp = xop::H264Source::GetTimestamp();
            server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, out);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    server->Stop();
    return 0;
}
