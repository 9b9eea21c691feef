// Feeds the H.264 access units (and optionally the AAC frames) of files made
// with ffmpeg into the library's RTSP server or RTSP pusher at the file's
// frame rate. A helper of the interoperability tests and the benchmark; not
// part of the library.
//
//   castrel_feeder server --ip IP [--port P] --suffix S [--suffix S2] --h264 F
//                  [--aac F] [--fps N] [--players K] [--loops N]
//                  [--auth realm:user:password] [--wait-ms T] [--linger-ms T]
//   castrel_feeder pusher --url rtsp://... --h264 F [--aac F] [--fps N] [--loops N]
//                  [--retries N]
//
// Output lines (stdout): "LISTENING <port>", "PLAYING <n>", "OPEN OK" or
// "OPEN FAILED", "SENT <frames>", "DONE".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AACSource.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspPusher.h"
#include "RtspServer.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Unit
{
    std::vector<uint8_t> data;
    bool key = false;
};

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Access units of an Annex B stream: a new unit starts at an access unit
// delimiter, SPS, PPS or SEI, or at a slice with first_mb_in_slice 0, once
// the current unit holds a slice.
std::vector<Unit> splitAccessUnits(const std::vector<uint8_t>& s)
{
    std::vector<size_t> starts;  // offsets of start codes
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            size_t begin = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            starts.push_back(begin);
            i += 2;
        }
    }
    std::vector<Unit> units;
    Unit current;
    bool hasSlice = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t begin = starts[n];
        size_t end = n + 1 < starts.size() ? starts[n + 1] : s.size();
        size_t header = begin;
        while (header < end && s[header] == 0)
            ++header;
        ++header;  // the 1 of the start code
        if (header >= end)
            continue;
        int type = s[header] & 0x1f;
        bool vcl = type == 1 || type == 5;
        bool firstSlice = vcl && header + 1 < end && (s[header + 1] & 0x80);
        bool startsUnit = type == 9 || type == 7 || type == 8 || type == 6 || firstSlice;
        if (startsUnit && hasSlice) {
            units.push_back(std::move(current));
            current = Unit();
            hasSlice = false;
        }
        current.data.insert(current.data.end(), s.begin() + long(begin), s.begin() + long(end));
        if (type == 5)
            current.key = true;
        if (vcl)
            hasSlice = true;
    }
    if (hasSlice)
        units.push_back(std::move(current));
    return units;
}

struct AdtsInfo
{
    uint32_t sampleRate = 48000;
    uint8_t channels = 2;
};

std::vector<Unit> splitAdts(const std::vector<uint8_t>& s, AdtsInfo& info)
{
    static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000, 7350};
    std::vector<Unit> frames;
    size_t i = 0;
    while (i + 7 <= s.size()) {
        if (s[i] != 0xff || (s[i + 1] & 0xf0) != 0xf0) {
            ++i;
            continue;
        }
        size_t len = (size_t(s[i + 3] & 3) << 11) | (size_t(s[i + 4]) << 3) | (s[i + 5] >> 5);
        if (len < 7 || i + len > s.size())
            break;
        if (frames.empty()) {
            unsigned index = (s[i + 2] >> 2) & 0xf;
            if (index < 13)
                info.sampleRate = rates[index];
            info.channels = uint8_t(((s[i + 2] & 1) << 2) | (s[i + 3] >> 6));
        }
        Unit u;
        u.data.assign(s.begin() + long(i), s.begin() + long(i + len));
        frames.push_back(std::move(u));
        i += len;
    }
    return frames;
}

xop::AVFrame toFrame(const Unit& u, uint8_t type, uint32_t timestamp)
{
    xop::AVFrame frame(static_cast<uint32_t>(u.data.size()));
    std::memcpy(frame.buffer.get(), u.data.data(), u.data.size());
    frame.type = type;
    frame.timestamp = timestamp;
    return frame;
}

struct Options
{
    std::string mode;
    std::string ip = "127.0.0.1";
    uint16_t port = 0;
    std::vector<std::string> suffixes;
    std::string url;
    std::string h264;
    std::string aac;
    std::string auth;
    int fps = 25;
    int players = 0;
    int loops = 1;
    int waitMs = 30000;
    int lingerMs = 15000;
    int retries = 0;
};

bool parse(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--ip") o.ip = v;
        else if (k == "--port") o.port = uint16_t(std::atoi(v.c_str()));
        else if (k == "--suffix") o.suffixes.push_back(v);
        else if (k == "--url") o.url = v;
        else if (k == "--h264") o.h264 = v;
        else if (k == "--aac") o.aac = v;
        else if (k == "--auth") o.auth = v;
        else if (k == "--fps") o.fps = std::max(1, std::atoi(v.c_str()));
        else if (k == "--players") o.players = std::atoi(v.c_str());
        else if (k == "--loops") o.loops = std::max(1, std::atoi(v.c_str()));
        else if (k == "--wait-ms") o.waitMs = std::atoi(v.c_str());
        else if (k == "--linger-ms") o.lingerMs = std::atoi(v.c_str());
        else if (k == "--retries") o.retries = std::atoi(v.c_str());
        else return false;
    }
    return (o.mode == "server" || o.mode == "pusher") && !o.h264.empty();
}

