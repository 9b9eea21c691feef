// Screen-to-decoded-frame latency of a desktop share on the X server of
// DISPLAY (1920x1080), printed, never asserted. A painter thread draws the
// monotonic clock (milliseconds, 24 bits) as a row of black and white blocks
// on the root window every 4 ms; one receiver of ours (libavformat without
// buffering, libavcodec in low-delay mode) decodes each frame, reads the
// blocks and subtracts them from the same clock: capture, encode, network and
// decode, without scan-out. Senders, one after the other, into the same
// receiver on loopback:
//   - the library's RTSP server, FFmpeg push and RTSP pusher (in process);
//   - ffmpeg -f x11grab ... -c:v libx264 -preset veryfast -tune zerolatency
//     -f rtsp (the pipeline a user would pick instead).
// Goal: the library's p95 <= 0.8x the ffmpeg pipeline's and < 120 ms.
//   castrel_bench_latency [seconds per sender]
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

#include "DesktopShareNet.h"

namespace {

constexpr int kBits = 24;
constexpr int kBlock = 48;
constexpr int kTop = 100;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Draws the clock's low 24 bits on the root window until stop.
void paint(std::atomic<bool>& stop)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_gcontext_t black = xcb_generate_id(c), white = xcb_generate_id(c);
    uint32_t v = s->black_pixel;
    xcb_create_gc(c, black, s->root, XCB_GC_FOREGROUND, &v);
    v = s->white_pixel;
    xcb_create_gc(c, white, s->root, XCB_GC_FOREGROUND, &v);
    while (!stop) {
        const uint32_t t = uint32_t(nowMs()) & ((1u << kBits) - 1);
        for (int b = 0; b < kBits; ++b) {
            xcb_rectangle_t r{int16_t(b * kBlock), int16_t(kTop), uint16_t(kBlock), uint16_t(kBlock)};
            xcb_poly_fill_rectangle(c, s->root, (t >> b) & 1 ? white : black, 1, &r);
        }
        // A round trip: the drawing has reached the server before the next.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    xcb_disconnect(c);
}

// Reads the painted time from a decoded 1920-wide luma plane.
int64_t paintedAt(const AVFrame* f)
{
    uint32_t t = 0;
    for (int b = 0; b < kBits; ++b) {
        const int x = b * kBlock * f->width / 1920 + kBlock * f->width / 1920 / 2;
        const int y = (kTop + kBlock / 2) * f->height / 1080;
        if (f->data[0][y * f->linesize[0] + x] > 128)
            t |= 1u << b;
    }
    const int64_t now = nowMs();
    int64_t painted = (now & ~int64_t((1u << kBits) - 1)) | t;
    if (painted > now)
        painted -= int64_t(1) << kBits;
    return painted;
}

// A socket listens on ip:port (the kernel's table; a probe would take the
// receiver's one connection).
bool listening(const std::string& ip, unsigned short port)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char want[32];
    snprintf(want, sizeof(want), "%02X%02X%02X%02X:%04X", d, c, b, a, port);
    FILE* f = fopen("/proc/net/tcp", "r");
    if (!f)
        return false;
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof(line), f)) {
        char local[64] = {0}, remote[64] = {0}, state[8] = {0};
        if (sscanf(line, "%*s %63s %63s %7s", local, remote, state) == 3)
            found = strcmp(local, want) == 0 && strcmp(state, "0A") == 0;
    }
    fclose(f);
    return found;
}

// Opens url (listening when listen) and collects latencies until deadline.
std::vector<int64_t> receive(const std::string& url, bool listen, int seconds, std::atomic<bool>* opened)
{
    std::vector<int64_t> out;
    AVFormatContext* in = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "flags", "low_delay", 0);
    av_dict_set(&opts, "timeout", "20000000", 0);
    if (listen)
        av_dict_set(&opts, "rtsp_flags", "listen", 0);
    if (opened)
        *opened = true;
    const int rc = avformat_open_input(&in, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0)
        return out;
    in->max_analyze_duration = 0;
    const int vs = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs < 0) {
        avformat_close_input(&in);
        return out;
    }
    const AVCodec* codec = avcodec_find_decoder(in->streams[vs]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in->streams[vs]->codecpar);
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int64_t end = nowMs() + seconds * 1000;
    while (nowMs() < end && av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0) {
            while (avcodec_receive_frame(dec, frame) >= 0)
                out.push_back(nowMs() - paintedAt(frame));
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return out;
}

