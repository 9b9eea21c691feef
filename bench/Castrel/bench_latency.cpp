// Screen-to-decoded-frame latency of a desktop share on the X server of
// DISPLAY (1920x1080), printed, never asserted. A painter thread draws the
// monotonic clock (milliseconds, 24 bits) as a row of black and white blocks
// on the root window every 4 ms, over a block texture that scrolls 32 px
// every 40 ms and a band of noise drawn anew every 40 ms (the encoders work
// as on a busy desktop playing a video, at their configured rate); one
// receiver of ours (libavformat without buffering, probesize 32, libavcodec
// in low-delay mode, one thread) decodes each frame, reads the blocks and
// subtracts them from the same clock: capture, encode, network and decode,
// without scan-out. A decoded picture showing the same clock as the one
// before it is a repeated picture. Senders, into the same receiver on
// loopback, interleaved in rounds:
//   - the library's RTSP server, FFmpeg push and RTSP pusher (in process);
//   - ffmpeg -f x11grab ... -c:v libx264 -preset veryfast (and ultrafast)
//     -tune zerolatency, 4:2:0, High profile, GOP 50 without B-frames, the
//     same rate and ten-frame VBV as ours, -f rtsp (what a user would pick).
// Printed per sender: medians over the rounds and their spread (min-max).
// Goal: the library's p95 <= 0.8x the ffmpeg pipeline's and < 100 ms.
//   castrel_bench_latency [seconds per sender] [rounds]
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
#include "RootPainter.h"

namespace {

constexpr int kBits = 24;
constexpr int kBlock = 48;
constexpr int kTop = 100;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A scrolling texture of 32 px blocks below the clock: white where a hash of
// the block's column (shifted by the scroll) and row says so.
void paintTexture(RootPainter& p, int scroll)
{
    constexpr int kCell = 32, kFirstRow = 5, kRows = 17, kCols = 60;
    std::vector<xcb_rectangle_t> white;
    p.fill(0, kFirstRow * kCell, kCols * kCell, kRows * kCell, false);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const uint32_t h = uint32_t(c + scroll) * 2654435761u ^ uint32_t(r) * 40503u;
            if ((h >> 13) & 1)
                white.push_back(xcb_rectangle_t{int16_t(c * kCell), int16_t((kFirstRow + r) * kCell),
                                                uint16_t(kCell), uint16_t(kCell)});
        }
    p.fill(white, true);
}

// Below it a band of grey noise drawn anew every picture, like a video
// playing on the desktop: no encoder can predict it, so every one of them
// spends the whole configured rate, and the rate can be judged.
void paintNoise(RootPainter& p, uint32_t frame)
{
    constexpr int kBandTop = 720, kRows = 320, kCols = 1920;
    static std::vector<uint32_t> pixels(size_t(kRows) * kCols);
    uint32_t x = frame * 2654435761u + 12345u;
    for (uint32_t& px : pixels) {
        x = x * 1664525u + 1013904223u;
        const uint32_t v = x >> 24;
        px = v << 16 | v << 8 | v;
    }
    p.put(0, kBandTop, kCols, kRows, pixels.data());
}

