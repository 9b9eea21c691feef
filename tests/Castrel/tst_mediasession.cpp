// Media session fan-out to RTP connections over TCP interleaving and UDP, with
// real sockets on a loopback address of this test's own.
#include "AACSource.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtpConnection.h"
#include "CastrelTestUtil.h"
#include "TcpConnection.h"
#include "rtsptestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <future>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>
#include "SkipUnlessCi.h"

using namespace xop;
using namespace rtsptest;

namespace {

// One RTP packet with its header fields in host byte order, as the tests compare them.
struct Received {
    uint8_t channel = 0;   // interleaved channel (TCP) or 0
    uint8_t marker = 0;
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    QByteArray payload;
};

// Decodes the fixed 12-byte RTP header, so the input must hold at least that much.
Received parseRtp(const QByteArray &rtp, uint8_t channel = 0)
{
    Received r;
    const auto *b = reinterpret_cast<const uint8_t *>(rtp.constData());
    r.channel = channel;
    // The top bit is the marker and the other seven the payload type: 0xE0 gives marker 1 and type
    // 96.
    r.marker = b[1] >> 7;
    r.payloadType = b[1] & 0x7F;
    // Multi-byte fields arrive in network order: bytes 0xFF 0xFE make 65534.
    r.seq = uint16_t((b[2] << 8) | b[3]);
    r.timestamp = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    r.ssrc = (uint32_t(b[8]) << 24) | (uint32_t(b[9]) << 16) | (uint32_t(b[10]) << 8) | b[11];
    r.payload = rtp.mid(12);
    // With an extension or contributing sources the payload would not start at byte 12. The value
    // 0xFF cannot come from a seven-bit field, so such a packet fails every comparison with 96 or
    // 97.
    if (b[0] != 0x80)
        r.payloadType = 0xFF;   // not RTP version 2 without extensions
    return r;
}

// One RTSP client: its TCP socket, the server side's connection and RTP
// connection, and, for UDP, the client's RTP socket.
struct Peer {
    int tcp = -1;
    // Stays -1 for a TCP peer; take() and the fan-out test use this to tell the two kinds apart.
    int udp = -1;
    uint16_t udpPort = 0;
    std::shared_ptr<TcpConnection> conn;
    std::shared_ptr<RtpConnection> rtp;
    // Keeps a packet that arrived in part until a later read completes it, even across calls of
    // take().
    QByteArray stream;   // TCP bytes not parsed yet

    ~Peer()
    {
        // The RTP connection was built on the TCP connection, so it is released first; the
        // client's own descriptors are closed last.
        rtp.reset();
        conn.reset();
        if (tcp >= 0)
            ::close(tcp);
        if (udp >= 0)
            ::close(udp);
    }

    // Packets until at least n have arrived or none comes for timeoutMs.
    std::vector<Received> takeAtLeast(size_t n, int timeoutMs = 5000)
    {
        // The result can hold more than n packets, because take() empties the socket. Tests that
        // compare the exact size therefore also notice surplus packets that have already arrived.
        std::vector<Received> got;
        while (got.size() < n) {
            std::vector<Received> more = take(timeoutMs);
            // Nothing came within the timeout, so a lost packet gives a short result instead of an
            // endless wait.
            if (more.empty())
                break;
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }

    // Every packet that has arrived so far (waiting at most timeoutMs for the first).
    std::vector<Received> take(int timeoutMs = 0)
    {
        std::vector<Received> out;
        int fd = udp >= 0 ? udp : tcp;
        pollfd p{fd, POLLIN, 0};
        int wait = timeoutMs;
        while (::poll(&p, 1, wait) > 0) {
            // Larger than any UDP datagram, so none is cut short.
            char buf[70000];
            ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            // Zero means that the other side closed the TCP connection, a negative value that
            // there is nothing to read or an error.
            if (n <= 0)
                break;
            // A datagram is exactly one packet, while TCP bytes must first be cut into packets.
            if (udp >= 0) {
                out.push_back(parseRtp(QByteArray(buf, int(n))));
            } else {
                stream.append(buf, int(n));
                // RTSP interleaving puts '$', a channel byte and a two-byte length before each
                // packet. For example 0x24 0x02 0x00 0x0D announces 13 bytes on channel 2, and 17
                // bytes leave the stream in all.
                while (stream.size() >= 4 && stream[0] == '$') {
                    int len = (uint8_t(stream[2]) << 8) | uint8_t(stream[3]);
                    if (stream.size() < 4 + len)
                        break;
                    out.push_back(parseRtp(stream.mid(4, len), uint8_t(stream[1])));
                    stream.remove(0, 4 + len);
                }
            }
            // Only the first poll may wait; after that the loop collects what is already there and
            // stops.
            wait = 0;
        }
        return out;
    }
};

// The length is given explicitly because the text begins with a zero byte and would otherwise
// count as empty.
const QByteArray kStart("\x00\x00\x00\x01", 4);
QByteArray keyFrame(int seed)
{
    // SPS, PPS and an IDR slice, with start codes between them but none in front of the first. The
    // seed varies the slice, so that key frames can differ.
    return QByteArray::fromHex("6742c01e95a0280bfe5401") + kStart + QByteArray::fromHex("68ce3c80") + kStart
           + nal(0x65, 3000, seed);
}

} // namespace

// Every test gets a fresh event loop, listening socket and session with a video and an audio
// source. Tests connect peers, set up their channels, call Play() and AddClient(), and then push
// frames into the session. Sending happens on the loop, so they call drain() before they judge
// what a peer has or has not received.
class TestMediaSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fanOutToTcpAndUdpPeers();
    void keyFrameGateHoldsNewPeer();
    void gateOpensOnlyAtStartOfKeyFrame();
    void channelNotPlayingSendsNothing();
    void sequenceNumbersWrap();
    void teardownStopsSending();
    void udpPortsPairedOnConnectionAddress();
    void ipv6UdpPeer();
    void clientTable();
    void frameChannels();
    void decodedByFfmpeg();

private:
    std::unique_ptr<Peer> makePeer(bool udp);
    void drain();
    // The packets a source makes of these frames, per channel.
    static std::vector<QByteArray> expectedPayloads(MediaSource *source, const std::vector<AVFrame> &frames);