void report(const char* name, std::vector<int64_t> v)
{
    // The first second (key frame wait, start-up) is left out.
    if (v.size() > 25)
        v.erase(v.begin(), v.begin() + 25);
    if (v.size() < 25) {
        printf("%-46s %s\n", name, "not valid: too few frames decoded");
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    printf("%-46s %8lld %8lld %8lld %8zu\n", name, (long long)at(0.5), (long long)at(0.95), (long long)at(0.99),
           v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::atomic<bool> stop{false};
    std::thread painter(paint, std::ref(stop));
    const std::string ip = "127.77." + std::to_string(getpid() % 200 + 20) + ".9";
    const unsigned short port = static_cast<unsigned short>(20000 + getpid() % 20000);

    MediaConfig config;
    config.width = 1920;
    config.height = 1080;
    config.framerate = 25;
    config.bitrate = 2000000;
    config.enableMic = false;
    config.enableSoundCard = false;

    printf("screen to decoded frame, ms, 1920x1080 at 25 fps, %d s per sender\n", seconds);
    printf("%-46s %8s %8s %8s %8s\n", "sender", "p50", "p95", "p99", "frames");
    struct Mode
    {
        const char* name;
        DesktopShareNet::LiveType type;
        bool ffmpegPush;
    };
    for (const Mode& m : {Mode{"Castrel RTSP server", DesktopShareNet::LIVE_RTSP_SERVER, false},
                          Mode{"Castrel FFmpeg push", DesktopShareNet::LIVE_RTSP_PUSHER, true},
                          Mode{"Castrel RTSP pusher", DesktopShareNet::LIVE_RTSP_PUSHER, false}}) {
        config.ffmpegPush = m.ffmpegPush;
        if (DesktopShareNet::Init(config) != 0) {
            printf("%-46s not valid: Init failed\n", m.name);
            continue;
        }
        LiveMediaConfig live;
        live.ip = ip;
        live.port = port;
        live.suffix = "live";
        live.url = "rtsp://" + ip + ":" + std::to_string(port) + "/live.sdp";
        std::vector<int64_t> lat;
        if (m.type == DesktopShareNet::LIVE_RTSP_SERVER) {
            if (DesktopShareNet::StartLive(m.type, live))
                lat = receive("rtsp://" + ip + ":" + std::to_string(port) + "/live", false, seconds, nullptr);
        } else {
            std::atomic<bool> opened{false};
            std::thread r([&] { lat = receive(live.url, true, seconds, &opened); });
            while (!opened || !listening(ip, port))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            DesktopShareNet::StartLive(m.type, live);
            r.join();
        }
        DesktopShareNet::StopLive(m.type);
        DesktopShareNet::Destroy();
        report(m.name, lat);
    }
    {
        std::atomic<bool> opened{false};
        const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/ff.sdp";
        std::vector<int64_t> lat;
        std::thread r([&] { lat = receive(url, true, seconds, &opened); });
        while (!opened || !listening(ip, port))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const pid_t pid = fork();
        if (pid == 0) {
            const char* display = getenv("DISPLAY");
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "25",
                   "-video_size", "1920x1080", "-i", display ? display : ":0", "-c:v", "libx264", "-preset",
                   "veryfast", "-tune", "zerolatency", "-b:v", "2000k", "-rtsp_transport", "tcp", "-f", "rtsp",
                   url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        r.join();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        report("ffmpeg x11grab libx264 veryfast zerolatency", lat);
    }
    stop = true;
    painter.join();
    printf("goal: the library's p95 <= 0.8x ffmpeg's and < 120 ms\n");
    return 0;
}