// Pushes video (and audio) at the stream's own pace through push(channel, frame).
template <typename Push>
int feed(const std::vector<Unit>& video, const std::vector<Unit>& audio, const AdtsInfo& adts, int fps, int loops,
         Push push)
{
    const auto videoStep = std::chrono::microseconds(1000000 / fps);
    const auto audioStep = std::chrono::microseconds(uint64_t(1024) * 1000000 / adts.sampleRate);
    int sent = 0;
    auto start = Clock::now();
    size_t a = 0;
    auto nextAudio = start;
    for (int loop = 0; loop < loops; ++loop) {
        for (size_t v = 0; v < video.size(); ++v) {
            auto due = start + videoStep * (sent);
            // Audio frames due before this picture go first.
            while (!audio.empty() && nextAudio <= due) {
                std::this_thread::sleep_until(nextAudio);
                push(xop::MEDIA_CHANNEL_AUDIO, toFrame(audio[a % audio.size()], xop::AUDIO_FRAME,
                                                       xop::AACSource::GetTimestamp(adts.sampleRate)));
                ++a;
                nextAudio += audioStep;
            }
            std::this_thread::sleep_until(due);
            const Unit& u = video[v];
            push(xop::MEDIA_CHANNEL_VIDEO, toFrame(u, u.key ? xop::VIDEO_FRAME_KEY : xop::VIDEO_FRAME_OTHER,
                                                   xop::H264Source::GetTimestamp()));
            ++sent;
        }
    }
    return sent;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of the source\n");
        return 64;
    }
    std::vector<Unit> video = splitAccessUnits(readFile(o.h264));
    if (video.empty()) {
        std::fprintf(stderr, "no access units in %s\n", o.h264.c_str());
        return 65;
    }
    AdtsInfo adts;
    std::vector<Unit> audio;
    if (!o.aac.empty())
        audio = splitAdts(readFile(o.aac), adts);

    xop::EventLoop loop(1);
    auto makeSession = [&](const std::string& suffix) {
        xop::MediaSession* session = xop::MediaSession::Create(suffix, 2);
        session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        if (!audio.empty())
            session->AddSource(xop::MEDIA_CHANNEL_AUDIO, xop::AACSource::Create(adts.sampleRate, adts.channels, true));
        return session;
    };

    if (o.mode == "pusher") {
        auto pusher = xop::RtspPusher::Create(&loop);
        pusher->AddSession(makeSession("live"));
        // The receiving server may still be starting: try again a few times.
        int rc = pusher->OpenUrl(o.url);
        for (int attempt = 0; rc != 0 && attempt < o.retries; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            rc = pusher->OpenUrl(o.url);
        }
        if (rc != 0) {
            std::printf("OPEN FAILED\n");
            return 2;
        }
        std::printf("OPEN OK\n");
        int sent = feed(video, audio, adts, o.fps, o.loops,
                        [&](xop::MediaChannelId channel, xop::AVFrame frame) { pusher->PushFrame(channel, frame); });
        std::printf("SENT %d\n", sent);
        // Closing drops what is still queued for the socket; a live stream
        // would simply go on, so give the last frame a moment to leave.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pusher->Close();
        std::printf("DONE\n");
        return 0;
    }

    auto server = xop::RtspServer::Create(&loop);
    if (!o.auth.empty()) {
        size_t c1 = o.auth.find(':');
        size_t c2 = o.auth.find(':', c1 + 1);
        server->SetAuthConfig(o.auth.substr(0, c1), o.auth.substr(c1 + 1, c2 - c1 - 1), o.auth.substr(c2 + 1));
    }
    if (o.suffixes.empty())
        o.suffixes.push_back("live/desktop");
    std::vector<xop::MediaSessionId> ids;
    std::vector<xop::MediaSession*> sessions;
    for (const auto& suffix : o.suffixes) {
        xop::MediaSession* session = makeSession(suffix);
        sessions.push_back(session);
        ids.push_back(server->AddSession(session));
    }

    std::mutex mutex;
    std::condition_variable cv;
    int plays = 0;
    server->SetPlayCallback([&](xop::MediaSessionId, std::string, uint16_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++plays;
        cv.notify_all();
    });
    if (!server->Start(o.ip, o.port)) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", o.ip.c_str(), o.port);
        return 3;
    }
    std::printf("LISTENING %u\n", server->GetPort());

    if (o.players > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(o.waitMs), [&] { return plays >= o.players; });
        std::printf("PLAYING %d\n", plays);
    }

    int sent = feed(video, audio, adts, o.fps, o.loops, [&](xop::MediaChannelId channel, xop::AVFrame frame) {
        for (xop::MediaSessionId id : ids)
            server->PushFrame(id, channel, frame);
    });
    std::printf("SENT %d\n", sent);

    // Let the players finish on their own before the server goes.
    auto until = Clock::now() + std::chrono::milliseconds(o.lingerMs);
    while (Clock::now() < until) {
        uint32_t clients = 0;
        for (xop::MediaSessionId id : ids)
            if (auto s = server->FindMediaSession(id))
                clients += s->GetClientCount();
        if (clients == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server->Stop();
    std::printf("DONE\n");
    return 0;
}