    // Both ends of each IPv4 connection use this address, and the UDP sockets of the peers are
    // bound to it too.
    std::string addr_;
    int listener_ = -1;
    uint16_t listenPort_ = 0;
    std::unique_ptr<EventLoop> loop_;
    std::shared_ptr<TaskScheduler> scheduler_;
    // Replaced for each test. It owns the sources added to it, so the tests never free them.
    std::unique_ptr<MediaSession> session_;
};

void TestMediaSession::init()
{
    addr_ = castreltest::uniqueLoopback();
    loop_.reset(new EventLoop(1));
    scheduler_ = loop_->GetTaskScheduler();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname() below reads it back for
    // makePeer().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr_.c_str(), &a.sin_addr);
    QCOMPARE(::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    QCOMPARE(::listen(listener_, 16), 0);
    socklen_t len = sizeof(a);
    getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    listenPort_ = ntohs(a.sin_port);
    session_.reset(MediaSession::Create("live", 2));
    session_->AddSource(MEDIA_CHANNEL_VIDEO, H264Source::Create());
    session_->AddSource(MEDIA_CHANNEL_AUDIO, AACSource::Create(48000, 2, false));
}

void TestMediaSession::cleanup()
{
    // The session goes first, while the scheduler still exists, and the loop that provided the
    // scheduler goes last. Peers are locals of the test functions, so their connections are
    // already gone here.
    session_.reset();
    scheduler_.reset();
    loop_.reset();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

// Returns a connected peer with no channel set up yet, or null if connecting failed, which is why
// callers check the pointer before using it.
std::unique_ptr<Peer> TestMediaSession::makePeer(bool udp)
{
    std::unique_ptr<Peer> peer(new Peer);
    peer->tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is still 0 for the bind that follows, so the client gets any free port on the
    // test's address; only then is the listener's port filled in for connecting.
    inet_pton(AF_INET, addr_.c_str(), &a.sin_addr);
    ::bind(peer->tcp, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    a.sin_port = htons(listenPort_);
    if (::connect(peer->tcp, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
        return nullptr;
    // Connecting and accepting on one thread works because the kernel completes the handshake into
    // the listen queue. With one accept per connect, the descriptor belongs to this peer.
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0)
        return nullptr;
    peer->conn = std::make_shared<TcpConnection>(scheduler_, fd);
    peer->rtp = std::make_shared<RtpConnection>(peer->conn, 2);
    // The tests sort packets by these numbers: 96 is video, 97 is audio.
    peer->rtp->SetPayloadType(MEDIA_CHANNEL_VIDEO, 96);
    peer->rtp->SetPayloadType(MEDIA_CHANNEL_AUDIO, 97);
    if (udp) {
        peer->udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Clears the listener's port left over from connecting, so that the kernel chooses one for
        // the UDP socket.
        a.sin_port = 0;
        ::bind(peer->udp, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(peer->udp, reinterpret_cast<sockaddr *>(&a), &len);
        // Only this port has a socket. The port one above it, which tests pass for RTCP, is merely
        // a number here.
        peer->udpPort = ntohs(a.sin_port);
        // Asks for 4 MiB, because whole bursts are sent before the test starts to read and a full
        // UDP buffer drops packets.
        int rcv = 4 << 20;
        setsockopt(peer->udp, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof(rcv));
    }
    return peer;
}

void TestMediaSession::drain()
{
    // Tasks run in order: once this one has run, every packet queued before it has left.
    auto done = std::make_shared<std::promise<void>>();
    // The promise is shared with the task, so it still exists if the wait below times out and the
    // task runs later.
    std::future<void> f = done->get_future();
    QVERIFY(scheduler_->AddTriggerEvent([done]() { done->set_value(); }));
    QVERIFY(f.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
}

// Runs the frames through a source outside any session and collects the bare payloads, to compare
// with what peers receive. The callback refers to a local list, so the source must not be given
// further frames afterwards.
std::vector<QByteArray> TestMediaSession::expectedPayloads(MediaSource *source, const std::vector<AVFrame> &frames)
{
    std::vector<QByteArray> out;
    source->SetSendFrameCallback([&out](MediaChannelId, RtpPacket pkt) {
        // The front of each packet is reserved for headers, so the payload starts
        // RTP_RESERVED_SIZE bytes in.
        out.emplace_back(reinterpret_cast<const char *>(pkt.data.get() + RTP_RESERVED_SIZE),
                         int(pkt.size - RTP_RESERVED_SIZE));
        return true;
    });
    // The channel is the same for audio sources too; the callback ignores it.
    for (const AVFrame &f : frames)
        source->HandleFrame(MEDIA_CHANNEL_VIDEO, f);
    return out;
}

void TestMediaSession::fanOutToTcpAndUdpPeers()
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i) {
        // Peers 0 and 1 use TCP, 2 and 3 UDP.
        peers.push_back(makePeer(i >= 2));
        QVERIFY(peers.back());
        Peer &p = *peers.back();
        if (p.udp < 0) {
            // Each TCP peer gets its own four channel numbers: peer 1 has 4 and 5 for video, 6 and
            // 7 for audio. A packet sent with another peer's channel is thus noticed.
            QVERIFY(p.rtp->SetupRtpOverTcp(MEDIA_CHANNEL_VIDEO, uint8_t(4 * i), uint8_t(4 * i + 1)));
            QVERIFY(p.rtp->SetupRtpOverTcp(MEDIA_CHANNEL_AUDIO, uint8_t(4 * i + 2), uint8_t(4 * i + 3)));
        } else {
            QVERIFY(p.rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, p.udpPort, uint16_t(p.udpPort + 1)));
            // The channel is already set up, so a second request must be refused.
            QVERIFY(!p.rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, p.udpPort, uint16_t(p.udpPort + 1)));
        }
        p.rtp->Play();
        QVERIFY(session_->AddClient(p.conn->GetSocket(), p.rtp, addr_, uint16_t(1000 + i)));
    }
    QCOMPARE(session_->GetClientCount(), 4u);

    std::vector<AVFrame> video, audio;
    video.push_back(frameOf(keyFrame(1), VIDEO_FRAME_KEY, 90000));
    // Sizes run from 300 to 14700 bytes, so the pictures need 1, 1, 2, 4, 6, 8 and 11 packets.
    // Steps of 3000 on the 90 kHz video clock are 30 pictures a second.
    for (int i = 1; i < 8; ++i)
        video.push_back(frameOf(nal(0x41, 300 * i * i, i), VIDEO_FRAME_OTHER, 90000 + 3000 * uint32_t(i)));
    for (int i = 0; i < 8; ++i)
        audio.push_back(frameOf(QByteArray(200 + i, char('a' + i)), AUDIO_FRAME, 48000 + 1024 * uint32_t(i)));
    for (size_t i = 0; i < video.size(); ++i) {
        QVERIFY(session_->HandleFrame(MEDIA_CHANNEL_VIDEO, video[i]));
        QVERIFY(session_->HandleFrame(MEDIA_CHANNEL_AUDIO, audio[i]));
    }
    drain();

    // Fresh sources of the same kind and settings as the session's, so they cut the same frames
    // into the same payloads.
    H264Source refVideo;
    AACSource refAudio(48000, 2, false);
    const std::vector<QByteArray> wantVideo = expectedPayloads(&refVideo, video);
    const std::vector<QByteArray> wantAudio = expectedPayloads(&refAudio, audio);
    // Each picture's packets, then the delimiter that opens the next unit.
    QCOMPARE(wantVideo.size(), size_t(5 + 1 + 1 + 2 + 4 + 6 + 8 + 11 + 8));

    for (size_t i = 0; i < peers.size(); ++i) {
        Peer &p = *peers[i];
        // A TCP peer gets the 46 video packets and the audio, a UDP peer the video alone.
        const size_t want = wantVideo.size() + (p.udp < 0 ? wantAudio.size() : 0);
        std::vector<Received> got = p.takeAtLeast(want);
        QVERIFY2(got.size() >= want, "a packet is missing");
        std::vector<Received> v, a;
        for (const Received &r : got)
            (r.payloadType == 96 ? v : a).push_back(r);
        QCOMPARE(v.size(), wantVideo.size());
        QCOMPARE(a.size(), p.udp < 0 ? wantAudio.size() : size_t(0));   // audio was not set up over UDP
        for (size_t k = 0; k < v.size(); ++k) {
            QCOMPARE(v[k].payload, wantVideo[k]);
            // The first number is not assumed, only that each packet counts one up; the cast lets
            // the count pass from 65535 to 0.
            QCOMPARE(v[k].seq, uint16_t(v[0].seq + k));
            QCOMPARE(v[k].ssrc, v[0].ssrc);
            if (p.udp < 0)
                QCOMPARE(int(v[k].channel), int(4 * i));
        }
        for (size_t k = 0; k < a.size(); ++k) {
            QCOMPARE(a[k].payload, wantAudio[k]);
            QCOMPARE(a[k].seq, uint16_t(a[0].seq + k));
            QCOMPARE(a[k].timestamp, 48000u + 1024u * uint32_t(k));
            QCOMPARE(a[k].marker, uint8_t(1));
            QCOMPARE(int(a[k].channel), int(4 * i + 2));
            // Audio and video are separate RTP streams, so they must not share a source
            // identifier.
            QVERIFY(a[k].ssrc != v[0].ssrc);
        }
        // Marker bit on the last packet of every access unit, timestamps per frame.
        int markers = 0;
        for (const Received &r : v)
            markers += r.marker;
        QCOMPARE(markers, int(video.size()));
        // The very last packet is the delimiter of a unit still to come, so the last picture ends
        // one packet earlier.
        QVERIFY(v[v.size() - 2].marker);
        QCOMPARE(v.front().timestamp, 90000u);
        QCOMPARE(v[v.size() - 2].timestamp, 90000u + 3000u * 7);
        QCOMPARE(v.back().payload, QByteArray::fromHex("09f0"));
        // No ninth picture was given, yet its delimiter is already stamped one interval after the
        // last one: 111000 + 3000 = 114000.
        QCOMPARE(v.back().timestamp, 90000u + 3000u * 8);
    }
}

void TestMediaSession::keyFrameGateHoldsNewPeer()
{
    std::unique_ptr<Peer> early = makePeer(false);
    QVERIFY(early);
    early->rtp->SetupRtpOverTcp(MEDIA_CHANNEL_VIDEO, 0, 1);
    early->rtp->SetupRtpOverTcp(MEDIA_CHANNEL_AUDIO, 2, 3);
    early->rtp->Play();
    session_->AddClient(early->conn->GetSocket(), early->rtp, addr_, 1);
    // Sent before the second peer joins, so that peer has missed this key frame.
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(keyFrame(2), VIDEO_FRAME_KEY, 1));

    std::unique_ptr<Peer> late = makePeer(true);
    QVERIFY(late);
    late->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, late->udpPort, uint16_t(late->udpPort + 1));
    // Audio goes to the same port as video, so one socket receives both and the payload type tells
    // them apart.
    late->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_AUDIO, uint16_t(late->udpPort), uint16_t(late->udpPort + 1));
    late->rtp->Play();
    session_->AddClient(late->conn->GetSocket(), late->rtp, addr_, 2);

    // Audio and other frames do not open the gate.
    session_->HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(QByteArray(100, 'a'), AUDIO_FRAME, 10));
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x41, 3000, 3), VIDEO_FRAME_OTHER, 2));
    drain();
    // No waiting is needed, since drain() has returned and loopback delivers at once.
    QVERIFY(late->take().empty());
    // The first peer did receive packets, so the silence of the other is not due to a session that
    // sends nothing.
    QCOMPARE(early->take(5000).size() >= 1, true);

    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(keyFrame(4), VIDEO_FRAME_KEY, 3));
    session_->HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(QByteArray(100, 'b'), AUDIO_FRAME, 11));
    drain();
    const size_t want = 7;
    std::vector<Received> got = late->takeAtLeast(want);
    QVERIFY(got.size() >= want);
    // SPS, PPS, three IDR fragments, the next unit's delimiter, then the audio frame.
    QCOMPARE(got.size(), size_t(7));
    QCOMPARE(got.front().payload.left(1), QByteArray::fromHex("67"));
    QCOMPARE(got.back().payloadType, uint8_t(97));
    // Timestamp 11 and not 10: audio held back before the key frame is dropped, not delivered
    // late.
    QCOMPARE(got.back().timestamp, 11u);
}

