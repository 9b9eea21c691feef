// The RTSP parsers and the RTP connection against ffmpeg: ffmpeg plays a session
// over RTSP with interleaved RTP, and receives a session pushed to it as an
// RTSP server (ANNOUNCE, SETUP, RECORD). The requests ffmpeg sends are read by
// RtspRequest, its answers by RtspResponse; the pictures it decodes must be
// those of the clip.
#include "BufferReader.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtpConnection.h"
#include "RtspRequest.h"
#include "RtspResponse.h"
#include "CastrelTestUtil.h"
#include "TcpConnection.h"
#include "rtsptestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>
#include <poll.h>

using namespace xop;
using namespace rtsptest;

namespace {

// The length goes out next to the data pointer, so a body with zero bytes in it is sent whole.
void sendText(const TcpConnection::Ptr &conn, const std::string &text)
{
    conn->Send(text.data(), uint32_t(text.size()));
}

// Waits for the promise's flag, as set on the scheduler thread.
bool waitFor(std::future<void> &f, int ms)
{
    // On a timeout this returns false and leaves the future valid; a flag set before the call
    // makes it return at once.
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

// Both tests play the same encoded clip and compare frame hashes with those ffmpeg computes from
// the clip file itself. The test thread pushes frames and waits; the RTSP handshake runs in the
// connection's read callback, and promises carry the "ready to stream" signal back.
class TestRtspFfmpegPeers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void playedByFfmpeg();
    void pushedToFfmpeg();

private:
    void pushClip(MediaSession &session, const std::vector<AVFrame> &aus);

    std::string addr_;
    std::unique_ptr<EventLoop> loop_;
    std::shared_ptr<TaskScheduler> scheduler_;
    // Lives as long as the test object, so the clip and its reference hashes made for the first
    // test still exist for the second.
    QTemporaryDir dir_;
    std::vector<AVFrame> aus_;
    // Expected count for the encoded access units as well as for the pictures ffmpeg decodes in
    // each test.
    const int frames_ = 30;
};

// Runs before each test function: address and event loop are new each time, while the clip is
// encoded only while aus_ is still empty.
void TestRtspFfmpegPeers::init()
{
    addr_ = castreltest::uniqueLoopback();
    loop_.reset(new EventLoop(1));
    scheduler_ = loop_->GetTaskScheduler();
    QVERIFY(dir_.isValid());
    if (aus_.empty()) {
        aus_ = encodeClip(dir_.filePath("clip.h264"), frames_);
        QCOMPARE(int(aus_.size()), frames_);
        QCOMPARE(runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                             dir_.filePath("clip.h264"), "-f", "framemd5", dir_.filePath("clip.md5")}),
                 0);
    }
}

// Drops the test's own reference to the scheduler before the loop it came from is destroyed.
void TestRtspFfmpegPeers::cleanup()
{
    scheduler_.reset();
    loop_.reset();
}

// Hands over the access units one at a time. After each, an event is queued on the scheduler and
// awaited, so the next frame isn't pushed until the scheduler thread has come round to that event.
void TestRtspFfmpegPeers::pushClip(MediaSession &session, const std::vector<AVFrame> &aus)
{
    for (const AVFrame &frame : aus) {
        // The promise is shared with the event, so it still exists if the wait below times out and
        // this function returns first.
        QVERIFY(session.HandleFrame(MEDIA_CHANNEL_VIDEO, frame));
        // Let the scheduler send before the next frame, as a paced encoder would.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        QVERIFY(scheduler_->AddTriggerEvent([done]() { done->set_value(); }));
        QVERIFY(waitFor(f, 10000));
    }
    // The end marker is stamped 3600 ticks after the last frame, so timestamps keep rising to the
    // end.
    QVERIFY(session.HandleFrame(MEDIA_CHANNEL_VIDEO, endOfStream(aus.back().timestamp + 3600)));
}

