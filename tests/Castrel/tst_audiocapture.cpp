#include <QtTest>

#include <memory>

#include "AudioCapture.h"
#include "AudioDeviceWindowsCore.h"
#include "CTimeTaskManager.h"
#include "MicBlockQueue.h"
#include "PulseServer.h"
#include "RtcSoundCardCapture.h"
#include "StderrCapture.h"
#include "SkipUnlessCi.h"

using castreltest::PipeFeeder;
using castreltest::PulseServer;

// Captures from a private pulseaudio: null sinks stand for sound cards,
// pipe sources fed with a tone for microphones.
class AudioCaptureTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { server.reset(); }
    void soundCardBlocks_data();
    void soundCardBlocks();
    void suspendedSinkGivesNothing();
    void toneClipKeepsItsLength();
    void defaultSinkChangeIsReported();
    void microphoneBlocks_data();
    void microphoneBlocks();
    void microphoneSilentWriterEndsCapture();
    void captureVolumeAndMute();
    void mixesMicrophoneAndSoundCard();
    void soundCardAloneWithoutMicrophone();
    void initStopLoops();

private:
    std::unique_ptr<PulseServer> server;
};

void AudioCaptureTest::initTestCase()
{
    CTimeTaskManager::Instance().Start();
    server.reset(new PulseServer());
    const bool started = server->start({
        "load-module module-null-sink sink_name=card48 rate=48000 channels=2",
        "load-module module-null-sink sink_name=card44 rate=44100 channels=2",
        "load-module module-null-sink sink_name=card6 rate=48000 channels=6",
        "load-module module-null-sink sink_name=card8 rate=48000 channels=8",
        "load-module module-pipe-source source_name=mic48 file=%DIR%/mic48 rate=48000 channels=2 format=s16le",
        "load-module module-pipe-source source_name=mic44 file=%DIR%/mic44 rate=44100 channels=1 format=s16le",
        "load-module module-pipe-source source_name=mic22 file=%DIR%/mic22 rate=22050 channels=1 format=s16le",
        "set-default-sink card48",
    });
    if (!started) {
        SKIP_UNLESS_CI("the private pulseaudio did not start");
    }
}

void AudioCaptureTest::soundCardBlocks_data()
{
    QTest::addColumn<int>("sink");  // index among the sinks
    QTest::addColumn<int>("mixRate");
    QTest::addColumn<int>("mixChannels");
    QTest::newRow("48k stereo") << 0 << 48000 << 2;
    QTest::newRow("44.1k stereo") << 1 << 44100 << 2;
    QTest::newRow("6 channels") << 2 << 48000 << 6;
    QTest::newRow("8 channels") << 3 << 48000 << 8;
}

// The monitor of a null sink delivers (silent) sound all the time: every
// block is stereo at 48 kHz within the 3,840-byte record.
void AudioCaptureTest::soundCardBlocks()
{
    QFETCH(int, sink);
    QFETCH(int, mixRate);
    QFETCH(int, mixChannels);
    webrtc::RtcSoundCardCapture capture(sink, 48000, 2);
    QVERIFY(capture.Start(5000));
    QCOMPARE(capture.MixSamplerate(), mixRate);
    QCOMPARE(capture.MixChannels(), mixChannels);
    QTRY_VERIFY_WITH_TIMEOUT(capture.QueuedBlocks() >= 10, 10000);
    std::vector<uint8_t> block(webrtc::RtcSoundCardCapture::kBlockBytes);
    int64_t total = 0;
    for (int i = 0; i < 10; ++i) {
        int32_t frames = -1, channels = -1;
        QCOMPARE(capture.Read(block.data(), frames, channels), 0);
        QCOMPARE(channels, 2);
        if (mixRate == 48000)
            QCOMPARE(frames, 480);
        else
            QVERIFY2(frames >= 400 && frames <= 481, qPrintable(QString::number(frames)));
        total += frames;
    }
    QVERIFY(total > 4700);
    capture.Stop();
    int32_t frames = -1, channels = -1;
    QCOMPARE(capture.Read(block.data(), frames, channels), -1);
    QCOMPARE(frames, 0);
}

void AudioCaptureTest::suspendedSinkGivesNothing()
{
    QCOMPARE(server->pactl({"suspend-sink", "card48", "1"}), 0);
    webrtc::RtcSoundCardCapture capture(0, 48000, 2);
    QVERIFY(capture.Start(5000));
    std::vector<uint8_t> block(webrtc::RtcSoundCardCapture::kBlockBytes);
    // Every tick of the mixer finds nothing to read.
    int32_t frames = -1, channels = -1;
    for (int tick = 0; tick < 30; ++tick) {
        QTest::qWait(10);
        QCOMPARE(capture.Read(block.data(), frames, channels), -1);
        QCOMPARE(frames, 0);
    }
    capture.Stop();
    QCOMPARE(server->pactl({"suspend-sink", "card48", "0"}), 0);
}