// A source that lets the test act between two packets of one frame.
class SteppedSource : public MediaSource
{
public:
    // Called after the first packet of a frame and before the second; may be empty.
    std::function<void()> between;
    std::string GetMediaDescription(uint16_t) override { return "m=video 0 RTP/AVP 96"; }
    std::string GetAttribute() override { return "a=rtpmap:96 H264/90000\r\n"; }
    bool HandleFrame(MediaChannelId channel, AVFrame frame) override
    {
        // Each frame becomes two one-byte packets, whatever its content. Only the first carries
        // the first flag and only the second the last flag; no delimiter is added.
        for (int i = 0; i < 2; ++i) {
            RtpPacket pkt;
            pkt.data.get()[RTP_RESERVED_SIZE] = uint8_t(0x65);
            // The size includes the reserved header space, so one payload byte makes
            // RTP_RESERVED_SIZE + 1.
            pkt.size = RTP_RESERVED_SIZE + 1;
            pkt.type = frame.type;
            pkt.timestamp = frame.timestamp;
            pkt.first = i == 0;
            pkt.last = i == 1;
            send_frame_callback_(channel, pkt);
            if (i == 0 && between)
                between();
        }
        return true;
    }
};

void TestMediaSession::gateOpensOnlyAtStartOfKeyFrame()
{
    auto *source = new SteppedSource;
    // Replaces the H.264 source from init(). The session owns the new one, but the raw pointer
    // stays usable as long as the source is not replaced.
    QVERIFY(session_->AddSource(MEDIA_CHANNEL_VIDEO, source));
    std::unique_ptr<Peer> p = makePeer(true);
    QVERIFY(p);
    p->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, p->udpPort, uint16_t(p->udpPort + 1));
    p->rtp->Play();
    // The client joins while a key frame is being packetized: a frame goes
    // to the clients whole, once packetized, so it starts with that frame's
    // first packet and never inside a frame.
    source->between = [&]() { session_->AddClient(p->conn->GetSocket(), p->rtp, addr_, 1); };
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(QByteArray(1, 'x'), VIDEO_FRAME_KEY, 1));
    // The client is to join once, during the first frame only.
    source->between = nullptr;
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(QByteArray(1, 'x'), VIDEO_FRAME_KEY, 2));
    drain();
    // Two frames of two packets each; losing the start of the first frame would leave fewer.
    const size_t want = 4;
    std::vector<Received> got = p->takeAtLeast(want);
    QCOMPARE(got.size(), want);
    // The frame during which the client joined arrives from its first packet on.
    QCOMPARE(got[0].timestamp, 1u);
    QCOMPARE(got[0].marker, uint8_t(0));
    QCOMPARE(got[1].marker, uint8_t(1));
    QCOMPARE(got[2].timestamp, 2u);
    QCOMPARE(got[3].marker, uint8_t(1));
}