// Draws the clock's low 24 bits on the root window until stop, and moves the
// texture and draws the noise anew every 40 ms.
void paint(std::atomic<bool>& stop)
{
    RootPainter p;
    if (!p.ok())
        return;
    int scroll = 0;
    int64_t nextMove = 0;
    while (!stop) {
        const int64_t now = nowMs();
        if (now >= nextMove) {
            paintNoise(p, uint32_t(scroll));
            paintTexture(p, scroll++);
            nextMove = now + 40;
        }
        const uint32_t t = uint32_t(now) & ((1u << kBits) - 1);
        for (int b = 0; b < kBits; ++b)
            p.fill(b * kBlock, kTop, kBlock, kBlock, (t >> b) & 1);
        p.sync();  // the drawing has reached the server before the next
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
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

// What one sender's stream gave the receiver.
struct Received
{
    std::vector<int64_t> latency;   // per decoded picture, ms
    std::vector<int64_t> painted;   // the clock each picture shows
    std::vector<int64_t> arrival;   // receive time of each video packet, ms
    std::vector<int> bytes;         // its size
};

// Opens url (listening when listen) and collects what arrives until deadline.
Received receive(const std::string& url, bool listen, int seconds, std::atomic<bool>* opened)
{
    Received out;
    AVFormatContext* in = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "flags", "low_delay", 0);
    av_dict_set(&opts, "timeout", "20000000", 0);
    av_dict_set(&opts, "probesize", "32", 0);
    av_dict_set(&opts, "analyzeduration", "0", 0);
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
        if (pkt->stream_index == vs) {
            out.arrival.push_back(nowMs());
            out.bytes.push_back(pkt->size);
        }
        if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0) {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                const int64_t painted = paintedAt(frame);
                out.latency.push_back(nowMs() - painted);
                out.painted.push_back(painted);
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return out;
}

// One round of one sender: p50, p95, repeated pictures, pictures, kbit/s.
struct Figures
{
    bool valid = false;
    double p50 = 0, p95 = 0, repeats = 0, pictures = 0, kbps = 0, misread = 0;
};

Figures figuresOf(const Received& r)
{
    Figures f;
    // The first second (key frame wait, start-up) is left out.
    const size_t skip = 25;
    if (r.latency.size() < skip + 25)
        return f;
    // A clock read outside 0-10 s is a misread (blocks blurred beyond
    // reading): left out, and too many make the round not valid.
    std::vector<int64_t> v;
    size_t misread = 0;
    for (size_t i = skip; i < r.latency.size(); ++i) {
        if (r.latency[i] < 0 || r.latency[i] > 10000)
            ++misread;
        else
            v.push_back(r.latency[i]);
    }
    f.misread = double(misread);
    if (misread * 10 > r.latency.size() - skip || v.size() < 25)
        return f;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return double(v[std::min(v.size() - 1, size_t(q * double(v.size())))]); };
    f.p50 = at(0.5);
    f.p95 = at(0.95);
    for (size_t i = skip + 1; i < r.painted.size(); ++i)
        f.repeats += r.painted[i] == r.painted[i - 1] ? 1 : 0;
    f.pictures = double(v.size());
    // Bytes of the video packets after the first second, over their span.
    const int64_t from = r.arrival.empty() ? 0 : r.arrival.front() + 1000;
    int64_t bytes = 0, first = -1, last = -1;
    for (size_t i = 0; i < r.arrival.size(); ++i) {
        if (r.arrival[i] < from)
            continue;
        if (first < 0)
            first = r.arrival[i];
        last = r.arrival[i];
        bytes += r.bytes[i];
    }
    f.kbps = last > first ? double(bytes) * 8.0 / double(last - first) : 0;
    f.valid = true;
    return f;  // f.misread pictures were left out
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Medians over the rounds, with min-max.
void report(const char* name, const std::vector<Figures>& rounds)
{
    std::vector<double> p50, p95, rep, pics, kbps;
    for (const Figures& f : rounds) {
        if (!f.valid)
            continue;
        p50.push_back(f.p50);
        p95.push_back(f.p95);
        rep.push_back(f.repeats);
        pics.push_back(f.pictures);
        kbps.push_back(f.kbps);
    }
    if (p95.empty()) {
        double misread = 0;
        for (const Figures& f : rounds)
            misread = std::max(misread, f.misread);
        if (misread > 0)
            printf("%-44s not valid: the clock was misread in up to %.0f pictures a round\n", name, misread);
        else
            printf("%-44s not valid: too few frames decoded in every round\n", name);
        return;
    }
    const auto spread = [](std::vector<double> v) {
        char b[48];
        snprintf(b, sizeof(b), "%.0f-%.0f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        return std::string(b);
    };
    printf("%-44s %6.0f %6.0f %9s %5.0f of %-5.0f %6.0f %7s  %zu/%zu\n", name, median(p50), median(p95),
           spread(p95).c_str(), median(rep), median(pics), median(kbps), spread(kbps).c_str(), p95.size(),
           rounds.size());
}

}  // namespace

// One sender of the library, in process, into the receiver.
Received runOurs(DesktopShareNet::LiveType type, bool ffmpegPush, const std::string& ip, unsigned short port,
                 int seconds, bool* initFailed)
{
    MediaConfig config;
    config.width = 1920;
    config.height = 1080;
    config.framerate = 25;
    config.bitrate = 2000000;
    config.enableMic = false;
    config.enableSoundCard = false;
    config.ffmpegPush = ffmpegPush;
    Received got;
    *initFailed = DesktopShareNet::Init(config) != 0;
    if (*initFailed)
        return got;
    LiveMediaConfig live;
    live.ip = ip;
    live.port = port;
    live.suffix = "live";
    live.url = "rtsp://" + ip + ":" + std::to_string(port) + "/live.sdp";
    if (type == DesktopShareNet::LIVE_RTSP_SERVER) {
        if (DesktopShareNet::StartLive(type, live))
            got = receive("rtsp://" + ip + ":" + std::to_string(port) + "/live", false, seconds, nullptr);
    } else {
        std::atomic<bool> opened{false};
        std::thread r([&] { got = receive(live.url, true, seconds, &opened); });
        while (!opened || !listening(ip, port))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DesktopShareNet::StartLive(type, live);
        r.join();
    }
    DesktopShareNet::StopLive(type);
    DesktopShareNet::Destroy();
    return got;
}

// ffmpeg's x11grab pipeline with the preset, into the receiver.
Received runFfmpeg(const char* preset, const std::string& ip, unsigned short port, int seconds)
{
    std::atomic<bool> opened{false};
    const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/ff.sdp";
    Received got;
    std::thread r([&] { got = receive(url, true, seconds, &opened); });
    while (!opened || !listening(ip, port))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t pid = fork();
    if (pid == 0) {
        const char* display = getenv("DISPLAY");
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "25",
               "-video_size", "1920x1080", "-i", display ? display : ":0", "-c:v", "libx264", "-preset", preset,
               "-tune", "zerolatency", "-pix_fmt", "yuv420p", "-profile:v", "high", "-g", "50", "-bf", "0", "-b:v",
               "2000k", "-maxrate", "2000k", "-bufsize", "800k", "-rtsp_transport", "tcp", "-f", "rtsp", url.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    r.join();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return got;
}

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::atomic<bool> stop{false};
    std::thread painter(paint, std::ref(stop));
    const std::string ip = "127.77." + std::to_string(getpid() % 200 + 20) + ".9";
    unsigned short port = static_cast<unsigned short>(20000 + getpid() % 20000);

    struct Row
    {
        const char* name;
        int kind;  // 0 server, 1 FFmpeg push, 2 RTSP pusher, 3 ffmpeg veryfast, 4 ffmpeg ultrafast
        std::vector<Figures> rounds;
    };
    std::vector<Row> rows{{"Castrel RTSP server", 0, {}},
                          {"Castrel FFmpeg push", 1, {}},
                          {"Castrel RTSP pusher", 2, {}},
                          {"ffmpeg x11grab libx264 veryfast zerolatency", 3, {}},
                          {"ffmpeg x11grab libx264 ultrafast zerolatency", 4, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            ++port;  // a fresh port each run: no wait for the last one's TIME_WAIT
            Received got;
            bool initFailed = false;
            if (row.kind == 0)
                got = runOurs(DesktopShareNet::LIVE_RTSP_SERVER, false, ip, port, seconds, &initFailed);
            else if (row.kind == 1)
                got = runOurs(DesktopShareNet::LIVE_RTSP_PUSHER, true, ip, port, seconds, &initFailed);
            else if (row.kind == 2)
                got = runOurs(DesktopShareNet::LIVE_RTSP_PUSHER, false, ip, port, seconds, &initFailed);
            else
                got = runFfmpeg(row.kind == 3 ? "veryfast" : "ultrafast", ip, port, seconds);
            row.rounds.push_back(figuresOf(got));
            fprintf(stderr, "round %d %s: %s\n", round + 1, row.name,
                    initFailed ? "Init failed" : row.rounds.back().valid ? "ok" : "too few frames");
        }
    }
    stop = true;
    painter.join();

    printf("screen to decoded picture, ms, 1920x1080 at 25 fps, 2000 kbit/s, %d s per sender, %d rounds "
           "interleaved; medians over the rounds (spread min-max)\n",
           seconds, rounds);
    printf("%-44s %6s %6s %9s %14s %6s %7s  %s\n", "sender", "p50", "p95", "p95 range", "repeated", "kbit/s",
           "range", "valid rounds");
    for (const Row& row : rows)
        report(row.name, row.rounds);
    printf("goal: the library's p95 <= 0.8x ffmpeg veryfast's and < 100 ms; no repeated pictures on this "
           "changing screen; rate within 5 %% of 2000\n");
    return 0;
}