namespace {
// Reads blocks as the mixing tick would until `done` holds; appends them.
// `longestGapMs` gets the longest time between two reads: a reader not run
// for longer than the capture's queue holds (19 blocks) loses blocks.
template <typename Done>
bool collectBlocks(webrtc::RtcSoundCardCapture& capture, std::vector<int16_t>& pcm, Done done, int timeoutMs,
                   qint64* longestGapMs = nullptr)
{
    std::vector<uint8_t> block(webrtc::RtcSoundCardCapture::kBlockBytes);
    QElapsedTimer timer, sinceRead;
    timer.start();
    sinceRead.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (longestGapMs)
            *longestGapMs = std::max(*longestGapMs, sinceRead.restart());
        int32_t frames, channels;
        while (capture.Read(block.data(), frames, channels) == 0) {
            const int16_t* s = reinterpret_cast<const int16_t*>(block.data());
            pcm.insert(pcm.end(), s, s + frames * channels);
        }
        QTest::qWait(5);
    }
    return true;
}
}  // namespace

// A 44.1 kHz sink: 441-frame blocks carried over between packets of any
// size. A 0.5 s clip comes back as 0.5 s of 48 kHz frames, within a block.
void AudioCaptureTest::toneClipKeepsItsLength()
{
    webrtc::RtcSoundCardCapture capture(1, 48000, 2);
    QVERIFY(capture.Start(5000));
    QCOMPARE(capture.MixSamplerate(), 44100);
    std::vector<int16_t> pcm;
    QVERIFY(collectBlocks(capture, pcm, [&] { return pcm.size() >= 4800 * 2; }, 60000));
    // Played again when this test's reader was not run for long enough to
    // lose blocks (a busy machine): the length is judged on a clip read in
    // time.
    // The clip follows 0.3 s of silence in the same stream: a sink rewinds
    // when a stream starts, which a monitor has already passed on, so the
    // start of a stream is not played whole.
    std::vector<int16_t> clip(size_t(44100 * 3 / 10) * 2, 0);
    const std::vector<int16_t> tone = castreltest::sineTone(22050, 2, 44100, 1000, 12000);
    clip.insert(clip.end(), tone.begin(), tone.end());
    qint64 gapMs = 0;
    size_t first = 0, last = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        pcm.clear();
        gapMs = 0;
        QProcess play;
        play.start("pacat", {"--playback", "--device=card44", "--format=s16le", "--rate=44100", "--channels=2", "--raw"});
        QVERIFY(play.waitForStarted());
        play.write(reinterpret_cast<const char*>(clip.data()), static_cast<qint64>(clip.size() * 2));
        play.closeWriteChannel();
        // Half a second of silence after the clip has passed.
        QVERIFY(collectBlocks(capture, pcm, [&] {
            size_t last = 0;
            bool any = false;
            for (size_t i = 0; i < pcm.size(); i += 2)
                if (std::abs(pcm[i]) > 2000) {
                    last = i;
                    any = true;
                }
            return any && pcm.size() - last > 48000;
        }, 60000, &gapMs));
        QVERIFY(play.state() == QProcess::NotRunning || play.waitForFinished(30000));
        QCOMPARE(play.exitCode(), 0);
        if (gapMs < 150)
            break;
    }
    capture.Stop();
    QVERIFY2(gapMs < 150, qPrintable(QString("the test's reader was not run for %1 ms in each of 5 plays").arg(gapMs)));
    first = pcm.size();
    last = 0;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        if (std::abs(pcm[i]) > 2000) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    const qint64 length = static_cast<qint64>(last - first + 1);
    QVERIFY2(std::abs(length - 24000) <= 480, qPrintable(QString("%1 frames of the 24000 sent (reads at most %2 ms apart)")
                                                            .arg(length).arg(gapMs)));
    // Whole: a piece cut out of it or silence put into it breaks the tone.
    const double share = castreltest::toneShare(pcm.data() + first * 2, static_cast<size_t>(length), 2, 0, 48000, 1000);
    QVERIFY2(share > 0.9, qPrintable(QString("tone share %1 over %2 frames").arg(share).arg(length)));
}