void TestMediaSession::channelNotPlayingSendsNothing()
{
    std::unique_ptr<Peer> p = makePeer(false);
    QVERIFY(p);
    p->rtp->SetupRtpOverTcp(MEDIA_CHANNEL_VIDEO, 0, 1);
    // Play() starts only the channels set up by then, so its place between the two setups is the
    // point of this test.
    p->rtp->Play();
    p->rtp->SetupRtpOverTcp(MEDIA_CHANNEL_AUDIO, 2, 3);   // set up after PLAY: not playing
    session_->AddClient(p->conn->GetSocket(), p->rtp, addr_, 1);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 100, 1), VIDEO_FRAME_KEY, 1));
    session_->HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(QByteArray(100, 'a'), AUDIO_FRAME, 2));
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x41, 100, 2), VIDEO_FRAME_OTHER, 3));
    drain();
    // Each picture and the delimiter after it; no audio.
    const size_t want = 4;
    std::vector<Received> got = p->takeAtLeast(want);
    QVERIFY(got.size() >= want);
    QCOMPARE(got.size(), size_t(4));
    for (const Received &r : got)
        QCOMPARE(r.payloadType, uint8_t(96));
    // Index 0 is the first picture and 1 its delimiter, so 2 is the second picture. The audio
    // frame stamped 2 left no trace.
    QCOMPARE(got[2].timestamp, 3u);
}

