// Drives a whole RTSP server connection from bytes: the input is what one
// client sends (requests from OPTIONS to TEARDOWN, interleaved frames, SETUP
// track numbers, digest headers), then the server pushes a frame to whoever
// plays and the client hangs up. The first byte picks a server with or
// without digest authentication. Everything runs over loopback.
#include "AACSource.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspServer.h"
#include "SocketUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Server
{
    std::shared_ptr<xop::RtspServer> server;
    xop::MediaSessionId id = 0;
    std::string ip;
    uint16_t port = 0;
};

struct Rig
{
    xop::EventLoop loop{2};
    Server plain;
    Server digest;

    Rig()
    {
        // An address of 127.0.0.0/8 of this process only.
        const unsigned pid = unsigned(getpid());
        char ip[32];
        snprintf(ip, sizeof(ip), "127.%u.%u.%u", 100 + (pid >> 16) % 100, (pid >> 8) & 0xff, 2 + (pid & 0xff) % 250);
        Open(plain, ip, false);
        Open(digest, ip, true);
    }

    void Open(Server& s, const std::string& ip, bool withDigest)
    {
        s.server = xop::RtspServer::Create(&loop);
        if (withDigest)
            s.server->SetAuthConfig("castrel", "teacher", "s3cret");
        xop::MediaSession* session = xop::MediaSession::Create("live", 2);
        session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        session->AddSource(xop::MEDIA_CHANNEL_AUDIO, xop::AACSource::Create(48000, 2, false));
        s.id = s.server->AddSession(session);
        if (!s.server->Start(ip, 0))
            __builtin_trap();
        s.ip = ip;
        s.port = s.server->GetPort();
    }
};

xop::AVFrame KeyFrame()
{
    static const uint8_t au[] = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80,
                                 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
    xop::AVFrame frame(sizeof(au));
    memcpy(frame.buffer.get(), au, sizeof(au));
    frame.type = xop::VIDEO_FRAME_KEY;
    frame.timestamp = xop::H264Source::GetTimestamp();
    return frame;
}

int Connect(const Server& s)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s.port);
    inet_pton(AF_INET, s.ip.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads and drops what the server sends; false once it has closed.
bool Drain(int fd, int timeoutMs)
{
    char buf[4096];
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, timeoutMs) > 0) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        timeoutMs = 0;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;  // lives for the whole run
    if (size == 0)
        return 0;
    const Server& s = (data[0] & 1) ? rig->digest : rig->plain;
    int fd = Connect(s);
    if (fd < 0)
        return 0;
    size_t sent = 0;
    while (sent < size - 1) {
        ssize_t n = ::send(fd, data + 1 + sent, size - 1 - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // closed by the server (a malformed request)
        sent += size_t(n);
        Drain(fd, 0);
    }
    // Let the server answer, then give it a frame for a client that plays.
    Drain(fd, 2);
    s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, KeyFrame());
    ::shutdown(fd, SHUT_WR);
    // The server closes on the client's hang-up: every byte was handled.
    for (int rounds = 0; rounds < 500 && Drain(fd, 10);)
        ++rounds;
    ::close(fd);
    return 0;
}
