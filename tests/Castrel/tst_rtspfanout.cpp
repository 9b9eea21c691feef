#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspServer.h"
#include "rtsptestsupport.h"

using namespace castreltest;

namespace {

// The server with a look at its connections.
class ProbeServer : public xop::RtspServer
{
public:
    using xop::RtspServer::RtspServer;
    xop::TcpConnection::Ptr ConnectionOfPeerPort(uint16_t port)
    {
        std::lock_guard<std::mutex> lock(TcpServer::mutex_);
        for (auto& entry : connections_) {
            if (entry.second->GetPeerPort() == port)
                return entry.second;
        }
        return nullptr;
    }
};

// A key frame of about 20 RTP packets.
xop::AVFrame frame(uint32_t index)
{
    const QByteArray startCode("\0\0\0\1", 4);
    return rtsptest::frameOf(startCode + rtsptest::nal(0x67, 8) + startCode + rtsptest::nal(0x68, 4) + startCode
                                 + rtsptest::nal(0x65, 28000, int(index)),
                             xop::VIDEO_FRAME_KEY, index * 3600);
}

uint16_t localPort(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// What one client read: RTP sequence numbers and the frames it completed.
struct Reader
{
    std::vector<uint16_t> seqs;
    std::atomic<int> frames{0};
    void add(const std::string& f)
    {
        if (f.size() < 16 || uint8_t(f[1]) != 0)
            return;
        seqs.push_back(uint16_t((uint8_t(f[6]) << 8) | uint8_t(f[7])));
        if (uint8_t(f[5]) & 0x80)
            ++frames;
    }
    // Each packet one after the other, or (where packets were dropped) later.
    bool inOrder(bool gapsAllowed) const
    {
        for (size_t i = 1; i < seqs.size(); ++i) {
            const uint16_t step = uint16_t(seqs[i] - seqs[i - 1]);
            if (step == 0 || step >= 0x8000 || (!gapsAllowed && step != 1))
                return false;
        }
        return true;
    }
};

struct Fixture
{
    xop::EventLoop loop{2};
    std::shared_ptr<ProbeServer> server = std::make_shared<ProbeServer>(&loop);
    xop::MediaSessionId id = 0;
    std::string ip = uniqueLoopback();
    std::string base;

    Fixture()
    {
        xop::MediaSession* session = xop::MediaSession::Create("live", 1);
        session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        id = server->AddSession(session);
        if (server->Start(ip, 0))
            base = "rtsp://" + ip + ":" + std::to_string(server->GetPort()) + "/live";
    }
    ~Fixture() { server->Stop(); }

    // Clients that play the session over TCP.
    bool addPlayers(std::vector<std::unique_ptr<RawRtspClient>>& players, int count)
    {
        for (int i = 0; i < count; ++i) {
            players.emplace_back(new RawRtspClient);
            if (!players.back()->connect(ip, server->GetPort()) || !playOverTcp(*players.back(), base))
                return false;
        }
        return true;
    }
};

}  // namespace

class TestRtspFanOut : public QObject
{
    Q_OBJECT
private slots:
    // A client that stops reading fills its socket and then its queue up to
    // 500 packets; what comes after is dropped for it alone, it stays
    // connected, and the others get every packet in order.
    void slowClientDropsAlone()
    {
        Fixture f;
        QVERIFY(!f.base.empty());
        constexpr int kFast = 4;
        constexpr int kFrames = 80;
        std::vector<std::unique_ptr<RawRtspClient>> fast;
        QVERIFY(f.addPlayers(fast, kFast));
        RawRtspClient slow;
        QVERIFY(slow.connect(f.ip, f.server->GetPort()));
        int small = 4096;
        ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        QVERIFY(playOverTcp(slow, f.base));
        xop::TcpConnection::Ptr slowConn = f.server->ConnectionOfPeerPort(localPort(slow.fd()));
        QVERIFY(slowConn);

        std::vector<Reader> readers(kFast);
        std::atomic<bool> reading{true};
        std::vector<std::thread> threads;
        for (int i = 0; i < kFast; ++i) {
            threads.emplace_back([&, i] {
                while (reading) {
                    const std::string frame = fast[size_t(i)]->readFrame(200);
                    if (!frame.empty())
                        readers[size_t(i)].add(frame);
                }
            });
        }
        uint32_t peak = 0;
        for (int n = 1; n <= kFrames; ++n) {
            QVERIFY(f.server->PushFrame(f.id, xop::MEDIA_CHANNEL_VIDEO, frame(uint32_t(n))));
            // The next frame once every fast client has this one whole.
            for (auto& r : readers)
                QTRY_VERIFY(r.frames >= n);
            peak = std::max(peak, slowConn->QueuedPackets());
        }
        reading = false;
        for (auto& t : threads)
            t.join();

        QCOMPARE(peak, xop::TcpConnection::kMaxQueuedPackets);
        QVERIFY(!slowConn->IsClosed());
        for (auto& r : readers) {
            QCOMPARE(r.frames.load(), kFrames);
            QCOMPARE(r.seqs.size(), readers[0].seqs.size());
            QVERIFY(r.inOrder(false));
        }

        // The slow client now reads what reached it: in order, with the drops.
        Reader late;
        for (std::string frame = slow.readFrame(2000); !frame.empty(); frame = slow.readFrame(2000))
            late.add(frame);
        QVERIFY(!late.seqs.empty());
        QVERIFY(late.seqs.size() < readers[0].seqs.size());
        QVERIFY(late.inOrder(true));
    }

    // Clients that close while bursts are on their way leave; the others
    // keep receiving, and nothing is touched after it was freed.
    void clientsClosedMidBurst()
    {
        Fixture f;
        QVERIFY(!f.base.empty());
        constexpr int kClients = 8;
        std::vector<std::unique_ptr<RawRtspClient>> clients;
        QVERIFY(f.addPlayers(clients, kClients));
        std::atomic<bool> pushing{true};
        std::thread encoder([&] {
            for (uint32_t n = 1; pushing; ++n) {
                f.server->PushFrame(f.id, xop::MEDIA_CHANNEL_VIDEO, frame(n));
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < kClients; i += 2) {
            QVERIFY(!clients[size_t(i)]->readFrame().empty());  // mid-stream
            clients[size_t(i)]->close();
        }
        QTRY_COMPARE(f.server->ConnectionCount(), size_t(kClients / 2));
        for (int i = 1; i < kClients; i += 2) {
            for (int k = 0; k < 50; ++k)
                QVERIFY(!clients[size_t(i)]->readFrame().empty());
        }
        pushing = false;
        encoder.join();
    }
};

QTEST_APPLESS_MAIN(TestRtspFanOut)
#include "tst_rtspfanout.moc"