void TestMediaSession::sequenceNumbersWrap()
{
    std::unique_ptr<Peer> p = makePeer(true);
    QVERIFY(p);
    p->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, p->udpPort, uint16_t(p->udpPort + 1));
    p->rtp->Play();
    // Two below the 16-bit limit, so four packets are numbered 65534, 65535, 0 and 1, and the next
    // would be 2.
    p->rtp->SetNextSequence(MEDIA_CHANNEL_VIDEO, 65534);
    // Read before sending, to show that the identifier survives the wrap.
    const uint32_t ssrc = p->rtp->GetSsrc(MEDIA_CHANNEL_VIDEO);
    session_->AddClient(p->conn->GetSocket(), p->rtp, addr_, 1);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 4000, 1), VIDEO_FRAME_KEY, 1));
    drain();
    const size_t want = 4;   // three fragments and the delimiter
    std::vector<Received> got = p->takeAtLeast(want);
    QVERIFY(got.size() >= want);
    QCOMPARE(got[0].seq, uint16_t(65534));
    QCOMPARE(got[1].seq, uint16_t(65535));
    QCOMPARE(got[2].seq, uint16_t(0));
    QCOMPARE(got[3].seq, uint16_t(1));
    for (const Received &r : got)
        QCOMPARE(r.ssrc, ssrc);
    QCOMPARE(p->rtp->GetNextSequence(MEDIA_CHANNEL_VIDEO), uint16_t(2));
}

