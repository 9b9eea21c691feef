// The FFmpeg-based RTSP pusher against ffmpeg listening as an RTSP server: the
// pictures and the tone it pushes are decoded back and compared.
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "CastrelTestUtil.h"
#include "FfmpegRtspPusher.h"
#include "PulseServer.h"
#include "RateControl.h"
#include "RateJudge.h"
#include "RawRtspClient.h"
#include "SkipUnlessCi.h"
#include "StderrCapture.h"
#include "rtsptestsupport.h"

using namespace castreltest;
using namespace rtsptest;

namespace {

constexpr int kWidth = 328;  // not a multiple of 32: rows are copied by line size
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr uint8_t kLeftLuma = 200;
constexpr uint8_t kRightLuma = 50;

// I420 picture: left half bright, right half dark, neutral chroma.
std::vector<uint8_t> halvesPicture()
{
    std::vector<uint8_t> pic(size_t(kWidth) * kHeight * 3 / 2, 128);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pic[size_t(y) * kWidth + x] = x < kWidth / 2 ? kLeftLuma : kRightLuma;
    return pic;
}

// 1,024 stereo frames of a 1 kHz tone, continuing from sample index first.
std::vector<uint8_t> toneBlock(int64_t first)
{
    std::vector<int16_t> s(size_t(FfmpegRtspPusher::kAudioSamples) * 2);
    for (int i = 0; i < FfmpegRtspPusher::kAudioSamples; ++i) {
        const double t = double(first + i) / FfmpegRtspPusher::kSampleRate;
        const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * t)));
        s[size_t(i) * 2] = v;
        s[size_t(i) * 2 + 1] = v;
    }
    std::vector<uint8_t> bytes(s.size() * 2);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return bytes;
}

// Frequency from rising zero crossings of mono s16, leaving out the start.
double toneFrequency(const QByteArray& pcm)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const int n = pcm.size() / 2;
    const int from = FfmpegRtspPusher::kSampleRate / 5;
    int first = -1, last = -1, crossings = 0;
    for (int i = from + 1; i < n; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings < 10)
        return 0;
    return double(crossings) * FfmpegRtspPusher::kSampleRate / (last - first);
}

FfmpegPushConfig baseConfig(const std::string& url)
{
    FfmpegPushConfig c;
    c.width = kWidth;
    c.height = kHeight;
    c.framerate = kFps;
    c.gop = kFps;
    c.bitrateKbps = 1500;
    c.url = url;
    return c;
}

// An RTSP server that takes a push (OPTIONS, ANNOUNCE, SETUP, RECORD
// answered 200) and then reads no more, with a small receive buffer: the
// pusher's writes soon block as they would against a peer that hangs.
class StallingServer
{
public:
    StallingServer()
    {
        ip = uniqueLoopback();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listener_, 1);
        socklen_t len = sizeof(a);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        url = "rtsp://" + ip + ":" + std::to_string(ntohs(a.sin_port)) + "/live/stall";
        thread_ = std::thread([this] { Serve(); });
    }
    ~StallingServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        if (client_ >= 0)
            ::close(client_);
    }
    std::string ip;
    std::string url;
    std::atomic<bool> recording{false};

private:
    void Serve()
    {
        client_ = ::accept(listener_, nullptr, nullptr);
        if (client_ < 0)
            return;
        std::string in;
        char buf[4096];
        while (!recording) {
            const size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(client_, buf, sizeof(buf), 0);
                if (n <= 0)
                    return;
                in.append(buf, size_t(n));
                continue;
            }
            const std::string head = in.substr(0, end + 4);
            const size_t body = size_t(std::atoi(headerValue(head, "Content-Length").c_str()));
            if (in.size() < end + 4 + body) {
                const ssize_t n = ::recv(client_, buf, sizeof(buf), 0);
                if (n <= 0)
                    return;
                in.append(buf, size_t(n));
                continue;
            }
            in.erase(0, end + 4 + body);
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + headerValue(head, "CSeq") + "\r\n";
            if (head.compare(0, 6, "SETUP ") == 0)
                reply += "Transport: " + headerValue(head, "Transport") + "\r\nSession: 12345678\r\n";
            if (head.compare(0, 7, "RECORD ") == 0)
                reply += "Session: 12345678\r\n";
            reply += "\r\n";
            // Set before the answer goes out: the pusher's Open returns as
            // soon as it has it.
            if (head.compare(0, 7, "RECORD ") == 0)
                recording = true;
            sendAll(client_, reply.data(), reply.size());
        }
        // Reads nothing more until the test ends.
        char sink;
        ::recv(client_, &sink, 1, MSG_PEEK | MSG_TRUNC);
    }

    int listener_ = -1;
    int client_ = -1;
    std::thread thread_;
};

}  // namespace

