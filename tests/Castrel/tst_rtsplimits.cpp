// The RTSP server's bounds against clients that hold connections open: a
// connection that completes no request within the time limit is closed, and
// connections beyond the bound are refused; a client that plays is never
// touched by either.
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspServer.h"
#include "rtsptestsupport.h"

using castreltest::Counter;
using castreltest::RawRtspClient;

namespace {

// A limit short enough for the test to run quickly; nothing here depends on
// when exactly the server acts on it.
constexpr uint32_t kLimitMs = 1500;

struct Server
{
    xop::EventLoop loop{1};
    std::shared_ptr<xop::RtspServer> server = xop::RtspServer::Create(&loop);
    xop::MediaSessionId id = 0;
    std::string ip = castreltest::uniqueLoopback();
    std::string url;

    bool start(uint32_t limitMs, uint32_t maxConnections = xop::RtspServer::kDefaultMaxConnections)
    {
        server->SetRequestTimeLimit(limitMs);
        server->SetMaxConnections(maxConnections);
        xop::MediaSession* session = xop::MediaSession::Create("live", 2);
        session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        id = server->AddSession(session);
        if (id == 0 || !server->Start(ip, 0))
            return false;
        url = "rtsp://" + ip + ":" + std::to_string(server->GetPort()) + "/live";
        return true;
    }
    ~Server() { server->Stop(); }

    // Returns once the scheduler has run what was queued before: the frame
    // pushed last is on its way to the players.
    bool settle()
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        if (!loop.GetTaskScheduler()->AddTriggerEvent([done]() { done->set_value(); }))
            return false;
        return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
};

xop::AVFrame keyFrame(uint32_t index)
{
    const QByteArray startCode("\0\0\0\1", 4);
    return rtsptest::frameOf(startCode + rtsptest::nal(0x67, 8) + startCode + rtsptest::nal(0x68, 4) + startCode
                                 + rtsptest::nal(0x65, 300, int(index)),
                             xop::VIDEO_FRAME_KEY, index * 3600);
}

// What became of a client that the server is meant to close.
enum class Fate { Open, Closed, Answered };

Fate fateOf(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return Fate::Open;
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0)
        return Fate::Answered;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Fate::Open;
    return Fate::Closed;
}

// Reads RTP packets up to the last one of a picture (marker bit set).
bool readPicture(RawRtspClient& player)
{
    for (;;) {
        const std::string packet = player.readFrame(30000);
        if (packet.size() < 16)
            return false;
        if (uint8_t(packet[5]) & 0x80)
            return true;
    }
}

// Ends a thread and a child program however the test leaves.
struct Cleanup
{
    std::function<void()> run;
    ~Cleanup()
    {
        if (run)
            run();
    }
};

}  // namespace

class TestRtspLimits : public QObject
{
    Q_OBJECT
private slots:
    void slowConnectionsClosedWhileFfmpegPlays();
    void idleClientsClosed_data();
    void idleClientsClosed();
    void connectionsBeyondTheBoundRefused();
};