// A new default output prints the notice; the capture stays on its sink.
void AudioCaptureTest::defaultSinkChangeIsReported()
{
    webrtc::RtcSoundCardCapture capture(-1, 48000, 2);
    QVERIFY(capture.Start(5000));
    QCOMPARE(capture.DeviceId(), std::string("card48"));
    {
        castreltest::StderrCapture err;
        QCOMPARE(server->pactl({"set-default-sink", "card44"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(err.text().find("WASAPI: Default output device changed") != std::string::npos, 10000);
    }
    QCOMPARE(capture.DeviceId(), std::string("card48"));
    QCOMPARE(capture.MixSamplerate(), 48000);
    std::vector<int16_t> pcm;
    QVERIFY(collectBlocks(capture, pcm, [&] { return pcm.size() >= 9600; }, 10000));
    capture.Stop();
    QCOMPARE(server->pactl({"set-default-sink", "card48"}), 0);
}

void AudioCaptureTest::microphoneBlocks_data()
{
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<int>("sourceIndex");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("feedRate");
    QTest::addColumn<int>("feedChannels");
    QTest::newRow("48k stereo") << "mic48" << 0 << 48000 << 2 << 48000 << 2;
    QTest::newRow("44.1k mono") << "mic44" << 1 << 44100 << 1 << 44100 << 1;
    // No candidate matches: 48 kHz stereo is recorded, the server converts.
    QTest::newRow("22.05k, no candidate") << "mic22" << 2 << 48000 << 2 << 22050 << 1;
}

// The chosen format is the source's own; blocks come out as 48 kHz stereo,
// the consumer away for 200 ms finds the latest ten.
void AudioCaptureTest::microphoneBlocks()
{
    QFETCH(QString, fifo);
    QFETCH(int, sourceIndex);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, feedRate);
    QFETCH(int, feedChannels);
    PipeFeeder feeder(server->dir() + "/" + fifo, feedRate, feedChannels, 1000);
    AudioDeviceWindowsCore device;
    QCOMPARE(device.Init(), 0);
    QCOMPARE(device.CaptureDeviceCount(), int16_t(3));
    char name[128], id[128];
    QCOMPARE(device.CaptureDeviceName(static_cast<uint16_t>(sourceIndex), name, id), 0);
    QCOMPARE(QString(id), fifo);
    QCOMPARE(device.SelectCaptureDevice(5), -1);
    QCOMPARE(device.SelectCaptureDevice(static_cast<uint16_t>(sourceIndex)), 0);
    MicBlockQueue queue;
    device.AttachBuffer(&queue);
    bool available = false;
    QCOMPARE(device.IsCaptureAvailable(available), 0);
    QVERIFY(available);
    QCOMPARE(device.InitCapture(), 0);
    QCOMPARE(device.CaptureSamplerate(), rate);
    QCOMPARE(device.CaptureChannels(), channels);
    QCOMPARE(queue.RecordingSamplerate(), rate);
    QCOMPARE(device.StartCapture(), 0);
    QVERIFY(device.IsCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(queue.Blocks() == MicBlockQueue::kMaxBlocks, 10000);
    QTest::qWait(200);
    QCOMPARE(device.StopCapture(), 0);
    QVERIFY(!device.IsCapturing());
    QVERIFY(!device.CaptureError());
    QCOMPARE(queue.Blocks(), MicBlockQueue::kMaxBlocks);
    std::vector<int16_t> pcm;
    std::vector<uint8_t> block(192000);
    for (size_t i = 0; i < MicBlockQueue::kMaxBlocks; ++i) {
        const int32_t bytes = queue.PopBlock(block.data());
        if (rate == 48000)
            QCOMPARE(bytes, 1920);
        else
            QVERIFY2(bytes >= 1840 && bytes <= 1924, qPrintable(QString::number(bytes)));
        const int16_t* s = reinterpret_cast<const int16_t*>(block.data());
        pcm.insert(pcm.end(), s, s + bytes / 2);
    }
    QCOMPARE(queue.PopBlock(block.data()), 0);
    QVERIFY(castreltest::toneShare(pcm.data(), pcm.size() / 2, 2, 0, 48000, 1000) > 0.8);
}

void AudioCaptureTest::microphoneSilentWriterEndsCapture()
{
    PipeFeeder feeder(server->dir() + "/mic48", 48000, 2, 1000);
    AudioDeviceWindowsCore device;
    QCOMPARE(device.Init(), 0);
    QCOMPARE(device.SelectCaptureDevice(0), 0);
    MicBlockQueue queue;
    device.AttachBuffer(&queue);
    QCOMPARE(device.InitCapture(), 0);
    QCOMPARE(device.StartCapture(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(queue.Blocks() > 0, 10000);
    feeder.setPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(device.CaptureError(), 10000);
    QCOMPARE(device.StopCapture(), 0);
    QVERIFY(!device.IsCapturePrepared());
}

// Volume 0..255 and mute of the selected source, as the server keeps them.
void AudioCaptureTest::captureVolumeAndMute()
{
    AudioDeviceWindowsCore device;
    uint32_t level = 0;
    QCOMPARE(device.CaptureVolume(level), -1);  // nothing selected yet
    QCOMPARE(device.Init(), 0);
    QCOMPARE(device.SelectCaptureDevice(0), 0);
    QCOMPARE(device.SetCaptureVolume(256), -1);
    QCOMPARE(device.SetCaptureVolume(128), 0);
    QCOMPARE(device.CaptureVolume(level), 0);
    QCOMPARE(level, 128u);
    QByteArray out;
    QCOMPARE(server->pactl({"get-source-volume", "mic48"}, &out), 0);
    QVERIFY2(out.contains("50%"), out.constData());
    QCOMPARE(device.SetCaptureMute(true), 0);
    bool muted = false;
    QCOMPARE(device.CaptureMute(muted), 0);
    QVERIFY(muted);
    QCOMPARE(device.SetCaptureMute(false), 0);
    QCOMPARE(device.SetCaptureVolume(255), 0);
    QCOMPARE(device.CaptureVolume(level), 0);
    QCOMPARE(level, 255u);
}

// Microphone 1 kHz and a 440 Hz tone played into the default sink: both
// tones reach the mixed queue. The tone is played by the sound server itself
// (module-sine): a player process that a busy machine does not run in time
// would leave gaps of silence of its own.
void AudioCaptureTest::mixesMicrophoneAndSoundCard()
{
    PipeFeeder feeder(server->dir() + "/mic48", 48000, 2, 1000);
    QByteArray module;
    QCOMPARE(server->pactl({"load-module", "module-sine", "sink=card48", "frequency=440"}, &module), 0);
    const std::shared_ptr<void> unload(nullptr, [&](void*) { server->pactl({"unload-module", module.trimmed()}); });
    AudioCapture capture;
    QVERIFY(capture.Init(true, true));
    const int firstId = capture.TaskId();
    std::vector<int16_t> pcm;
    std::vector<uint8_t> frame(4096);
    // Read until the last second of the mix holds both tones: a sound
    // server that a busy machine runs late delivers the sink's sound in
    // bursts, so a given second may miss part of it; a mixer that loses a
    // source never gets there (hang guard: 60 s of sound).
    double mic = 0, card = 0;
    const auto bothTones = [&] {
        while (capture.Read(frame.data(), 1024) == 1024) {
            const int16_t* s = reinterpret_cast<const int16_t*>(frame.data());
            pcm.insert(pcm.end(), s, s + 2048);
        }
        if (pcm.size() < 48000 * 2 * 2)
            return false;
        const int16_t* tail = pcm.data() + pcm.size() - 48000 * 2;
        mic = castreltest::toneShare(tail, 48000, 2, 0, 48000, 1000);
        // module-sine plays at 1/128 of full scale: beside the microphone's
        // 8000 its share is about 1 %, far above what a mix without it holds.
        card = castreltest::toneShare(tail, 48000, 2, 0, 48000, 440);
        return (mic > 0.1 || feeder.longestGapMs() >= 300) && card > 0.005;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(bothTones(), qPrintable(QString("microphone share %1 (fed with gaps up to %2 ms), "
                                                              "sound card share %3, in the last of %4 s")
                                                          .arg(mic).arg(feeder.longestGapMs()).arg(card)
                                                          .arg(pcm.size() / 96000.0)),
                              60000);
    capture.Stop();
    // A new Init gets the next task id.
    QVERIFY(capture.Init(true, true));
    QCOMPARE(capture.TaskId(), firstId + 1);
    capture.Stop();
}

// A machine without a microphone: the mixer runs on the sound card alone.
void AudioCaptureTest::soundCardAloneWithoutMicrophone()
{
    PulseServer bare;
    QVERIFY(bare.start({"load-module module-null-sink sink_name=only rate=48000 channels=2"}));
    AudioCapture capture;
    QVERIFY(capture.Init(true, true));
    QTRY_VERIFY_WITH_TIMEOUT(capture.GetSamples() >= 4800, 10000);
    QCOMPARE(capture.GetSamples() % 480, 0);  // whole 10 ms sound-card blocks only
    capture.Stop();
}

// Repeated start and stop with both sources: threads joined every time.
void AudioCaptureTest::initStopLoops()
{
    PipeFeeder feeder(server->dir() + "/mic48", 48000, 2, 1000);
    AudioCapture capture;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(capture.Init(true, true));
        QTRY_VERIFY_WITH_TIMEOUT(capture.GetSamples() > 0, 10000);
        capture.Stop();
        capture.Stop();
    }
}

QTEST_GUILESS_MAIN(AudioCaptureTest)
#include "tst_audiocapture.moc"