void TestMediaSession::teardownStopsSending()
{
    std::unique_ptr<Peer> p = makePeer(false);
    QVERIFY(p);
    p->rtp->SetupRtpOverTcp(MEDIA_CHANNEL_VIDEO, 0, 1);
    p->rtp->Play();
    session_->AddClient(p->conn->GetSocket(), p->rtp, addr_, 1);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 100, 1), VIDEO_FRAME_KEY, 1));
    drain();
    // Also empties the socket, so that whatever arrives after the teardown would be new.
    QCOMPARE(p->takeAtLeast(2).size(), size_t(2));   // the picture and the delimiter
    p->rtp->Teardown();
    QVERIFY(p->rtp->IsClosed());
    // A closed connection refuses a direct send as well, not only frames that come through the
    // session.
    QCOMPARE(p->rtp->SendRtpPacket(MEDIA_CHANNEL_VIDEO, RtpPacket()), -1);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 100, 2), VIDEO_FRAME_KEY, 2));
    drain();
    QVERIFY(p->take().empty());
}

void TestMediaSession::udpPortsPairedOnConnectionAddress()
{
    std::unique_ptr<Peer> p = makePeer(true);
    QVERIFY(p);
    QVERIFY(!p->rtp->IsSetup(MEDIA_CHANNEL_AUDIO));
    QVERIFY(p->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_AUDIO, p->udpPort, uint16_t(p->udpPort + 1)));
    QVERIFY(p->rtp->IsSetup(MEDIA_CHANNEL_AUDIO));
    QCOMPARE(int(p->rtp->GetTransportMode()), int(RTP_OVER_UDP));
    uint16_t rtpPort = p->rtp->GetRtpPort(MEDIA_CHANNEL_AUDIO);
    // RTP takes an even port and RTCP the odd one above it, the usual pairing.
    QCOMPARE(rtpPort % 2, 0);
    QCOMPARE(p->rtp->GetRtcpPort(MEDIA_CHANNEL_AUDIO), uint16_t(rtpPort + 1));
    for (MediaChannelId id : {MEDIA_CHANNEL_AUDIO}) {
        // Both sockets must be bound to the address the client connected to, so that media comes
        // from the same host address as the RTSP connection.
        for (SOCKET s : {p->rtp->GetRtpSocket(id), p->rtp->GetRtcpSocket(id)}) {
            sockaddr_in a{};
            socklen_t len = sizeof(a);
            QCOMPARE(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
            char text[32];
            inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
            QCOMPARE(std::string(text), addr_);
        }
    }
    // A channel beyond the connection's count is refused without touching anything.
    QVERIFY(!p->rtp->SetupRtpOverUdp(MediaChannelId(2), p->udpPort, uint16_t(p->udpPort + 1)));
    QVERIFY(!p->rtp->SetupRtpOverTcp(MediaChannelId(7), 0, 1));
    QVERIFY(!p->rtp->IsSetup(MediaChannelId(2)));
    // The identifier is the low 16 bits of the object's address: an address ending in 0x5670 gives
    // 22128.
    QVERIFY(p->rtp->GetRtpSessionId() == uint16_t(reinterpret_cast<uintptr_t>(p->rtp.get())));
}