// 300 clients each send a request one byte at a time, never completing it;
// all are closed, unanswered, while ffmpeg plays on and decodes every picture
// sent.
void TestRtspLimits::slowConnectionsClosedWhileFfmpegPlays()
{
    constexpr int kSlow = 300;
    constexpr int kClipFrames = 3000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<xop::AVFrame> clip = rtsptest::encodeClip(dir.filePath("clip.h264"), kClipFrames);
    QCOMPARE(int(clip.size()), kClipFrames);
    QCOMPARE(rtsptest::runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                   dir.filePath("clip.h264"), "-f", "framemd5", dir.filePath("clip.md5")}),
             0);
    const QList<QByteArray> reference = rtsptest::frameHashes(dir.filePath("clip.md5"));
    QCOMPARE(reference.size(), kClipFrames);

    Server s;
    QVERIFY(s.start(kLimitMs));
    Counter played;
    s.server->SetPlayCallback([&played](xop::MediaSessionId, std::string, uint16_t) { played.add(); });

    // ffmpeg's own time-out only guards a hang: the stream ends when the
    // server stops.
    pid_t player = rtsptest::startProgram({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-rtsp_transport", "tcp",
                                           "-timeout", "60000000", "-threads", "1", "-i",
                                           QString::fromStdString(s.url), "-f", "framemd5",
                                           dir.filePath("played.md5")});
    QVERIFY(player > 0);
    std::thread feeder;
    std::atomic<int> pushUntil{kClipFrames};
    Cleanup cleanup{[&] {
        pushUntil = 0;
        if (feeder.joinable())
            feeder.join();
        if (player > 0) {
            kill(player, SIGKILL);
            rtsptest::waitProgram(player, 10000);
        }
    }};
    QVERIFY2(played.waitFor(1, 60), "ffmpeg did not PLAY within 60 s");

    // An encoder's pace: the next picture once the last one has left.
    std::atomic<int> pushed{0};
    std::atomic<bool> feedOk{true};
    feeder = std::thread([&] {
        for (int i = 0; i < pushUntil.load() && i < kClipFrames; ++i) {
            if (!s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, clip[size_t(i)]) || !s.settle()) {
                feedOk = false;
                return;
            }
            pushed = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const std::string slowText = "OPTIONS " + s.url + " RTSP/1.0\r\nCSeq: 1\r\n";
    const std::string filler = "X-Slow: 1\r\n";  // header lines, never the blank one
    std::vector<int> fds;
    std::vector<Fate> fates(kSlow, Fate::Open);
    for (int i = 0; i < kSlow; ++i) {
        const int fd = castreltest::connectTo(s.ip, s.server->GetPort());
        QVERIFY2(fd >= 0, "slow client could not connect");
        fds.push_back(fd);
    }
    int open = kSlow;
    size_t offset = 0;
    // One byte per client per round, until the server has closed them all
    // (the bound only guards a hang).
    for (int round = 0; open > 0 && round < 1200; ++round, ++offset) {
        for (int i = 0; i < kSlow; ++i) {
            if (fates[size_t(i)] != Fate::Open)
                continue;
            fates[size_t(i)] = fateOf(fds[size_t(i)]);
            if (fates[size_t(i)] == Fate::Open) {
                const char byte = offset < slowText.size() ? slowText[offset]
                                                           : filler[(offset - slowText.size()) % filler.size()];
                if (::send(fds[size_t(i)], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                    fates[size_t(i)] = Fate::Closed;
            }
            if (fates[size_t(i)] != Fate::Open)
                --open;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
        ::close(fd);
    const int answered = int(std::count(fates.begin(), fates.end(), Fate::Answered));
    QVERIFY2(open == 0, qPrintable(QString("%1 slow clients still open after 120 s").arg(open)));
    QCOMPARE(answered, 0);

    // The player alone is left, and it plays on: some more pictures.
    QTRY_COMPARE_WITH_TIMEOUT(s.server->ConnectionCount(), size_t(1), 30000);
    const int closedAt = pushed.load();
    QTRY_VERIFY_WITH_TIMEOUT(pushed.load() >= std::min(closedAt + 25, kClipFrames) || !feedOk, 60000);
    pushUntil = 0;
    feeder.join();
    QVERIFY(feedOk);
    QVERIFY(s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, rtsptest::endOfStream(clip[size_t(pushed - 1)].timestamp + 3600)));
    QVERIFY(s.settle());
    QCOMPARE(s.server->ConnectionCount(), size_t(1));
    s.server->Stop();
    const int exitCode = rtsptest::waitProgram(player, 60000);
    player = -1;
    QVERIFY2(exitCode != -1, "ffmpeg did not end within 60 s of the server's stop");

    const QList<QByteArray> got = rtsptest::frameHashes(dir.filePath("played.md5"));
    QCOMPARE(got.size(), pushed.load());
    QCOMPARE(got, reference.mid(0, pushed.load()));
}

// Clients that completed their last request and then wait are closed too;
// a player that sends nothing after PLAY stays and keeps receiving.
void TestRtspLimits::idleClientsClosed_data()
{
    QTest::addColumn<QStringList>("requests");  // sent and answered before the client waits
    QTest::newRow("connects and sends nothing") << QStringList();
    QTest::newRow("one request, then nothing") << QStringList{"OPTIONS"};
    QTest::newRow("described and set up, never plays") << QStringList{"DESCRIBE", "SETUP"};
    QTest::newRow("played and tore down") << QStringList{"DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
}

void TestRtspLimits::idleClientsClosed()
{
    QFETCH(QStringList, requests);
    Server s;
    QVERIFY(s.start(kLimitMs));
    RawRtspClient player;
    QVERIFY(player.connect(s.ip, s.server->GetPort()));
    QVERIFY(castreltest::playOverTcp(player, s.url));

    RawRtspClient idle;
    QVERIFY(idle.connect(s.ip, s.server->GetPort()));
    int cseq = 1;
    for (const QString& method : requests) {
        std::string extra;
        std::string target = s.url;
        if (method == "DESCRIBE")
            extra = "Accept: application/sdp\r\n";
        if (method == "SETUP") {
            target += "/track0";
            extra = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        }
        if (method == "PLAY" || method == "TEARDOWN")
            extra = "Session: 1\r\n";
        QVERIFY(idle.send(castreltest::rtspRequest(target, method.toLatin1().constData(), cseq++, extra)));
        QCOMPARE(castreltest::statusCode(idle.readReply()), 200);
    }
    // The player is sent pictures meanwhile, as any stream would; the bound
    // of rounds only guards a hang (at least 60 s).
    bool closed = false;
    for (uint32_t n = 1; !closed && n < 3000; ++n) {
        QVERIFY(s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame(n)));
        QVERIFY(readPicture(player));
        closed = idle.waitClosed(20);
    }
    QVERIFY2(closed, "the idle client was not closed within 60 s");
    QCOMPARE(s.server->ConnectionCount(), size_t(1));
    QVERIFY(s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame(9999)));
    QVERIFY(readPicture(player));
    QVERIFY(player.send(castreltest::rtspRequest(s.url, "OPTIONS", 9)));
    QCOMPARE(castreltest::headerValue(player.readReply(), "CSeq"), std::string("9"));
}

// With a bound of 16, the 17th connection is closed unanswered while the 16
// are served; a place that comes free is taken by the next client.
void TestRtspLimits::connectionsBeyondTheBoundRefused()
{
    constexpr int kBound = 16;
    Server s;
    QVERIFY(s.start(0, kBound));  // no time limit: only the bound acts here
    RawRtspClient player;
    QVERIFY(player.connect(s.ip, s.server->GetPort()));
    QVERIFY(castreltest::playOverTcp(player, s.url));

    std::vector<std::unique_ptr<RawRtspClient>> held;
    auto answered = [&s](RawRtspClient& c, int cseq) {
        return c.connect(s.ip, s.server->GetPort()) && c.send(castreltest::rtspRequest(s.url, "OPTIONS", cseq))
               && castreltest::headerValue(c.readReply(), "CSeq") == std::to_string(cseq);
    };
    auto refused = [&s](RawRtspClient& c) {
        // The connect itself succeeds (the system accepts for the server);
        // the server then closes without a word.
        if (!c.connect(s.ip, s.server->GetPort()))
            return false;
        c.send(castreltest::rtspRequest(s.url, "OPTIONS", 1));  // may meet the close already
        return c.readReply(20000).empty() && c.waitClosed(20000);
    };
    for (int i = 1; i < kBound; ++i) {
        held.emplace_back(new RawRtspClient);
        QVERIFY2(answered(*held.back(), i), qPrintable(QString("client %1 of the bound not served").arg(i)));
    }
    QCOMPARE(s.server->ConnectionCount(), size_t(kBound));
    for (int i = 0; i < 10; ++i) {
        RawRtspClient extra;
        QVERIFY2(refused(extra), qPrintable(QString("client %1 beyond the bound not refused").arg(i + 1)));
    }
    QVERIFY(s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame(1)));
    QVERIFY(readPicture(player));

    for (int i = 0; i < 5; ++i)
        held[size_t(i)]->close();
    QTRY_COMPARE_WITH_TIMEOUT(s.server->ConnectionCount(), size_t(kBound - 5), 30000);
    for (int i = 0; i < 5; ++i)
        QVERIFY2(answered(*held[size_t(i)], 100 + i), "a freed place was not given to a new client");
    RawRtspClient extra;
    QVERIFY(refused(extra));
    QVERIFY(s.server->PushFrame(s.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame(2)));
    QVERIFY(readPicture(player));
}

QTEST_APPLESS_MAIN(TestRtspLimits)
#include "tst_rtsplimits.moc"
