// A player that joins a running stream gets the picture of now at once: the
// server keeps the last key frame and the pictures since it and sends them
// right after PLAY, then the live stream, in order and without repeats.
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspServer.h"
#include "rtsptestsupport.h"

using castreltest::Counter;
using castreltest::RawRtspClient;

class TestRtspGopCache : public QObject
{
    Q_OBJECT
private slots:
    void lateFfmpegDecodesAtOnce_data();
    void lateFfmpegDecodesAtOnce();
};

void TestRtspGopCache::lateFfmpegDecodesAtOnce_data()
{
    QTest::addColumn<int>("before");  // pictures sent before the late player comes
    QTest::addColumn<int>("after");   // pictures sent once it plays
    QTest::addColumn<bool>("watched"); // somebody plays before it
    // The clip has a key frame every 10 pictures.
    QTest::newRow("joins on a key frame") << 1 << 14 << true;
    QTest::newRow("joins mid-group") << 7 << 13 << true;
    QTest::newRow("joins after two groups") << 23 << 5 << true;
    QTest::newRow("first viewer of a running stream") << 17 << 6 << false;
}

void TestRtspGopCache::lateFfmpegDecodesAtOnce()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, watched);
    const int total = before + after;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<xop::AVFrame> clip = rtsptest::encodeClip(dir.filePath("clip.h264"), total);
    QCOMPARE(int(clip.size()), total);
    QCOMPARE(rtsptest::runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                   dir.filePath("clip.h264"), "-f", "framemd5", dir.filePath("clip.md5")}),
             0);
    const QList<QByteArray> reference = rtsptest::frameHashes(dir.filePath("clip.md5"));
    QCOMPARE(reference.size(), total);

    xop::EventLoop loop(1);
    auto server = xop::RtspServer::Create(&loop);
    xop::MediaSession* session = xop::MediaSession::Create("live", 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    const xop::MediaSessionId id = server->AddSession(session);
    const std::string ip = castreltest::uniqueLoopback();
    QVERIFY(server->Start(ip, 0));
    const std::string url = "rtsp://" + ip + ":" + std::to_string(server->GetPort()) + "/live";

    // Somebody already watches: the stream runs before the late player comes.
    Counter played;
    server->SetPlayCallback([&played](xop::MediaSessionId, std::string, uint16_t) { played.add(); });
    RawRtspClient early;
    if (watched) {
        QVERIFY(early.connect(ip, server->GetPort()));
        QVERIFY(castreltest::playOverTcp(early, url));
        QVERIFY(played.waitFor(1, 60));
    }
    // Played or not, the frames reach the session (false: nobody played them).
    for (int i = 0; i < before; ++i)
        QCOMPARE(server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, clip[size_t(i)]), watched);

    // Every picture kept as it comes, however close their times.
    pid_t player = rtsptest::startProgram({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-rtsp_transport", "tcp",
                                           "-timeout", "60000000", "-threads", "1", "-i", QString::fromStdString(url),
                                           "-fps_mode", "passthrough", "-f", "framemd5", dir.filePath("late.md5")});
    QVERIFY(player > 0);
    struct Reaper {
        pid_t& pid;
        ~Reaper()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                rtsptest::waitProgram(pid, 10000);
            }
        }
    } reaper{player};
    QVERIFY2(played.waitFor(watched ? 2 : 1, 60), "ffmpeg did not PLAY within 60 s");

    for (int i = before; i < total; ++i)
        QVERIFY(server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, clip[size_t(i)]));
    QVERIFY(server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, rtsptest::endOfStream(clip.back().timestamp + 3600)));
    // Once the scheduler has run what is queued, everything is on its way.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    QVERIFY(loop.GetTaskScheduler()->AddTriggerEvent([done]() { done->set_value(); }));
    QVERIFY(f.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    server->Stop();
    const int exitCode = rtsptest::waitProgram(player, 60000);
    player = -1;
    QVERIFY2(exitCode != -1, "ffmpeg did not end within 60 s of the server's stop");

    // From the key frame the late player joined on to the end: each picture
    // once, in order.
    const int firstKey = (before - 1) / 10 * 10;
    const QList<QByteArray> got = rtsptest::frameHashes(dir.filePath("late.md5"));
    QCOMPARE(got.size(), total - firstKey);
    QCOMPARE(got, reference.mid(firstKey));
}

QTEST_APPLESS_MAIN(TestRtspGopCache)
#include "tst_rtspgopcache.moc"