void TestMediaSession::ipv6UdpPeer()
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The first call fails where the system has no IPv6, the second where the loopback address is
    // not configured.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
        SKIP_UNLESS_CI("no IPv6 loopback");
    QCOMPARE(::listen(listener, 1), 0);
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    // Assembled by hand, as makePeer() handles IPv4 only.
    Peer peer;
    peer.tcp = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QCOMPARE(::connect(peer.tcp, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    QVERIFY(fd >= 0);
    peer.conn = std::make_shared<TcpConnection>(scheduler_, fd);
    QVERIFY(peer.conn->IsIpv6());
    peer.rtp = std::make_shared<RtpConnection>(peer.conn, 2);
    peer.rtp->SetPayloadType(MEDIA_CHANNEL_VIDEO, 96);
    peer.udp = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    a.sin6_port = 0;
    QCOMPARE(::bind(peer.udp, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    len = sizeof(a);
    getsockname(peer.udp, reinterpret_cast<sockaddr *>(&a), &len);
    const uint16_t port = ntohs(a.sin6_port);

    QVERIFY(peer.rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, port, uint16_t(port + 1)));
    sockaddr_in6 local{};
    len = sizeof(local);
    // The server's media socket has to follow the address family of the TCP connection.
    QCOMPARE(getsockname(peer.rtp->GetRtpSocket(MEDIA_CHANNEL_VIDEO), reinterpret_cast<sockaddr *>(&local), &len), 0);
    QCOMPARE(int(local.sin6_family), int(AF_INET6));
    QVERIFY(IN6_IS_ADDR_LOOPBACK(&local.sin6_addr));
    peer.rtp->Play();
    session_->AddClient(peer.conn->GetSocket(), peer.rtp, "::1", 1);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 2000, 1), VIDEO_FRAME_KEY, 42));
    drain();
    const size_t want = 3;   // two fragments and the delimiter
    std::vector<Received> got = peer.takeAtLeast(want);
    QVERIFY(got.size() >= want);
    QCOMPARE(got.size(), size_t(3));
    // Index 1 is the second and last fragment, so it carries the marker; the delimiter comes after
    // it.
    QCOMPARE(got[1].timestamp, 42u);
    QCOMPARE(got[1].marker, uint8_t(1));
}

void TestMediaSession::clientTable()
{
    struct Event {
        bool connected;
        MediaSessionId id;
        std::string ip;
        uint16_t port;
    };
    // The callbacks stay in the session, which outlives this function, so they share ownership of
    // the list.
    auto events = std::make_shared<std::vector<Event>>();
    session_->AddNotifyConnectedCallback([events](MediaSessionId id, std::string ip, uint16_t port) {
        events->push_back({true, id, ip, port});
    });
    session_->AddNotifyDisconnectedCallback([events](MediaSessionId id, std::string ip, uint16_t port) {
        events->push_back({false, id, ip, port});
    });
    std::unique_ptr<Peer> p = makePeer(false);
    QVERIFY(p);
    // The session reports the address and port it is told; they need not match the real socket.
    QVERIFY(session_->AddClient(p->conn->GetSocket(), p->rtp, "10.1.1.1", 5555));
    // The same socket is refused a second time and causes no second event.
    QVERIFY(!session_->AddClient(p->conn->GetSocket(), p->rtp, "10.1.1.1", 5555));
    QCOMPARE(events->size(), size_t(1));
    QVERIFY(events->at(0).connected);
    QCOMPARE(events->at(0).id, session_->GetMediaSessionId());
    QCOMPARE(events->at(0).ip, std::string("10.1.1.1"));
    QCOMPARE(events->at(0).port, uint16_t(5555));

    session_->RemoveClient(12345, "10.9.9.9", 1);   // unknown socket
    QCOMPARE(events->size(), size_t(1));
    QCOMPARE(session_->GetClientCount(), 1u);
    session_->RemoveClient(p->conn->GetSocket(), "10.1.1.1", 5555);
    QCOMPARE(events->size(), size_t(2));
    QVERIFY(!events->at(1).connected);
    QCOMPARE(session_->GetClientCount(), 0u);

    // An RTP connection that went away is dropped at the next fan-out.
    std::unique_ptr<Peer> q = makePeer(false);
    QVERIFY(q);
    session_->AddClient(q->conn->GetSocket(), q->rtp, addr_, 1);
    // The session does not keep the RTP connection alive. The entry still counts as a client until
    // HandleFrame() next goes through the table.
    q->rtp.reset();
    QCOMPARE(session_->GetClientCount(), 1u);
    session_->HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 100, 1), VIDEO_FRAME_KEY, 1));
    QCOMPARE(session_->GetClientCount(), 0u);
}

void TestMediaSession::frameChannels()
{
    QVERIFY(!session_->HandleFrame(MediaChannelId(2), frameOf(nal(0x65, 10, 1), VIDEO_FRAME_KEY, 1)));
    std::unique_ptr<MediaSession> empty(MediaSession::Create("other", 2));
    // A valid channel without a source accepts the frame; only a channel outside the session's
    // range is an error.
    QVERIFY(empty->HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(QByteArray(10, 'a'), AUDIO_FRAME, 1)));
    QVERIFY(!empty->GetMediaSource(MEDIA_CHANNEL_VIDEO));
    QVERIFY(!empty->GetMediaSource(MediaChannelId(5)));
    // Identifiers are handed out in sequence, so this holds only while no other session is created
    // between init() and here.
    QCOMPARE(empty->GetMediaSessionId(), session_->GetMediaSessionId() + 1);
    QCOMPARE(QString::fromStdString(empty->GetRtspUrlSuffix()), QString("other"));
    QCOMPARE(empty->GetMaxChannelCount(), 2u);
    empty->SetTaskScheduler(scheduler_);
    QCOMPARE(empty->GetTaskScheduler(), scheduler_);
}