void TestRtspFfmpegPeers::playedByFfmpeg()
{
    std::unique_ptr<MediaSession> session(MediaSession::Create("live", 2));
    session->AddSource(MEDIA_CHANNEL_VIDEO, H264Source::Create());
    // No client is attached yet, so this frame is not one of the pictures ffmpeg counts; pushClip
    // sends it again as the first of the 30.
    QVERIFY(session->HandleFrame(MEDIA_CHANNEL_VIDEO, aus_[0]));   // running before the client comes

    // Close-on-exec keeps the ffmpeg process started below from inheriting the listening socket.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr_.c_str(), &a.sin_addr);
    // The port in the address is still 0, so the kernel picks a free one; getsockname then writes
    // it back for the URL.
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    QCOMPARE(::listen(listener, 4), 0);
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    const QString url = QString("rtsp://%1:%2/live").arg(QString::fromStdString(addr_)).arg(ntohs(a.sin_port));

    // ffmpeg takes -timeout in microseconds, so 3000000 is 3 seconds without data. The test keeps
    // the connection open until the player has exited, so the player has to end by itself.
    pid_t player = startProgram({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-rtsp_transport", "tcp",
                                 "-timeout", "3000000", "-threads", "1", "-i", url, "-f", "framemd5",
                                 dir_.filePath("played.md5")});
    QVERIFY(player > 0);
    // Bounds the wait for ffmpeg: poll gives 1 for the one ready socket, or 0 after 30 seconds,
    // which fails here instead of blocking in accept.
    pollfd p{listener, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 30000), 1);
    int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    QVERIFY(fd >= 0);

    // A small RTSP server side on the parser: one answer per request.
    struct State {
        RtspRequest request;
        // Guards methods, which the read callback appends to while the test thread may be reading
        // it.
        std::mutex mutex;
        std::vector<RtspRequest::Method> methods;
        std::promise<void> playing;
    };
    auto state = std::make_shared<State>();
    auto conn = std::make_shared<TcpConnection>(scheduler_, fd);
    auto rtp = std::make_shared<RtpConnection>(conn, 2);
    // A plain pointer, so the session must outlive the read callback's use of it.
    MediaSession *s = session.get();
    const std::string ip = addr_;
    conn->SetReadCallback([state, rtp, s, ip](TcpConnection::Ptr c, BufferReader &buffer) {
        RtspRequest &req = state->request;
        // One read may bring several requests or only part of one. Each complete request is
        // answered and the parser reset; a partial one returns true to wait for more bytes.
        while (buffer.ReadableBytes() > 0) {
            if (!req.ParseRequest(&buffer))
                return false;
            if (!req.GotRequest())
                return true;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->methods.push_back(req.GetMethod());
            }
            char head[512];
            const unsigned cseq = req.GetCSeq();
            const unsigned session = rtp->GetRtpSessionId();
            switch (req.GetMethod()) {
            case RtspRequest::OPTIONS:
                snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nCSeq: %u\r\nPublic: OPTIONS, DESCRIBE, SETUP, "
                                             "TEARDOWN, PLAY\r\n\r\n", cseq);
                sendText(c, head);
                break;
            case RtspRequest::DESCRIBE: {
                // The client is added and its payload type set before the SDP is built. 96 is the
                // first of RTP's dynamic payload types.
                s->AddClient(c->GetSocket(), rtp, ip, 1);
                rtp->SetPayloadType(MEDIA_CHANNEL_VIDEO, 96);
                std::string sdp = s->GetSdpMessage(ip);
                snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nCSeq: %u\r\nContent-Length: %zu\r\n"
                                             "Content-Type: application/sdp\r\n\r\n", cseq, sdp.size());
                // The SDP is appended as a string, so the 512-byte head buffer limits only the
                // header lines.
                sendText(c, head + sdp);
                break;
            }
            case RtspRequest::SETUP:
                // Anything but interleaved TCP, or a channel setup that fails, is answered with
                // 461. Otherwise the reply repeats the client's own channel pair, such as 0-1.
                if (req.GetTransportMode() != RTP_OVER_TCP
                    || !rtp->SetupRtpOverTcp(MediaChannelId(req.GetChannelId()), req.GetRtpChannel(),
                                             req.GetRtcpChannel())) {
                    snprintf(head, sizeof(head), "RTSP/1.0 461 Unsupported transport\r\nCSeq: %u\r\n\r\n", cseq);
                } else {
                    snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nCSeq: %u\r\nTransport: RTP/AVP/TCP;unicast;"
                                                 "interleaved=%u-%u\r\nSession: %u\r\n\r\n",
                             cseq, unsigned(req.GetRtpChannel()), unsigned(req.GetRtcpChannel()), session);
                }
                sendText(c, head);
                break;
            case RtspRequest::PLAY:
                // The promise is set last: the test thread pushes the clip only after it, so the
                // PLAY answer is handed to the connection ahead of the clip's first packet. A
                // second set_value would throw, so this handles one PLAY per connection.
                rtp->Play();
                snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nCSeq: %u\r\nRange: npt=0.000-\r\n"
                                             "Session: %u; timeout=60\r\n\r\n", cseq, session);
                sendText(c, head);
                state->playing.set_value();
                break;
            default:
                snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nCSeq: %u\r\nSession: %u\r\n\r\n", cseq, session);
                sendText(c, head);
                break;
            }
            req.Reset();
        }
        return true;
    });
    conn->Start();

    // PLAY may already have been handled by now; the future is then ready at once.
    std::future<void> playing = state->playing.get_future();
    QVERIFY(waitFor(playing, 30000));
    pushClip(*session, aus_);
    QCOMPARE(waitProgram(player, 60000), 0);

    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Makes the four index accesses below valid. More than four are allowed, as ffmpeg may
        // send further requests such as TEARDOWN.
        QVERIFY(state->methods.size() >= 4);
        QCOMPARE(state->methods[0], RtspRequest::OPTIONS);
        QCOMPARE(state->methods[1], RtspRequest::DESCRIBE);
        QCOMPARE(state->methods[2], RtspRequest::SETUP);
        QCOMPARE(state->methods[3], RtspRequest::PLAY);
    }
    const QList<QByteArray> got = frameHashes(dir_.filePath("played.md5"));
    QCOMPARE(got.size(), frames_);
    QCOMPARE(got, frameHashes(dir_.filePath("clip.md5")));
    conn->Disconnect();
}

