// A player built on libavformat finds a picture's end where the next access
// unit starts. The RTSP server and the FFmpeg-based pusher end every picture
// with the next unit's delimiter, so such a player decodes each picture as
// soon as it has arrived: here every picture is decoded before the next one
// is even sent, in order, each with a later time than the last.
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "FfmpegRtspPusher.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspServer.h"
#include "rtsptestsupport.h"

namespace {

// Reads the stream on a thread of its own and counts the pictures decoded.
class Player
{
public:
    // listen: the player is the RTSP server a pusher records into.
    Player(const std::string &url, bool listen) : thread_([this, url, listen] { run(url, listen); }) {}
    ~Player()
    {
        stop_ = true;
        thread_.join();
    }

    // Waits until n pictures are decoded or the player ended.
    int waitForPictures(int n, int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return decoded_ >= n || ended_; });
        return decoded_;
    }
    bool timesRise() const { return timesRise_; }
    std::string failure() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    static int interrupted(void *self) { return static_cast<Player *>(self)->stop_ ? 1 : 0; }

    void fail(const std::string &why)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = why;
        ended_ = true;
        cv_.notify_all();
    }

    // What a low-delay player does: no buffering, no probing, one thread.
    void run(const std::string &url, bool listen)
    {
        AVFormatContext *in = avformat_alloc_context();
        in->interrupt_callback = AVIOInterruptCB{&Player::interrupted, this};
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "rtsp_transport", "tcp", 0);
        av_dict_set(&opts, "fflags", "nobuffer", 0);
        av_dict_set(&opts, "flags", "low_delay", 0);
        av_dict_set(&opts, "probesize", "32", 0);
        av_dict_set(&opts, "analyzeduration", "0", 0);
        av_dict_set(&opts, "timeout", "60000000", 0);
        if (listen)
            av_dict_set(&opts, "rtsp_flags", "listen", 0);
        const int rc = avformat_open_input(&in, url.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0)
            return fail("libavformat could not open " + url);
        const int vs = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec *codec = vs >= 0 ? avcodec_find_decoder(in->streams[vs]->codecpar->codec_id) : nullptr;
        AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!dec) {
            avformat_close_input(&in);
            return fail("no H.264 stream in the session");
        }
        avcodec_parameters_to_context(dec, in->streams[vs]->codecpar);
        dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        dec->thread_count = 1;
        avcodec_open2(dec, codec, nullptr);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        int64_t lastTime = AV_NOPTS_VALUE;
        while (!stop_ && av_read_frame(in, pkt) >= 0) {
            if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0) {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    const int64_t t = frame->best_effort_timestamp;
                    if (lastTime != AV_NOPTS_VALUE && (t == AV_NOPTS_VALUE || t <= lastTime))
                        timesRise_ = false;
                    lastTime = t;
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++decoded_;
                    cv_.notify_all();
                }
            }
            av_packet_unref(pkt);
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&in);
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cv_.notify_all();
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> timesRise_{true};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int decoded_ = 0;
    bool ended_ = false;
    std::string failure_;
    std::thread thread_;
};

} // namespace

class TestRtspPlayerDelay : public QObject
{
    Q_OBJECT
private slots:
    void eachPictureDecodedBeforeTheNextIsSent();
    void eachPushedPictureDecodedBeforeTheNextIsSent();

private:
    void sendOneByOne(Player &player, int pictures, const std::function<bool(int)> &send);
};

// Sends picture after picture, each once the one before it is decoded.
void TestRtspPlayerDelay::sendOneByOne(Player &player, int pictures, const std::function<bool(int)> &send)
{
    for (int i = 0; i < pictures; ++i) {
        QVERIFY(send(i));
        // Only a hang guard: the picture is sent, nothing more is coming.
        const int decoded = player.waitForPictures(i + 1, 30);
        QVERIFY2(player.failure().empty(), player.failure().c_str());
        QVERIFY2(decoded == i + 1, qPrintable(QStringLiteral("picture %1 was still not decoded 30 s after it was "
                                                             "sent (%2 decoded): the player waits for the next")
                                                  .arg(i + 1)
                                                  .arg(decoded)));
    }
    QVERIFY2(player.timesRise(), "a decoded picture's time did not come after the one before it");
}

void TestRtspPlayerDelay::eachPictureDecodedBeforeTheNextIsSent()
{
    const int pictures = 24;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The clip's units start with their own delimiters, as some encoders write them.
    const std::vector<xop::AVFrame> clip = rtsptest::encodeClip(dir.filePath("clip.h264"), pictures);
    QCOMPARE(int(clip.size()), pictures);

    xop::EventLoop loop(1);
    auto server = xop::RtspServer::Create(&loop);
    xop::MediaSession *session = xop::MediaSession::Create("live", 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    const xop::MediaSessionId id = server->AddSession(session);
    const std::string ip = castreltest::uniqueLoopback();
    QVERIFY(server->Start(ip, 0));
    castreltest::Counter played;
    server->SetPlayCallback([&played](xop::MediaSessionId, std::string, uint16_t) { played.add(); });

    Player player("rtsp://" + ip + ":" + std::to_string(server->GetPort()) + "/live", false);
    QVERIFY2(played.waitFor(1, 60), "the player did not PLAY within 60 s");
    sendOneByOne(player, pictures,
                 [&](int i) { return server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, clip[size_t(i)]); });
    server->Stop();
}

void TestRtspPlayerDelay::eachPushedPictureDecodedBeforeTheNextIsSent()
{
    const int width = 320, height = 240, pictures = 24;
    const std::string ip = castreltest::uniqueLoopback();
    const uint16_t port = castreltest::freeTcpPort(ip);
    const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/live/pushed";
    Player player(url, true);
    QTRY_VERIFY_WITH_TIMEOUT(rtsptest::socketBound("/proc/net/tcp", ip, port), 30000);

    FfmpegPushConfig c;
    c.width = width;
    c.height = height;
    c.framerate = 25;
    c.gop = 25;
    c.bitrateKbps = 1000;
    c.url = url;
    c.codec = "libx264";
    FfmpegRtspPusher pusher;
    QCOMPARE(pusher.Open(c), 0);
    // A bar that moves: every picture differs from the last.
    std::vector<uint8_t> picture(size_t(width) * height * 3 / 2, 128);
    sendOneByOne(player, pictures, [&](int i) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture[size_t(y) * width + x] = uint8_t(std::abs(x - i * 10) < 16 ? 230 : 30);
        return pusher.SendVideo(picture.data()) == 0;
    });
    QCOMPARE(pusher.Close(), 0);
}

QTEST_APPLESS_MAIN(TestRtspPlayerDelay)
#include "tst_rtspplayerdelay.moc"
