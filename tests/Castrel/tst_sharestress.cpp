// Viewers coming and going while the share starts and stops: reader threads
// play and leave the library's RTSP server over and over while the main
// thread cycles StartLive, StopLive, Init and Destroy. Run under
// ThreadSanitizer in CI, where a race between the client sets, the capture
// restarts and the server's end fails it.
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CastrelTestUtil.h"
#include "DesktopShareNet.h"
#include "RawRtspClient.h"
#include "SkipUnlessCi.h"
#include "XvfbServer.h"

using namespace castreltest;

class TestShareStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!haveProgram("Xvfb"))
            SKIP_UNLESS_CI("Xvfb is not installed");
    }

    void viewersDuringStartStopCycles()
    {
        XvfbServer screen("640x480x24");
        QVERIFY2(screen.isRunning(), "Xvfb did not start");
        qputenv("DISPLAY", screen.display().toLatin1());
        MediaConfig config;
        config.enableMic = false;
        config.enableSoundCard = false;
        config.width = 320;
        config.height = 240;
        config.bitrate = 500000;
        LiveMediaConfig live;
        live.ip = uniqueLoopback();
        live.port = freeTcpPort(live.ip);
        live.suffix = "screen";
        const std::string url = "rtsp://" + live.ip + ":" + std::to_string(live.port) + "/screen";

        std::atomic<bool> done{false};
        std::atomic<int> plays{0};
        std::vector<std::thread> viewers;
        for (int v = 0; v < 4; ++v) {
            viewers.emplace_back([&] {
                while (!done) {
                    RawRtspClient client;
                    if (client.connect(live.ip, live.port) && playOverTcp(client, url)) {
                        ++plays;
                        client.readFrame(200);
                    }
                    client.close();
                    std::this_thread::yield();
                }
            });
        }
        int cycles = 0;
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(DesktopShareNet::Init(config), 0);
            for (int i = 0; i < 10; ++i) {
                if (DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live)) {
                    // Until a viewer got in, or a while of trying.
                    const int before = plays.load();
                    for (int wait = 0; wait < 200 && plays.load() == before; ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    DesktopShareNet::GetStatusInfo();
                    DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
                    ++cycles;
                }
            }
            DesktopShareNet::Destroy();
        }
        done = true;
        for (std::thread& t : viewers)
            t.join();
        QVERIFY(cycles >= 15);
        QVERIFY(plays.load() > 0);
        QVERIFY(!DesktopShareNet::IsInitialized());
    }
};

QTEST_GUILESS_MAIN(TestShareStress)
#include "tst_sharestress.moc"