void TestRtspFfmpegPeers::pushedToFfmpeg()
{
    std::unique_ptr<MediaSession> session(MediaSession::Create("live", 2));
    session->AddSource(MEDIA_CHANNEL_VIDEO, H264Source::Create());
    QVERIFY(session->HandleFrame(MEDIA_CHANNEL_VIDEO, aus_[0]));

    // A free port for ffmpeg's listening RTSP server.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr_.c_str(), &a.sin_addr);
    QCOMPARE(::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    // The chosen port is kept in this address, which serves for the URL, the wait for the listener
    // and the connect.
    getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(probe);
    const std::string url = "rtsp://" + addr_ + ":" + std::to_string(ntohs(a.sin_port)) + "/live";

    pid_t server = startProgram({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-rtsp_flags", "listen",
                                 "-threads", "1", "-i", QString::fromStdString(url), "-f",
                                 "framemd5", dir_.filePath("pushed.md5")});
    QVERIFY(server > 0);
    // Connect once ffmpeg listens.
    QTRY_VERIFY_WITH_TIMEOUT(socketBound("/proc/net/tcp", addr_, ntohs(a.sin_port)), 30000);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);

    // The pushing side of the handshake on the answer parser.
    struct State {
        RtspResponse response;
        std::vector<int> answers;   // status codes in order
        std::promise<void> recording;
        bool failed = false;
    };
    auto state = std::make_shared<State>();
    auto conn = std::make_shared<TcpConnection>(scheduler_, fd);
    auto rtp = std::make_shared<RtpConnection>(conn, 2);
    MediaSession *s = session.get();
    const std::string ip = addr_;
    // Numbers each request one above the CSeq the parser holds. That works because requests go one
    // at a time, each sent only once the previous answer has been parsed.
    auto send = [state, url](const TcpConnection::Ptr &c, const std::string &head, const std::string &body) {
        RtspResponse &r = state->response;
        std::string text = head + "CSeq: " + std::to_string(r.GetCSeq() + 1) + "\r\nUser-Agent: "
                           + r.GetUserAgent() + "\r\nSession: " + r.GetSession() + "\r\n";
        if (!body.empty())
            text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        sendText(c, text + "\r\n" + body);
    };
    conn->SetReadCallback([state, rtp, s, ip, url, send](TcpConnection::Ptr c, BufferReader &buffer) {
        RtspResponse &r = state->response;
        for (;;) {
            RtspResponse::ParseResult result = r.ParseResponse(&buffer);
            // Remembered for the check at the end, since the callback itself can't fail the test.
            if (result == RtspResponse::PARSE_FAILED) {
                state->failed = true;
                return false;
            }
            if (result != RtspResponse::PARSE_COMPLETE)
                return true;
            state->answers.push_back(r.GetStatusCode());
            // An RTSP answer doesn't name its request, so the method stored before sending tells
            // which step was answered. Each case therefore sets the next method before it sends.
            switch (r.GetMethod()) {
            case RtspResponse::OPTIONS:
                s->AddClient(c->GetSocket(), rtp, ip, 1);
                rtp->SetPayloadType(MEDIA_CHANNEL_VIDEO, 96);
                r.SetMethod(RtspResponse::ANNOUNCE);
                send(c, "ANNOUNCE " + url + " RTSP/1.0\r\n", s->GetSdpMessage(ip));
                break;
            case RtspResponse::ANNOUNCE:
                // Channels 0 and 1 must match the interleaved=0-1 asked for in the SETUP request
                // below.
                rtp->SetupRtpOverTcp(MEDIA_CHANNEL_VIDEO, 0, 1);
                r.SetMethod(RtspResponse::SETUP);
                send(c, "SETUP " + url + "/track0 RTSP/1.0\r\nTransport: RTP/AVP/TCP;unicast;mode=record;"
                        "interleaved=0-1\r\n", "");
                break;
            case RtspResponse::SETUP:
                r.SetMethod(RtspResponse::RECORD);
                send(c, "RECORD " + url + " RTSP/1.0\r\nRange: npt=0.000-\r\n", "");
                break;
            case RtspResponse::RECORD:
                rtp->Record();
                // With NONE set, a later answer falls to the default case and can't set the
                // promise a second time, which would throw.
                r.SetMethod(RtspResponse::NONE);
                state->recording.set_value();
                break;
            default:
                break;
            }
        }
    });
    conn->Start();
    std::future<void> recording = state->recording.get_future();
    // The opening request is sent from the scheduler thread, where the parser state is used from
    // then on; the later steps follow from the read callback.
    QVERIFY(scheduler_->AddTriggerEvent([state, conn, send, url]() {
        state->response.SetUserAgent("-_-");
        state->response.SetRtspUrl(url);
        state->response.SetMethod(RtspResponse::OPTIONS);
        send(conn, "OPTIONS " + url + " RTSP/1.0\r\n", "");
    }));
    QVERIFY(waitFor(recording, 30000));
    pushClip(*session, aus_);
    // Closing the connection ends ffmpeg's input once it has read everything.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> closedFuture = closed->get_future();
    // The shutdown comes first because it needs the socket from the connection that Disconnect
    // then ends.
    QVERIFY(scheduler_->AddTriggerEvent([conn, closed]() {
        ::shutdown(conn->GetSocket(), SHUT_RDWR);
        conn->Disconnect();
        closed->set_value();
    }));
    QVERIFY(waitFor(closedFuture, 10000));
    QCOMPARE(waitProgram(server, 60000), 0);

    QVERIFY(!state->failed);
    // One 200 each for OPTIONS, ANNOUNCE, SETUP and RECORD. The callback moves on whatever the
    // status, so a refused step shows up here.
    QCOMPARE(state->answers, (std::vector<int>{200, 200, 200, 200}));
    QVERIFY(!state->response.GetSession().empty());   // ffmpeg's session, repeated in SETUP and RECORD
    const QList<QByteArray> got = frameHashes(dir_.filePath("pushed.md5"));
    QCOMPARE(got.size(), frames_);
    QCOMPARE(got, frameHashes(dir_.filePath("clip.md5")));
}

QTEST_APPLESS_MAIN(TestRtspFfmpegPeers)
#include "tst_rtspffmpegpeers.moc"
