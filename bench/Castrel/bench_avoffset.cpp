// The two ends of the broadcast benchmark's A/V-offset row (not a test).
//
//   castrel_bench_avoffset source <fifo> <seconds>
//     Paints the screen of DISPLAY dark and writes silence (48 kHz, stereo,
//     s16le) into a pulseaudio pipe source's FIFO at real-time pace; every
//     2 s, at one instant, a white flash (200 ms) is painted and a 1 kHz beep
//     (200 ms) starts in the FIFO.
//   castrel_bench_avoffset receive <url> listen|play <seconds>
//     One receiver (libavformat over TCP, no buffering) reads video and
//     sound, decodes both and takes the arrival of the packet holding the
//     flash's first frame and of the one holding the beep's first sample.
//     Prints "OFFSETS <pairs> <median ms> <p95 ms>" (flash minus beep) or
//     "INVALID <reason>".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "RootPainter.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChunkMs = 10;
constexpr int kPeriodMs = 2000;
constexpr int kFlashMs = 200;
constexpr int kFlashW = 960, kFlashH = 540;  // the top-left quarter of 1920x1080

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int source(const char* fifo, int seconds)
{
    signal(SIGPIPE, SIG_IGN);
    RootPainter p;
    if (!p.ok()) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    p.fill(0, 0, p.width(), p.height(), false);
    p.sync();

    const int fd = open(fifo, O_WRONLY);
    if (fd < 0) {
        perror(fifo);
        return 1;
    }
    const int frames = kRate * kChunkMs / 1000;
    std::vector<int16_t> chunk(size_t(frames) * 2);
    const auto start = std::chrono::steady_clock::now();
    bool lit = false;
    for (long n = 0; n < long(seconds) * 1000 / kChunkMs; ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(n * kChunkMs));
        const long ms = (n * kChunkMs) % kPeriodMs;
        const bool on = ms < kFlashMs && n * kChunkMs >= kPeriodMs;  // the first 2 s settle
        if (on != lit) {
            p.fill(0, 0, kFlashW, kFlashH, on);
            p.sync();
            lit = on;
        }
        for (int i = 0; i < frames; ++i) {
            const double t = double(ms) / 1000.0 + double(i) / kRate;
            const int16_t x = on ? int16_t(12000 * std::sin(2 * M_PI * 1000 * t)) : 0;
            chunk[size_t(i) * 2] = chunk[size_t(i) * 2 + 1] = x;
        }
        if (write(fd, chunk.data(), chunk.size() * 2) < 0)
            break;
    }
    close(fd);
    return 0;
}

struct Decoder
{
    AVCodecContext* ctx = nullptr;
    bool open(const AVStream* st)
    {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0)
            return false;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->thread_count = 1;
        return avcodec_open2(ctx, codec, nullptr) >= 0;
    }
    ~Decoder() { avcodec_free_context(&ctx); }
};

// Loudest sample of a decoded audio frame, 0..1.
double peakOf(const AVFrame* f)
{
    double peak = 0;
    const int planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
    const int n = planar ? f->nb_samples : f->nb_samples * f->ch_layout.nb_channels;
    for (int i = 0; i < n; ++i) {
        double x = 0;
        switch (f->format) {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT: x = reinterpret_cast<const float*>(f->data[0])[i]; break;
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16: x = reinterpret_cast<const int16_t*>(f->data[0])[i] / 32768.0; break;
        default: return 0;
        }
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

int receive(const std::string& url, bool listen, int seconds)
{
    AVFormatContext* in = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "timeout", "20000000", 0);
    if (listen)
        av_dict_set(&opts, "rtsp_flags", "listen", 0);
    const int rc = avformat_open_input(&in, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        printf("INVALID no stream reached the receiver\n");
        return 1;
    }
    avformat_find_stream_info(in, nullptr);
    const int vs = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int as = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder video, audio;
    if (vs < 0 || as < 0 || !video.open(in->streams[vs]) || !audio.open(in->streams[as])) {
        printf("INVALID the stream lacks video or sound\n");
        avformat_close_input(&in);
        return 1;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> flashes, beeps;
    bool lit = true, loud = true;  // an event counts only after its quiet
    const double end = nowMs() + seconds * 1000.0;
    while (nowMs() < end && av_read_frame(in, pkt) >= 0) {
        const double arrived = nowMs();
        const bool isVideo = pkt->stream_index == vs;
        AVCodecContext* dec = isVideo ? video.ctx : pkt->stream_index == as ? audio.ctx : nullptr;
        if (dec && avcodec_send_packet(dec, pkt) >= 0) {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                if (isVideo) {
                    // The middle of the flash's rectangle, scaled to the picture.
                    const int x = frame->width * kFlashW / 1920 / 2, y = frame->height * kFlashH / 1080 / 2;
                    const bool on = frame->data[0][y * frame->linesize[0] + x] > 128;
                    if (on && !lit)
                        flashes.push_back(arrived);
                    lit = on;
                } else {
                    const double peak = peakOf(frame);
                    const bool on = peak > 0.1;
                    if (on && !loud)
                        beeps.push_back(arrived);
                    loud = on || (loud && peak > 0.02);
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&in);
    // Each flash with the beep nearest to it (they are 2 s apart).
    std::vector<double> offsets;
    for (double f : flashes) {
        double best = 1e9;
        for (double b : beeps)
            if (std::fabs(f - b) < std::fabs(best))
                best = f - b;
        if (std::fabs(best) < kPeriodMs / 2)
            offsets.push_back(best);
    }
    if (offsets.size() < 5) {
        printf("INVALID too few flashes with their beep: %zu (%zu flashes, %zu beeps)\n", offsets.size(),
               flashes.size(), beeps.size());
        return 1;
    }
    std::sort(offsets.begin(), offsets.end());
    const auto at = [&](double q) { return offsets[std::min(offsets.size() - 1, size_t(q * double(offsets.size())))]; };
    printf("OFFSETS %zu %.0f %.0f\n", offsets.size(), at(0.5), at(0.95));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "source")
        return source(argv[2], std::atoi(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "receive")
        return receive(argv[2], std::string(argv[3]) == "listen", std::atoi(argv[4]));
    fprintf(stderr,
            "usage: %s source <fifo> <seconds>\n"
            "       %s receive <url> listen|play <seconds>\n",
            argv[0], argv[0]);
    return 2;
}
