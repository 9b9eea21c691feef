#include <QtTest>

#include <atomic>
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

enum class Order {
    ServerThenLoop,    // Stop on the caller's thread, then the loop quits
    LoopThenServer,    // the loop quits first, then Stop
    ServerOnLoop,      // Stop from a task on the loop's thread
    ServerFromThread,  // Stop from a thread of its own
};

enum class Clients {
    None,
    Playing,  // connected and playing, idle
    MidSend,  // playing, not reading, while frames are pushed
};

// A key frame large enough to fill a client's socket after a few frames.
xop::AVFrame bigKeyFrame()
{
    const QByteArray startCode("\0\0\0\1", 4);
    return rtsptest::frameOf(startCode + rtsptest::nal(0x67, 8) + startCode + rtsptest::nal(0x68, 4) + startCode
                                 + rtsptest::nal(0x65, 60000),
                             xop::VIDEO_FRAME_KEY, xop::H264Source::GetTimestamp());
}

}  // namespace

Q_DECLARE_METATYPE(Order)
Q_DECLARE_METATYPE(Clients)

// Every way of ending a server and its loop ends, closes the clients and
// frees the server, its sessions, connections and schedulers (nothing keeps
// another alive; the sanitizers report what is freed twice or leaked).
class TestRtspShutdown : public QObject
{
    Q_OBJECT
private slots:
    void stopOrders_data()
    {
        QTest::addColumn<Order>("order");
        QTest::addColumn<Clients>("clients");
        QTest::addColumn<int>("threads");
        const struct {
            const char* name;
            Order order;
        } orders[] = {{"server then loop", Order::ServerThenLoop},
                      {"loop then server", Order::LoopThenServer},
                      {"server on the loop thread", Order::ServerOnLoop},
                      {"server from another thread", Order::ServerFromThread}};
        const struct {
            const char* name;
            Clients clients;
        } states[] = {{"no clients", Clients::None}, {"clients playing", Clients::Playing}, {"mid-send", Clients::MidSend}};
        for (const auto& o : orders) {
            for (const auto& c : states) {
                for (int threads : {1, 3})
                    QTest::newRow(QString("%1, %2, %3 threads").arg(o.name, c.name).arg(threads).toUtf8())
                        << o.order << c.clients << threads;
            }
        }
    }

    void stopOrders()
    {
        QFETCH(Order, order);
        QFETCH(Clients, clients);
        QFETCH(int, threads);

        auto loop = std::make_unique<xop::EventLoop>(uint32_t(threads));
        std::weak_ptr<xop::TaskScheduler> scheduler = loop->GetTaskScheduler();
        auto server = xop::RtspServer::Create(loop.get());
        std::weak_ptr<xop::RtspServer> weakServer = server;
        xop::MediaSession* session = xop::MediaSession::Create("live", 1);
        QVERIFY(session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create()));
        const xop::MediaSessionId id = server->AddSession(session);
        QVERIFY(id != 0);
        std::weak_ptr<xop::MediaSession> weakSession = server->FindMediaSession(id);
        const std::string ip = uniqueLoopback();
        QVERIFY(server->Start(ip, 0));
        const std::string base = "rtsp://" + ip + ":" + std::to_string(server->GetPort()) + "/live";

        std::vector<std::unique_ptr<RawRtspClient>> players;
        if (clients != Clients::None) {
            for (int i = 0; i < 8; ++i) {
                players.emplace_back(new RawRtspClient);
                QVERIFY(players.back()->connect(ip, server->GetPort()));
                QVERIFY(playOverTcp(*players.back(), base));
            }
        }

        // Mid-send: an encoder thread keeps pushing while the clients read
        // nothing, so their sockets and queues are full when the stop comes.
        std::atomic<bool> pushing{clients == Clients::MidSend};
        std::atomic<int> pushed{0};
        std::thread encoder;
        if (pushing) {
            encoder = std::thread([&, server] {
                const xop::AVFrame frame = bigKeyFrame();
                while (pushing) {
                    server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, frame);
                    ++pushed;
                    std::this_thread::yield();
                }
            });
            QTRY_VERIFY(pushed > 50);
        }

        switch (order) {
        case Order::ServerThenLoop:
            server->Stop();
            QCOMPARE(server->ConnectionCount(), size_t(0));
            loop->Quit();
            break;
        case Order::LoopThenServer:
            loop->Quit();
            server->Stop();
            QCOMPARE(server->ConnectionCount(), size_t(0));
            break;
        case Order::ServerOnLoop: {
            Counter done;
            QVERIFY(loop->AddTriggerEvent([&] {
                server->Stop();
                done.add();
            }));
            QVERIFY(done.waitFor(1));
            QCOMPARE(server->ConnectionCount(), size_t(0));
            break;
        }
        case Order::ServerFromThread: {
            std::thread stopper([&] { server->Stop(); });
            stopper.join();
            QCOMPARE(server->ConnectionCount(), size_t(0));
            break;
        }
        }

        for (auto& player : players)
            QVERIFY(player->waitClosed());
        pushing = false;
        if (encoder.joinable())
            encoder.join();

        server.reset();
        loop.reset();
        QVERIFY(weakServer.expired());
        QVERIFY(weakSession.expired());
        QVERIFY(scheduler.expired());
    }
};

QTEST_APPLESS_MAIN(TestRtspShutdown)
#include "tst_rtspshutdown.moc"