// An H.264 clip made by libx264, cut into access units, sent through the session
// and a UDP RTP connection, and decoded by ffmpeg from the session's SDP.
void TestMediaSession::decodedByFfmpeg()
{
    const int frames = 30;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = dir.filePath("clip.h264");
    const std::vector<AVFrame> aus = encodeClip(clip, frames);
    QCOMPARE(int(aus.size()), frames);
    QCOMPARE(int(aus[0].type), int(VIDEO_FRAME_KEY));

    // The stream runs before the client comes: the source knows SPS and PPS for the SDP.
    std::unique_ptr<MediaSession> session(MediaSession::Create("live", 2));
    session->AddSource(MEDIA_CHANNEL_VIDEO, H264Source::Create());
    // This picture is sent again in the loop below, so the client still gets the clip from its
    // start.
    QVERIFY(session->HandleFrame(MEDIA_CHANNEL_VIDEO, aus[0]));

    std::unique_ptr<Peer> p = makePeer(true);
    QVERIFY(p);
    const uint16_t port = p->udpPort;
    ::close(p->udp);   // ffmpeg takes the port over
    // Keeps the peer's destructor from closing a descriptor number that may by then belong to
    // something else.
    p->udp = -1;
    QString sdp = QString::fromStdString(session->GetSdpMessage(addr_, "", false));
    QVERIFY(sdp.contains("sprop-parameter-sets="));
    // The session's SDP names port 0, as an RTSP client agrees on the port during setup. ffmpeg
    // reads the SDP from a file, so the real address and port are written in.
    sdp.replace("m=video 0 RTP/AVP 96", QString("c=IN IP4 %1\r\nm=video %2 RTP/AVP 96")
                                            .arg(QString::fromStdString(addr_)).arg(port));
    const QString sdpPath = dir.filePath("stream.sdp");
    QFile sdpFile(sdpPath);
    QVERIFY(sdpFile.open(QIODevice::WriteOnly));
    sdpFile.write(sdp.toUtf8());
    sdpFile.close();

    // The decoder writes a hash for each decoded picture. It needs the protocol list because an
    // SDP file makes it open network inputs.
    pid_t dec = startProgram({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-protocol_whitelist", "file,udp,rtp",
                         "-localaddr", QString::fromStdString(addr_), "-listen_timeout", "2", "-threads", "1",
                         "-i", sdpPath, "-f", "framemd5", dir.filePath("frames.md5")});
    QVERIFY(dec > 0);
    // ffmpeg is ready once its RTP port is bound.
    const std::string ip = addr_;
    auto portBound = [ip, port]() { return socketBound("/proc/net/udp", ip, port); };
    // Packets sent to a port nobody has bound are lost, and without the opening key frame the
    // pictures could not match.
    QTRY_VERIFY_WITH_TIMEOUT(portBound(), 30000);

    QVERIFY(p->rtp->SetupRtpOverUdp(MEDIA_CHANNEL_VIDEO, port, uint16_t(port + 1)));
    p->rtp->SetPayloadType(MEDIA_CHANNEL_VIDEO, 96);
    p->rtp->Play();
    QVERIFY(session->AddClient(p->conn->GetSocket(), p->rtp, addr_, 1));
    for (const AVFrame &frame : aus) {
        QVERIFY(session->HandleFrame(MEDIA_CHANNEL_VIDEO, frame));
        drain();   // keeps ffmpeg's socket buffer from overflowing
    }
    // A lone delimiter ends the last access unit for ffmpeg's parser.
    QVERIFY(session->HandleFrame(MEDIA_CHANNEL_VIDEO, endOfStream(90000u + 3600u * frames)));
    drain();

    // The hashes are complete only once the decoder has exited.
    QCOMPARE(waitProgram(dec, 60000), 0);
    // The pictures are those of the clip decoded from its file.
    QCOMPARE(runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i", clip, "-f",
                         "framemd5", dir.filePath("clip.md5")}), 0);
    const QList<QByteArray> got = frameHashes(dir.filePath("frames.md5"));
    // Checked first, so that a missing picture is reported as a wrong count and not as a
    // difference in hashes.
    QCOMPARE(got.size(), frames);
    QCOMPARE(got, frameHashes(dir.filePath("clip.md5")));
}

QTEST_APPLESS_MAIN(TestMediaSession)
#include "tst_mediasession.moc"