class TestFfmpegRtspPusher : public QObject
{
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        if (!haveProgram("ffmpeg"))
            SKIP_UNLESS_CI("ffmpeg is not installed");
        QVERIFY(dir_.isValid());
    }

    void openRefusesMissingSettings_data()
    {
        QTest::addColumn<QString>("field");
        for (const char* f : {"width", "height", "gop", "framerate", "bitrateKbps", "port"})
            QTest::newRow(f) << QString(f);
    }
    void openRefusesMissingSettings()
    {
        QFETCH(QString, field);
        FfmpegPushConfig c = baseConfig("rtsp://127.0.0.1:1/never");
        if (field == "width") c.width = 0;
        if (field == "height") c.height = 0;
        if (field == "gop") c.gop = 0;
        if (field == "framerate") c.framerate = 0;
        if (field == "bitrateKbps") c.bitrateKbps = 0;
        if (field == "port") c.port = 0;
        FfmpegRtspPusher pusher;
        QCOMPARE(pusher.Open(c), -1);
        QVERIFY(!pusher.IsOpen());
        std::vector<uint8_t> pic = halvesPicture();
        QCOMPARE(pusher.SendVideo(pic.data()), -1);
        QCOMPARE(pusher.Close(), 0);
    }

    void configCopyIsDeep()
    {
        FfmpegPushConfig a;
        std::memset(a.name, 'n', FfmpegPushConfig::kNameSize - 1);
        std::strcpy(a.ip, "127.0.0.9");
        FfmpegPushConfig b(a);
        QVERIFY(b.ip != a.ip);
        QCOMPARE(std::string(b.ip), std::string("127.0.0.9"));
        QCOMPARE(std::strlen(b.name), size_t(FfmpegPushConfig::kNameSize - 1));
        a.ip[0] = 'x';
        QCOMPARE(b.ip[0], '1');
        FfmpegPushConfig d;
        d = b;
        QCOMPARE(std::string(d.ip), std::string("127.0.0.9"));
    }

    // Pictures and tone pushed into a listening ffmpeg come back as sent;
    // an unknown encoder name falls back to the default H.264 encoder.
    void pushIntoListeningFfmpeg_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("audio");
        QTest::newRow("libx264, video only") << "libx264" << false;
        QTest::newRow("name x264, with audio") << "x264" << true;
    }
    void pushIntoListeningFfmpeg()
    {
        QFETCH(QString, codec);
        QFETCH(bool, audio);
        const std::string ip = uniqueLoopback();
        const uint16_t port = freeTcpPort(ip);
        const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/live/pushed";
        const QString videoOut = dir_.filePath(QString("%1-%2.y").arg(codec).arg(audio));
        const QString audioOut = dir_.filePath(QString("%1-%2.pcm").arg(codec).arg(audio));
        QStringList args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-rtsp_flags", "listen",
                         "-i", QString::fromStdString(url), "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                         videoOut};
        if (audio)
            args << "-map" << "0:a" << "-f" << "s16le" << "-ac" << "1" << "-ar" << "48000" << audioOut;
        const pid_t receiver = startProgram(args);
        QVERIFY(receiver > 0);
        QTRY_VERIFY_WITH_TIMEOUT(socketBound("/proc/net/tcp", ip, port), 30000);

        FfmpegPushConfig c = baseConfig(url);
        c.codec = codec.toStdString();
        c.hasAudio = audio;
        FfmpegRtspPusher pusher;
        std::string log;
        {
            StderrCapture capture;
            const int rc = pusher.Open(c);
            log = capture.text();
            QCOMPARE(rc, 0);
        }
        QCOMPARE(log.find("not find codec name:x264 \n") != std::string::npos, codec == "x264");

        // Paced like a capture: one audio block every 1,024 samples, a picture
        // whenever its frame time has come.
        const std::vector<uint8_t> pic = halvesPicture();
        const int blocks = audio ? 140 : 0;  // about 3 s
        const int pictures = 75;
        const auto start = std::chrono::steady_clock::now();
        int sent = 0;
        for (int block = 0; sent < pictures || block < blocks;) {
            const auto audioAt = start + std::chrono::microseconds(int64_t(block) * 1024 * 1000000 / 48000);
            const auto videoAt = start + std::chrono::milliseconds(sent * 1000 / kFps);
            const bool audioNext = block < blocks && (sent >= pictures || audioAt < videoAt);
            std::this_thread::sleep_until(audioNext ? audioAt : videoAt);
            if (audioNext) {
                QCOMPARE(pusher.SendAudio(toneBlock(int64_t(block) * 1024).data()), 0);
                ++block;
            } else {
                QCOMPARE(pusher.SendVideo(pic.data()), 0);
                ++sent;
            }
        }
        if (!audio) {
            // Without an audio stream the samples are taken and dropped.
            QCOMPARE(pusher.SendAudio(toneBlock(0).data()), 0);
        }
        QCOMPARE(pusher.Close(), 0);
        QVERIFY(!pusher.IsOpen());
        QCOMPARE(pusher.SendVideo(pic.data()), -1);
        QCOMPARE(waitProgram(receiver, 60000), 0);

        QFile v(videoOut);
        QVERIFY(v.open(QIODevice::ReadOnly));
        const QByteArray frames = v.readAll();
        const int frameSize = kWidth * kHeight * 3 / 2;  // the luma plane leads
        QCOMPARE(frames.size() % frameSize, 0);
        const int count = frames.size() / frameSize;
        QVERIFY2(count >= pictures / 2, qPrintable(QString("%1 frames").arg(count)));
        for (int f = 0; f < count; ++f) {
            const auto* p = reinterpret_cast<const uint8_t*>(frames.constData()) + size_t(f) * frameSize;
            for (int y = 8; y < kHeight - 8; y += 16) {
                const int left = p[y * kWidth + kWidth / 2 - 8];
                const int right = p[y * kWidth + kWidth / 2 + 8];
                if (std::abs(left - kLeftLuma) > 12 || std::abs(right - kRightLuma) > 12)
                    QFAIL(qPrintable(QString("frame %1 row %2: %3 / %4").arg(f).arg(y).arg(left).arg(right)));
            }
        }
        if (audio) {
            QFile a(audioOut);
            QVERIFY(a.open(QIODevice::ReadOnly));
            const double hz = toneFrequency(a.readAll());
            QVERIFY2(std::abs(hz - 1000) <= 20, qPrintable(QString("%1 Hz").arg(hz)));
        }
    }

    // A scrolling noise texture asks for far more than the configured rate:
    // what the receiver gets uses the rate, within 5 %, and no second of it
    // runs over by more than the rate-control buffer.
    void pushedRateHeldOnABusyScene()
    {
        const std::string ip = uniqueLoopback();
        const uint16_t port = freeTcpPort(ip);
        const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/live/busy";
        const QString sizes = dir_.filePath("busy.crc");
        const pid_t receiver = startProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                             "-rtsp_flags", "listen", "-i", QString::fromStdString(url), "-map",
                                             "0:v", "-c", "copy", "-f", "framecrc", sizes});
        QVERIFY(receiver > 0);
        QTRY_VERIFY_WITH_TIMEOUT(socketBound("/proc/net/tcp", ip, port), 30000);

        FfmpegPushConfig c = baseConfig(url);
        c.bitrateKbps = 400;
        FfmpegRtspPusher pusher;
        QCOMPARE(pusher.Open(c), 0);
        std::vector<uint8_t> texture(size_t(kWidth) * 2 * kHeight * 2);
        uint32_t seed = 777;
        for (uint8_t& b : texture) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        std::vector<uint8_t> pic(size_t(kWidth) * kHeight * 3 / 2, 128);
        constexpr int kPictures = 100;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kPictures; ++n) {
            const int dx = (n * 7) % kWidth, dy = (n * 3) % kHeight;
            for (int y = 0; y < kHeight; ++y)
                memcpy(&pic[size_t(y) * kWidth], &texture[size_t(y + dy) * kWidth * 2 + size_t(dx)], kWidth);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(n * 1000 / kFps));
            QCOMPARE(pusher.SendVideo(pic.data()), 0);
        }
        QCOMPARE(pusher.Close(), 0);
        QCOMPARE(waitProgram(receiver, 60000), 0);

        QFile f(sizes);
        QVERIFY(f.open(QIODevice::ReadOnly));
        std::vector<int> bytes;  // framecrc: stream, dts, pts, duration, size, crc
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.split(',');
            if (!line.startsWith('#') && cols.size() >= 6)
                bytes.push_back(cols[4].trimmed().toInt());
        }
        QVERIFY2(int(bytes.size()) >= kPictures / 2, qPrintable(QString("%1 pictures").arg(bytes.size())));
        // From the second second on; the last unit is the delimiter that
        // would have opened the next picture.
        const size_t pictures = std::min(bytes.size(), size_t(kPictures));
        const std::string why = judgeRate(bytes, kFps, pictures, kFps, c.bitrateKbps,
                                          ffmpeg::VbvBufferBits(int64_t(c.bitrateKbps) * 1000, kFps));
        QVERIFY2(why.empty(), why.c_str());
    }

    // A sender starved of the processor: nothing for a while, then its whole
    // backlog at once, as the encode threads hand it over when they run
    // again. Every picture step and every tone arrives, in order; none is
    // skipped because its time on the clock has passed.
    void starvedSenderSendsItsBacklog_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::newRow("picture steps in bursts") << false;
        QTest::newRow("tones in bursts") << true;
    }
    void starvedSenderSendsItsBacklog()
    {
        QFETCH(bool, audio);
        const std::string ip = uniqueLoopback();
        const uint16_t port = freeTcpPort(ip);
        const std::string url = "rtsp://" + ip + ":" + std::to_string(port) + "/live/starved";
        const QString out = dir_.filePath(QString("starved-%1").arg(audio));
        QStringList args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-rtsp_flags", "listen",
                         "-i", QString::fromStdString(url)};
        if (audio)
            args << "-map" << "0:a" << "-f" << "s16le" << "-ac" << "1" << "-ar" << "48000" << out;
        else  // each decoded picture once, whatever its time stamp
            args << "-map" << "0:v" << "-fps_mode" << "passthrough" << "-f" << "rawvideo" << "-pix_fmt" << "yuv420p"
                 << out;
        const pid_t receiver = startProgram(args);
        QVERIFY(receiver > 0);
        QTRY_VERIFY_WITH_TIMEOUT(socketBound("/proc/net/tcp", ip, port), 30000);
        FfmpegRtspPusher pusher;
        FfmpegPushConfig c = baseConfig(url);
        c.hasAudio = audio;
        QCOMPARE(pusher.Open(c), 0);

        // Pictures: 30 grey levels, ten at a time after 400 ms of nothing.
        // Tones: four of 24 blocks (about 0.5 s) each, twelve blocks at a
        // time after the 256 ms they span.
        constexpr int kSteps = 30, kPictureBurst = 10;
        const double tones[] = {500, 1000, 1500, 2000};
        constexpr int kToneBlocks = 24, kBlockBurst = 12;
        const int total = audio ? 4 * kToneBlocks : kSteps;
        const int burst = audio ? kBlockBurst : kPictureBurst;
        std::vector<uint8_t> pic(size_t(kWidth) * kHeight * 3 / 2, 128);
        for (int sent = 0; sent < total;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(audio ? 256 : 400));
            for (int i = 0; i < burst; ++i, ++sent) {
                if (audio) {
                    const double hz = tones[sent / kToneBlocks];
                    std::vector<int16_t> block(size_t(FfmpegRtspPusher::kAudioSamples) * 2);
                    for (int f = 0; f < FfmpegRtspPusher::kAudioSamples; ++f)
                        block[size_t(f) * 2] = block[size_t(f) * 2 + 1] = int16_t(
                            12000 * std::sin(2 * M_PI * hz * double(int64_t(sent) * 1024 + f) / 48000));
                    const int64_t queued = int64_t(burst - 1 - i) * FfmpegRtspPusher::kAudioSamples;
                    QCOMPARE(pusher.SendAudio(reinterpret_cast<const uint8_t*>(block.data()), queued), 0);
                } else {
                    std::fill(pic.begin(), pic.begin() + kWidth * kHeight, uint8_t(20 + 6 * sent));
                    QCOMPARE(pusher.SendVideo(pic.data()), 0);
                }
            }
        }
        QCOMPARE(pusher.Close(), 0);
        QCOMPARE(waitProgram(receiver, 60000), 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        if (!audio) {
            // Each grey level in the order sent, none missing (an encoder
            // may repeat none, the muxer drops none).
            QStringList levels;
            const int frameSize = kWidth * kHeight * 3 / 2;  // the luma plane leads
            for (int at = 0; at + frameSize <= got.size(); at += frameSize)
                levels << QString::number((uint8_t(got[at + kHeight / 2 * kWidth + kWidth / 2]) - 20 + 3) / 6);
            QStringList want;
            for (int i = 0; i < kSteps; ++i)
                want << QString::number(i);
            QVERIFY2(levels == want, qPrintable(QString("steps received: %1").arg(levels.join(' '))));
            return;
        }
        // All the samples sent (the encoder's delay aside), and each tone in
        // the middle of its own stretch.
        const int samples = got.size() / 2;
        const int sentSamples = total * FfmpegRtspPusher::kAudioSamples;
        QVERIFY2(samples >= sentSamples - 2 * FfmpegRtspPusher::kAudioSamples,
                 qPrintable(QString("%1 of %2 samples received").arg(samples).arg(sentSamples)));
        const auto* pcm = reinterpret_cast<const int16_t*>(got.constData());
        const int stretch = kToneBlocks * FfmpegRtspPusher::kAudioSamples;
        for (int t = 0; t < 4; ++t) {
            const int from = t * stretch + stretch / 4;
            const double share = toneShare(pcm + from, size_t(stretch / 2), 1, 0, 48000, tones[t]);
            QVERIFY2(share > 0.5, qPrintable(QString("tone %1 (%2 Hz): share %3").arg(t).arg(tones[t]).arg(share)));
        }
    }

    // A pusher destroyed while open closes itself: the leak checker at exit
    // sees none of its FFmpeg or x264 contexts. Its owner's abort flag is
    // already gone by then.
    void destroyedWhileOpen()
    {
        StallingServer server;
        auto stop = std::make_unique<std::atomic<bool>>(false);
        auto pusher = std::make_unique<FfmpegRtspPusher>();
        pusher->SetAbortFlag(stop.get());
        QCOMPARE(pusher->Open(baseConfig(server.url)), 0);
        std::vector<uint8_t> pic(size_t(kWidth) * kHeight * 3 / 2, 128);
        QCOMPARE(pusher->SendVideo(pic.data()), 0);
        stop.reset();
        pusher.reset();
    }

    // The receiver stops reading mid-stream: a write that blocks ends at the
    // pusher's deadline, or when its owner's abort flag is set, and the
    // send reports the failure instead of hanging.
    void writeBlockedMidStream_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("deadline") << false;
        QTest::newRow("owner's abort flag") << true;
    }
    void writeBlockedMidStream()
    {
        QFETCH(bool, abort);
        StallingServer server;
        FfmpegRtspPusher pusher;
        std::atomic<bool> stop{false};
        pusher.SetAbortFlag(&stop);
        QCOMPARE(pusher.Open(baseConfig(server.url)), 0);
        QVERIFY(server.recording);
        // Noise: every picture costs its full share of the bit rate.
        std::vector<uint8_t> pic(size_t(kWidth) * kHeight * 3 / 2, 128);
        uint32_t seed = 1;
        std::atomic<int> sent{0};
        std::atomic<bool> done{false};
        std::thread aborter;
        if (abort) {
            // Set from another thread while the sends run (or wait).
            aborter = std::thread([&] {
                while (sent.load() < 3 && !done)
                    std::this_thread::yield();
                stop = true;
            });
        }
        int rc = 0;
        for (int i = 0; i < 100000 && rc == 0; ++i) {
            for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
                pic[p] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
            rc = pusher.SendVideo(pic.data());
            if (rc == 0)
                ++sent;
        }
        done = true;
        if (aborter.joinable())
            aborter.join();
        QCOMPARE(rc, -2);
        QVERIFY(sent.load() < 100000);
        QCOMPARE(pusher.Close(), 0);
    }

    // A server that accepts the connection and never answers: the header
    // write ends at the connection time-out and Open fails.
    void silentServerFailsOpen()
    {
        const std::string ip = uniqueLoopback();
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        QCOMPARE(::listen(listener, 4), 0);
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        const std::string url = "rtsp://" + ip + ":" + std::to_string(ntohs(a.sin_port)) + "/live/silent";

        FfmpegRtspPusher pusher;
        std::string log;
        {
            StderrCapture capture;
            QCOMPARE(pusher.Open(baseConfig(url)), -1);
            log = capture.text();
        }
        QVERIFY2(log.find("avformat_write_header failed \n") != std::string::npos, log.c_str());
        QVERIFY(!pusher.IsOpen());
        QCOMPARE(pusher.Close(), 0);
        ::close(listener);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegRtspPusher)
#include "tst_ffmpegrtsppusher.moc"
