// The exported interface end to end on an Xvfb of the test's own: the screen
// served by the library's RTSP server and pushed through FFmpeg's muxer, read
// back by ffmpeg and ffprobe.
#include <QtTest>

#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

#include "CastrelTestUtil.h"
#include "DesktopShareNet.h"
#include "Logger.h"
#include "MovingPattern.h"
#include "PulseServer.h"
#include "RawRtspClient.h"
#include "ShareEngine.h"
#include "SkipUnlessCi.h"
#include "StderrCapture.h"
#include "XvfbServer.h"
#include "rtsptestsupport.h"

using namespace castreltest;
using namespace rtsptest;

namespace {

constexpr int kEncW = 1920;
constexpr int kEncH = 1080;

MediaConfig silentConfig()
{
    MediaConfig c;
    c.enableMic = false;
    c.enableSoundCard = false;
    c.width = kEncW;
    c.height = kEncH;
    c.framerate = 25;
    c.bitrate = 4000000;
    return c;
}

// Luma plane of the first picture of a yuv420p file of kEncW x kEncH pictures.
QByteArray firstLuma(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kEncW * kEncH);
}

int lumaAt(const QByteArray& y, int x, int row)
{
    return uint8_t(y[row * kEncW + x]);
}


// What the library logs while a test listens.
std::mutex g_logMutex;
std::vector<std::string> g_log;
void collectLog(int, std::string line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(std::move(line));
}

// ffmpeg listening as an RTSP server on an address of the test's own.
struct Receiver
{
    Receiver()
        : ip(uniqueLoopback()), port(freeTcpPort(ip))
    {
        live.url = "rtsp://" + ip + ":" + std::to_string(port) + "/live/teacher";
    }
    // Starts ffmpeg writing to `output`; true once it listens.
    bool start(const QStringList& output, pid_t& pid) const
    {
        pid = startProgram(QStringList{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-y",
                                       "-rtsp_flags", "listen", "-i", QString::fromStdString(live.url)}
                           + output);
        if (pid <= 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!socketBound("/proc/net/tcp", ip, port)) {
            if (waited.elapsed() > 30000)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    std::string ip;
    uint16_t port;
    LiveMediaConfig live;
};

// The library's server on an address of the test's own, session "screen".
LiveMediaConfig loopbackServer()
{
    LiveMediaConfig live;
    live.ip = uniqueLoopback();
    live.port = freeTcpPort(live.ip);
    live.suffix = "screen";
    return live;
}

QString serverUrl(const LiveMediaConfig& live)
{
    return QString("rtsp://%1:%2/screen").arg(QString::fromStdString(live.ip)).arg(live.port);
}

// Encoders fed to FFmpeg's muxer at a small size.
MediaConfig pushConfig(int width, int height)
{
    MediaConfig c = silentConfig();
    c.ffmpegPush = true;
    c.width = width;
    c.height = height;
    return c;
}

}  // namespace

class TestDesktopShareNet : public QObject
{
    Q_OBJECT
    std::unique_ptr<XvfbServer> x_;
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        for (const char* program : {"ffmpeg", "ffprobe", "Xvfb"})
            if (!haveProgram(program))
                SKIP_UNLESS_CI(qPrintable(QString("%1 is not installed").arg(program)));
        QVERIFY(dir_.isValid());
    }

    void beforeAnyScreen()
    {
        // Nothing started yet: no live stream, and without an X server no monitor.
        LiveMediaConfig live;
        QVERIFY(!DesktopShareNet::StartLive(DesktopShareNet::LIVE_RESERVED, live));
        qputenv("DISPLAY", ":9876");
        QCOMPARE(DesktopShareNet::Init(silentConfig()), -1);
        QVERIFY(!DesktopShareNet::IsInitialized());
        QCOMPARE(DesktopShareNet::GetStatusInfo(), std::string());
    }

    void encoderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::newRow("x264") << "x264" << true;
        QTest::newRow("libx264") << "libx264" << false;
        QTest::newRow("empty") << "" << false;
    }
    void encoderNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QCOMPARE(DesktopShareNet::IsSurportEncoder(name.toStdString()), known);
    }

    // A 1280x1024 monitor into 1920x1080: the picture is centred between
    // black borders; "127.0.0.1" is served on loopback only.
    void serverLetterboxAndLoopback()
    {
        x_ = std::make_unique<XvfbServer>("1280x1024x24");
        QVERIFY2(x_->isRunning(), "Xvfb did not start");
        qputenv("DISPLAY", x_->display().toLatin1());
        x_->setCursor(0);
        x_->fill(0, 0, 1280, 1024, 0xFFFFFF);
        x_->sync();

        MediaConfig noRate = silentConfig();
        noRate.framerate = 0;  // a broken setting is refused, not divided by
        QCOMPARE(DesktopShareNet::Init(noRate), -1);

        // Sound wanted but no sound server: -2, and the screen capture runs.
        const QByteArray pulse = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + dir_.filePath("no-pulse").toLatin1());
        MediaConfig withSound = silentConfig();
        withSound.enableSoundCard = true;
        QCOMPARE(DesktopShareNet::Init(withSound), -2);
        pulse.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", pulse);
        QVERIFY(!DesktopShareNet::IsInitialized());
        std::vector<unsigned char> image(size_t(1280) * 1024 * 4);
        unsigned int w = 0, h = 0;
        QTRY_VERIFY_WITH_TIMEOUT(DesktopShareNet::GetScreenImage(image.data(), w, h), 10000);
        QCOMPARE(w, 1280u);
        QCOMPARE(h, 1024u);
        QVERIFY(!DesktopShareNet::GetScreenImage(image.data(), image.size() - 1, w, h));  // too small
        QCOMPARE(DesktopShareNet::StopCapture(), 0);
        QVERIFY(!DesktopShareNet::GetScreenImage(image.data(), w, h));

        QCOMPARE(DesktopShareNet::Init(silentConfig()), 0);
        QVERIFY(DesktopShareNet::IsInitialized());
        QVERIFY(DesktopShareNet::IsEncoderInitialized());
        QCOMPARE(DesktopShareNet::GetStatusInfo(), std::string("Encoder: x264 \n\nEncoding framerate: 0 \n\n"));

        LiveMediaConfig live;
        live.ip = "127.0.0.1";
        live.port = freeTcpPort(live.ip);
        live.suffix = "screen";
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        QVERIFY(socketBound("/proc/net/tcp", "127.0.0.1", live.port));
        QVERIFY(!socketBound("/proc/net/tcp", "0.0.0.0", live.port));
        QVERIFY(!DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));  // already live

        const QString url = QString("rtsp://127.0.0.1:%1/screen").arg(live.port);
        auto log = std::make_unique<StderrCapture>();
        QByteArray probe;
        QCOMPARE(runProgram("ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                                        "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", url},
                            &probe, 60000),
                 0);
        QCOMPARE(probe.trimmed(), QByteArray("h264,1920,1080"));

        const QString out = dir_.filePath("served.yuv");
        QCOMPARE(runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-rtsp_transport", "tcp", "-i", url,
                                       "-frames:v", "3", "-f", "rawvideo", "-pix_fmt", "yuv420p", out},
                            nullptr, 60000),
                 0);
        // Each reader joins and leaves once; the leave names the same client.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(log->text()).count("RTSP client: 0\n") == 2, 20000);
        QCOMPARE(QString::fromStdString(log->text()).count("RTSP client: 1\n"), 2);
        log.reset();
        QCOMPARE(DesktopShareNet::GetStatusInfo().substr(0, 16), std::string("Encoder: x264 \n\n"));
        QVERIFY(DesktopShareNet::GetStatusInfo().find("RTSP Server (connections): 0 \n\n") != std::string::npos);
        QVERIFY(!DesktopShareNet::IsConnected(DesktopShareNet::LIVE_RTSP_SERVER));
        const QByteArray y = firstLuma(out);
        QCOMPARE(y.size(), kEncW * kEncH);
        // 1280x1024 fitted into 1820x1024 (270 px each side), scaled to
        // 1920 wide: borders of 270 * 1920 / 1820 = 284 px.
        const int border = 270 * kEncW / 1820;
        for (int row : {10, kEncH / 2, kEncH - 10}) {
            QVERIFY2(lumaAt(y, border - 8, row) < 40, qPrintable(QString::number(lumaAt(y, border - 8, row))));
            QVERIFY2(lumaAt(y, border + 8, row) > 200, qPrintable(QString::number(lumaAt(y, border + 8, row))));
            QVERIFY(lumaAt(y, kEncW - border + 8, row) < 40);
            QVERIFY(lumaAt(y, kEncW - border - 8, row) > 200);
            QVERIFY(lumaAt(y, kEncW / 2, row) > 200);
        }
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        QVERIFY(!socketBound("/proc/net/tcp", "127.0.0.1", live.port));

        // A server start on an address of no interface fails and stays not live.
        live.ip = "192.0.2.1";
        QVERIFY(!DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RESERVED, live));
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RESERVED);
    }

    // An encoder that refuses its settings: -3, and the capture that did
    // start keeps running until Destroy.
    void encoderThatCannotOpen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("subWidth");
        QTest::newRow("negative main width") << -640 << 640;
        QTest::newRow("negative sub-stream width") << 640 << -320;
    }
    void encoderThatCannotOpen()
    {
        QFETCH(int, width);
        QFETCH(int, subWidth);
        QVERIFY(x_);
        MediaConfig c = silentConfig();
        c.width = width;
        c.height = 360;
        c.enableSubStream = true;
        c.subWidth = subWidth;
        c.subHeight = 180;
        c.subFramerate = 10;
        c.subBitrate = 500000;
        QCOMPARE(DesktopShareNet::Init(c), -3);
        QVERIFY(!DesktopShareNet::IsInitialized());
        QVERIFY(!DesktopShareNet::IsEncoderInitialized());
        std::vector<unsigned char> image(size_t(1280) * 1024 * 4);
        unsigned int w = 0, h = 0;
        QTRY_VERIFY_WITH_TIMEOUT(DesktopShareNet::GetScreenImage(image.data(), image.size(), w, h), 10000);
        LiveMediaConfig live;
        QVERIFY(!DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        DesktopShareNet::Destroy();
        QVERIFY(!DesktopShareNet::GetScreenImage(image.data(), image.size(), w, h));
    }

    // Two readers at once: the first opens the capture afresh, the second
    // joins it, and when both have left the capture pauses.
    void twoClientsRestartAndPause()
    {
        QVERIFY(x_);
        QCOMPARE(DesktopShareNet::Init(silentConfig()), 0);
        const LiveMediaConfig live = loopbackServer();
        auto log = std::make_unique<StderrCapture>();
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        const QString url = serverUrl(live);
        const pid_t first = startProgram({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                                          "-f", "null", "-"});
        QVERIFY(first > 0);
        QTRY_VERIFY_WITH_TIMEOUT(log->text().find("RTSP client: 1\n") != std::string::npos, 30000);
        QCOMPARE(runProgram("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-frames:v",
                                       "3", "-f", "null", "-"},
                            nullptr, 60000),
                 0);
        ::kill(first, SIGTERM);
        waitProgram(first, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log->text().find("RTSP client: 0\n") != std::string::npos, 30000);
        const QString text = QString::fromStdString(log->text());
        log.reset();
        QStringList counts;
        for (const QString& line : text.split('\n')) {
            if (line.startsWith("RTSP client: "))
                counts << line.mid(13);
        }
        QCOMPARE(counts, (QStringList{"1", "2", "1", "0"}));
        QCOMPARE(text.count("Screen capture restarted for the first client"), 1);
        QVERIFY(text.trimmed().endsWith("Screen capture paused"));
        QCOMPARE(text.count("Screen capture resumed"), 1);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        DesktopShareNet::Destroy();
    }

    // Encoded frames handed to the engine as the encoders hand them: a start
    // code and a NAL unit. A new viewer starts at one of the four key types;
    // 0 to 4 bytes (no NAL after the start code) send nothing.
    void pushVideoSizesAndKeyBytes()
    {
        QVERIFY(x_);
        QCOMPARE(DesktopShareNet::Init(silentConfig()), 0);
        const LiveMediaConfig live = loopbackServer();
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        QCOMPARE(DesktopShareNet::StopCapture(), 0);  // the encoders get no more pictures
        ShareEngine& engine = ShareEngine::Instance();
        const std::string url = "rtsp://" + live.ip + ":" + std::to_string(live.port) + "/screen";
        const auto push = [&](std::vector<uint8_t> bytes, uint32_t ts) {
            engine.PushVideo(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()), ts, 0);
        };
        // The NAL unit of the next RTP packet on the video channel, past the
        // delimiter each picture ends with (it opens the next unit).
        const auto nextNal = [](RawRtspClient& client) {
            for (;;) {
                const std::string f = client.readFrame();
                if (f.size() < 4 || uint8_t(f[1]) == 0) {
                    const std::string nal = f.size() > 16 ? f.substr(16) : std::string();
                    if (nal != std::string({char(0x09), char(0xF0)}))
                        return nal;
                }
            }
        };
        for (uint8_t key : {0x06, 0x27, 0x65, 0x67}) {
            RawRtspClient client;
            QVERIFY(client.connect(live.ip, live.port));
            QVERIFY(playOverTcp(client, url));
            QTRY_VERIFY_WITH_TIMEOUT(
                DesktopShareNet::GetStatusInfo().find("RTSP Server (connections): 1 ") != std::string::npos, 10000);
            push({0, 0, 0, 1, 0x41, 'o'}, 1);  // no viewer starts here
            push({0, 0, 0, 1, key, 'k'}, 2);
            QCOMPARE(nextNal(client), std::string({char(key), 'k'}));
            for (size_t n = 0; n < 4; ++n)
                push(std::vector<uint8_t>(n, 0), 3);  // exactly n bytes: a read past them is caught
            push({0, 0, 0, 1}, 3);                    // the start code alone
            push({0, 0, 0, 1, 0x41, 'm'}, 4);
            QCOMPARE(nextNal(client), std::string({char(0x41), 'm'}));
            client.close();
            QTRY_VERIFY_WITH_TIMEOUT(
                DesktopShareNet::GetStatusInfo().find("RTSP Server (connections): 0 ") != std::string::npos, 10000);
        }
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        DesktopShareNet::Destroy();
    }

    // The library's server read by the clients a user would take: ffmpeg
    // over TCP and over UDP, GStreamer's rtspsrc with avdec_h264. Each
    // decodes the four quadrants of the screen and the square moving on it.
    void serverReaders_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("ffmpeg tcp") << "ffmpeg tcp";
        QTest::newRow("ffmpeg udp") << "ffmpeg udp";
        QTest::newRow("gst-launch rtspsrc avdec_h264") << "gstreamer";
    }
    void serverReaders()
    {
        QFETCH(QString, reader);
        QVERIFY(x_);
        if (reader == "gstreamer" && !haveProgram("gst-launch-1.0"))
            SKIP_UNLESS_CI("gst-launch-1.0 is not installed");
        const MovingPattern pattern(*x_, 1280, 1024);
        MediaConfig c = silentConfig();
        c.width = 1280;
        c.height = 1024;
        QCOMPARE(DesktopShareNet::Init(c), 0);
        const LiveMediaConfig live = loopbackServer();
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        const QString url = serverUrl(live);
        // The reader writes rgb24 pictures to its output, read as they come:
        // however slowly a busy machine captures, encodes and decodes, the
        // test reads until the pictures show the square moving.
        QProcess process;
        if (reader == "gstreamer") {
            process.start("gst-launch-1.0",
                          {"-q", "rtspsrc", "location=" + url, "protocols=tcp", "latency=0", "!", "rtph264depay", "!",
                           "h264parse", "!", "avdec_h264", "!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                           "fdsink", "fd=1"});
        } else {
            process.start("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_transport", reader.endsWith("udp") ? "udp" : "tcp",
                                     "-i", url, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        }
        QVERIFY2(process.waitForStarted(30000), qPrintable(process.errorString()));
        const int frame = 1280 * 1024 * 3;
        QByteArray rgb;
        // Every decoded picture shows the square; from one to the next it
        // stays or steps right, never back, and it moves overall.
        QStringList positions;
        int previous = -1, moved = 0, pictures = 0;
        QByteArray last;
        QElapsedTimer hang;
        hang.start();
        bool ended = false;
        while ((pictures < 5 || moved == 0) && !ended) {
            if (hang.elapsed() > 120000)
                break;  // a hang guard only: judged below
            if (rgb.size() < frame) {
                ended = !process.waitForReadyRead(1000) && process.state() != QProcess::Running;
                rgb += process.readAllStandardOutput();
                continue;
            }
            const QByteArray picture = rgb.left(frame);
            rgb.remove(0, frame);
            ++pictures;
            const auto* px = reinterpret_cast<const uint8_t*>(picture.constData());
            last = picture;
            const int at = pattern.squareIn(px);
            positions << QString::number(at);
            QVERIFY2(at >= 0, qPrintable("no square: " + positions.join(' ')));
            if (previous >= 0) {
                // Half the band's positions or more is a step back.
                const int steps = pattern.stepsBetween(previous, at);
                QVERIFY2(steps < pattern.span() / MovingPattern::kStep / 2,
                         qPrintable("a step back: " + positions.join(' ')));
                moved += steps;
            }
            previous = at;
        }
        process.kill();
        process.waitForFinished(30000);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        DesktopShareNet::Destroy();
        QVERIFY2(pictures >= 5, qPrintable(QString("the reader %1 after %2 pictures: %3")
                                               .arg(ended ? "ended" : "hung for 120 s").arg(pictures)
                                               .arg(QString::fromLocal8Bit(process.readAllStandardError()))));
        QVERIFY2(moved > 0, qPrintable(QString("the square did not move in %1 pictures (hang guard 120 s): %2")
                                           .arg(pictures).arg(positions.join(' '))));
        // The last picture shows the four quadrants in their colours.
        const auto* px = reinterpret_cast<const uint8_t*>(last.constData());
        for (int i = 0; i < 4; ++i) {
            const int x = (i % 2) * 640 + 320, y = (i / 2) * 512 + 256;
            const uint8_t* at = px + (size_t(y) * 1280 + x) * 3;
            const uint32_t colour = MovingPattern::quadrantRgb(i);
            const int want[3] = {int(colour >> 16), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
            QVERIFY2(std::abs(at[0] - want[0]) < 40 && std::abs(at[1] - want[1]) < 40 && std::abs(at[2] - want[2]) < 40,
                     qPrintable(QString("quadrant %1: %2,%3,%4").arg(i).arg(at[0]).arg(at[1]).arg(at[2])));
        }
    }

    // Sound through every delivery, on a private sound server: the
    // microphone (a pipe source) plays 1 kHz, the default sink 440 Hz; the
    // receiver's decoded AAC holds both tones. The receiver decodes 4 s of
    // media time, however long a busy machine takes to send it.
    void soundEndToEnd_data()
    {
        QTest::addColumn<int>("delivery");
        QTest::addColumn<bool>("ffmpegPush");
        QTest::newRow("library's server, ffmpeg reader") << int(DesktopShareNet::LIVE_RTSP_SERVER) << false;
        QTest::newRow("FFmpeg push into a listener") << int(DesktopShareNet::LIVE_RTSP_PUSHER) << true;
        QTest::newRow("library's pusher into a listener") << int(DesktopShareNet::LIVE_RTSP_PUSHER) << false;
    }
    void soundEndToEnd()
    {
        QFETCH(int, delivery);
        QFETCH(bool, ffmpegPush);
        QVERIFY(x_);
        PulseServer pulse;
        QVERIFY(pulse.start({"load-module module-null-sink sink_name=card rate=48000 channels=2",
                             "load-module module-pipe-source source_name=mic file=%DIR%/mic rate=48000 channels=2 "
                             "format=s16le",
                             "set-default-sink card", "set-default-source mic",
                             "load-module module-sine sink=card frequency=440"}));
        PipeFeeder feeder(pulse.dir() + "/mic", 48000, 2, 1000);
        MediaConfig c = pushConfig(640, 512);
        c.ffmpegPush = ffmpegPush;
        c.enableMic = true;
        c.enableSoundCard = true;
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        xop::Logger::Instance().SetLogCallback(&collectLog);
        const std::shared_ptr<void> unhook(nullptr, [](void*) { xop::Logger::Instance().SetLogCallback(nullptr); });
        QCOMPARE(DesktopShareNet::Init(c), 0);
        const QString out = dir_.filePath("sound.pcm");
        const QStringList decode{"-map", "0:a", "-t", "4", "-f", "s16le", "-ac", "1", "-ar", "48000", "-y", out};
        if (delivery == DesktopShareNet::LIVE_RTSP_SERVER) {
            const LiveMediaConfig live = loopbackServer();
            QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
            const QString url = serverUrl(live);
            QCOMPARE(runProgram("ffmpeg", QStringList{"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url}
                                              + decode,
                                nullptr, 60000),
                     0);
            DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        } else {
            const Receiver r;
            pid_t receiver = -1;
            QVERIFY(r.start(decode, receiver));
            QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, r.live));
            QCOMPARE(waitProgram(receiver, 60000), 0);
            DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);
        }
        DesktopShareNet::Destroy();
        const int64_t feederGapMs = feeder.longestGapMs();
        std::string said;
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            for (const std::string& line : g_log)
                said += line;
        }
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pcm = f.readAll();
        QVERIFY2(pcm.size() >= 48000 * 2 * 2,
                 qPrintable(QString("%1 bytes of the 4 s decoded: sound was lost on the way").arg(pcm.size())));
        // The last two seconds: each tone peaks within 2 % of its frequency.
        const auto* tail = reinterpret_cast<const int16_t*>(pcm.constData()) + pcm.size() / 2 - 48000 * 2;
        const auto peak = [&](double from, double to) {
            double best = 0, at = 0;
            for (double hz = from; hz <= to; hz += 2) {
                const double share = toneShare(tail, 48000 * 2, 1, 0, 48000, hz);
                if (share > best) {
                    best = share;
                    at = hz;
                }
            }
            return std::make_pair(at, best);
        };
        const auto mic = peak(900, 1100);
        const auto card = peak(380, 500);
        // Each tone stands out of the mix. The microphone is given up when
        // its source stays silent for 500 ms: when the test's own feeder was
        // not run for nearly that long (a busy machine; the sound server
        // adds its own delay), the library may do so, and the message says
        // which happened; otherwise the tone must be there.
        const bool micEnded = said.find("microphone delivered nothing") != std::string::npos;
        if (feederGapMs >= 300) {
            QVERIFY2(micEnded || (std::abs(mic.first - 1000) <= 20 && mic.second > 0.02),
                     qPrintable(QString("the test's feeder left the microphone silent for %1 ms: the library "
                                        "neither gave it up nor kept its tone (%2 Hz, share %3)")
                                    .arg(feederGapMs).arg(mic.first).arg(mic.second)));
        } else {
            QVERIFY2(!micEnded, qPrintable(QString("the library gave the microphone up though it was fed "
                                                   "(longest gap %1 ms): %2")
                                               .arg(feederGapMs).arg(QString::fromStdString(said))));
            QVERIFY2(std::abs(mic.first - 1000) <= 20 && mic.second > 0.02,
                     qPrintable(QString("microphone tone lost after capture: %1 Hz, share %2 (fed with gaps up "
                                        "to %3 ms)")
                                    .arg(mic.first).arg(mic.second).arg(feederGapMs)));
        }
        // module-sine plays far below the microphone's level (a share of a
        // few per cent when all of it arrives); a mix without it holds less
        // than 0.0001 at 440 Hz.
        QVERIFY2(std::abs(card.first - 440) <= 8.8 && card.second > 0.004,
                 qPrintable(QString("sound card tone: %1 Hz, share %2").arg(card.first).arg(card.second)));
    }

    // A default configuration (size 0: the monitor's) on a 2560x1440
    // monitor is encoded at 1920x1080.
    void largeMonitorCappedAt1080p()
    {
        XvfbServer large("2560x1440x24");
        QVERIFY2(large.isRunning(), "Xvfb did not start");
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", large.display().toLatin1());
        MediaConfig c;  // width and height 0; no sound server here
        c.enableMic = false;
        c.enableSoundCard = false;
        const int rc = DesktopShareNet::Init(c);
        const LiveMediaConfig live = loopbackServer();
        const bool served = rc == 0 && DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live);
        QByteArray probe;
        if (served)
            runProgram("ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-show_entries",
                                   "stream=width,height", "-of", "csv=p=0",
                                   serverUrl(live)},
                       &probe, 60000);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
        DesktopShareNet::Destroy();
        qputenv("DISPLAY", display);
        QCOMPARE(rc, 0);
        QVERIFY(served);
        QCOMPARE(probe.trimmed(), QByteArray("1920,1080"));
    }

    // The monitor changes under a running share (xrandr --setmonitor): the
    // video thread's size check reopens the capture at the new size.
    void monitorChangeRestartsCapture()
    {
        XvfbServer screen("1920x1080x24");
        QVERIFY2(screen.isRunning(), "Xvfb did not start");
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", screen.display().toLatin1());
        pid_t reader = -1;
        const std::shared_ptr<void> restore(nullptr, [&](void*) {
            if (reader > 0) {
                ::kill(reader, SIGKILL);
                waitProgram(reader, 10000);
            }
            DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_SERVER);
            DesktopShareNet::Destroy();
            qputenv("DISPLAY", display);
        });
        MediaConfig c = silentConfig();
        c.width = 1280;
        c.height = 720;
        QCOMPARE(DesktopShareNet::Init(c), 0);
        const LiveMediaConfig live = loopbackServer();
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_SERVER, live));
        // A viewer keeps the video thread capturing.
        reader = startProgram({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i",
                               serverUrl(live),
                               "-f", "null", "-"});
        QVERIFY(reader > 0);
        std::vector<unsigned char> image(size_t(1920) * 1080 * 4);
        unsigned int w = 0, h = 0;
        QTRY_VERIFY_WITH_TIMEOUT(DesktopShareNet::GetScreenImage(image.data(), image.size(), w, h), 10000);
        QCOMPARE(w, 1920u);
        QTRY_VERIFY_WITH_TIMEOUT(
            DesktopShareNet::GetStatusInfo().find("RTSP Server (connections): 1 ") != std::string::npos, 30000);
        QVERIFY(screen.xrandr({"--setmonitor", "small", "1280/338x720/190+0+0", "screen"}));
        // Within the frames of one size check (151; at 25 fps 6 s, on a busy
        // machine capturing fewer a while longer: 120 s guards a hang only);
        // the picture keeps changing so that every period brings a frame.
        uint32_t colour = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            screen.fill(0, 0, 1920, 1080, colour ^= 0x808080);
            screen.sync();
            return DesktopShareNet::GetScreenImage(image.data(), image.size(), w, h) && w == 1280;
        }()), 120000);
        QCOMPARE(h, 720u);
    }

    // The main program's way: FFmpeg push into a listening ffmpeg; a second
    // Init replaces the first.
    void ffmpegPushIntoListener()
    {
        QVERIFY(x_);
        x_->fill(0, 0, 640, 512, 0xFFFFFF);
        x_->fill(640, 0, 640, 512, 0x000000);
        x_->sync();
        QCOMPARE(DesktopShareNet::Init(pushConfig(1280, 1024)), 0);  // initialised before: torn down first
        const Receiver r;
        const QString out = dir_.filePath("pushed.yuv");
        pid_t receiver = -1;
        QVERIFY(r.start({"-frames:v", "5", "-f", "rawvideo", "-pix_fmt", "gray", out}, receiver));
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, r.live));
        QCOMPARE(waitProgram(receiver, 60000), 0);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);

        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray frames = f.readAll();
        QCOMPARE(frames.size(), 1280 * 1024 * 5);
        const auto at = [&](int px, int row) { return int(uint8_t(frames[row * 1280 + px])); };
        QVERIFY2(at(320, 256) > 200, qPrintable(QString::number(at(320, 256))));
        QVERIFY2(at(960, 256) < 40, qPrintable(QString::number(at(960, 256))));
        DesktopShareNet::Destroy();
        QVERIFY(!DesktopShareNet::IsInitialized());
        DesktopShareNet::Destroy();  // twice is harmless
    }

    // Encoders started directly: StartLive(2) uses the library's RTSP pusher,
    // whatever ffmpegPush says, and its frames reach the receiver.
    void rtspPusherAfterStartEncoder()
    {
        QVERIFY(x_);
        QCOMPARE(DesktopShareNet::StartCapture(0), 0);
        MediaConfig c = silentConfig();
        c.ffmpegPush = true;
        QCOMPARE(DesktopShareNet::StartEncoder(c), 0);
        QCOMPARE(DesktopShareNet::StartEncoder(c), -1);  // running already
        const Receiver r;
        const QString out = dir_.filePath("rtsppusher.yuv");
        pid_t receiver = -1;
        QVERIFY(r.start({"-frames:v", "5", "-f", "rawvideo", "-pix_fmt", "gray", out}, receiver));
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, r.live));
        QVERIFY(DesktopShareNet::IsConnected(DesktopShareNet::LIVE_RTSP_PUSHER));
        QVERIFY(DesktopShareNet::GetStatusInfo().find("RTSP Pusher: connected \n\n") != std::string::npos);
        QCOMPARE(waitProgram(receiver, 60000), 0);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), qint64(kEncW) * kEncH * 5);
        DesktopShareNet::Destroy();
    }

    // The receiver dies mid-push: one reconnect loop retries until a receiver
    // listens again, then frames flow.
    void reconnectAfterReceiverDies()
    {
        QVERIFY(x_);
        QCOMPARE(DesktopShareNet::Init(pushConfig(640, 512)), 0);
        const Receiver r;
        pid_t first = -1;
        QVERIFY(r.start({"-f", "null", "-"}, first));
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, r.live));

        std::string said;
        pid_t second = -1;
        {
            StderrCapture out(1);
            ::kill(first, SIGKILL);
            waitProgram(first, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(out.text().find("reconnect:0\n") != std::string::npos, 30000);
            const QString file = dir_.filePath("reconnected.yuv");
            r.start({"-frames:v", "3", "-f", "rawvideo", "-pix_fmt", "gray", file}, second);
            QTRY_VERIFY_WITH_TIMEOUT(out.text().find("reconnect:1\n") != std::string::npos, 30000);
            said = out.text();
        }
        QVERIFY(second > 0);
        QCOMPARE(waitProgram(second, 60000), 0);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);
        // One loop: a single success however many sends failed.
        QCOMPARE(QString::fromStdString(said).count("reconnect:1\n"), 1);
        QFile f(dir_.filePath("reconnected.yuv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), qint64(640) * 512 * 3);
        DesktopShareNet::Destroy();
    }

    // A receiver frozen by SIGSTOP answers nothing, not even the closing
    // TEARDOWN: the user's stop and Destroy still return.
    void stopWhileReceiverFrozen()
    {
        QVERIFY(x_);
        QCOMPARE(DesktopShareNet::Init(pushConfig(640, 512)), 0);
        const Receiver r;
        pid_t receiver = -1;
        QVERIFY(r.start({"-f", "null", "-"}, receiver));
        QVERIFY(DesktopShareNet::StartLive(DesktopShareNet::LIVE_RTSP_PUSHER, r.live));
        ::kill(receiver, SIGSTOP);
        DesktopShareNet::StopLive(DesktopShareNet::LIVE_RTSP_PUSHER);
        DesktopShareNet::Destroy();
        QVERIFY(!DesktopShareNet::IsInitialized());
        ::kill(receiver, SIGKILL);
        waitProgram(receiver, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDesktopShareNet)
#include "tst_desktopsharenet.moc"
