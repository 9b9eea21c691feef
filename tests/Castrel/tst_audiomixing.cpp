/*
 * Checks the mixing arithmetic, the byte queue, the timer tasks and the life cycle of AudioCapture
 * without any sound server. The timer manager is one instance for the whole process, started
 * before the first test, and its ids run on from test to test. Queue tests therefore open a
 * capture with both sources off and write the PCM by hand, so that the amount pending is known.
 * The mixing functions are static and are tested on plain arrays.
 */
#include <QtTest>

#include <atomic>
#include <thread>

#include "AudioCapture.h"
#include "CTimeTask.h"
#include "CTimeTaskManager.h"
#include "PcmByteQueue.h"
#include "PulseServer.h"

class AudioMixingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTimeTaskManager::Instance().Start(); }
    // Must stay the first test: Qt Test runs slots in the order of declaration, and a task added
    // earlier would shift the expected ids 0, 1 and 2.
    void taskIdsCountOverCycles();
    void mixClipsAndRecovers();
    void mixBlocksOfDifferentLengths_data();
    void mixBlocksOfDifferentLengths();
    void queueRead_data();
    void queueRead();
    void queueWriteTruncates();
    void removeTaskWaitsForRunningTick();
    void initWithoutServerLeavesNoTask();
};

// The first task of the process gets id 0; ids are never reused.
void AudioMixingTest::taskIdsCountOverCycles()
{
    AudioCapture capture;
    for (int expected = 0; expected < 3; ++expected) {
        QVERIFY(capture.Init(false, false));
        QCOMPARE(capture.TaskId(), expected);
        capture.Stop();
        QVERIFY(!capture.IsInitialized());
    }
}

void AudioMixingTest::mixBlocksOfDifferentLengths_data()
{
    QTest::addColumn<int>("cardSamples");
    QTest::addColumn<int>("micSamples");
    QTest::newRow("short microphone block") << 960 << 954;
    QTest::newRow("short sound-card block") << 954 << 960;
    QTest::newRow("equal") << 960 << 960;
}

// Only the shared samples are mixed; the longer block's rest goes on alone,
// never mixed with bytes of an earlier block.
void AudioMixingTest::mixBlocksOfDifferentLengths()
{
    QFETCH(int, cardSamples);
    QFETCH(int, micSamples);
    std::vector<int16_t> card(1000, 100), mic(1000, 10), out(1000, 0);
    // With 960 and 954 samples, the first 954 come out as 100 + 10 = 110 and the last six as 100;
    // a stale sample mixed in would give 5100.
    std::fill(card.begin() + cardSamples, card.end(), 5000);  // stale bytes past the block
    std::fill(mic.begin() + micSamples, mic.end(), 5000);
    const int n = AudioCapture::MixBlocks(card.data(), cardSamples, mic.data(), micSamples, out.data());
    QCOMPARE(n, std::max(cardSamples, micSamples));
    const int common = std::min(cardSamples, micSamples);
    for (int i = 0; i < common; ++i)
        QCOMPARE(out[static_cast<size_t>(i)], int16_t(110));
    // For equal lengths the loop below does not run, so this value is not used.
    const int16_t alone = cardSamples > micSamples ? 100 : 10;
    for (int i = common; i < n; ++i)
        QCOMPARE(out[static_cast<size_t>(i)], alone);
}

void AudioMixingTest::mixClipsAndRecovers()
{
    const int16_t card[] = {30000, 30000, 1000, 1000, 1000, -30000, -30000, 0};
    const int16_t mic[] = {10000, 0, 1000, 1000, 1000, -10000, 0, 0};
    int16_t out[8];
    AudioCapture::Mix(card, mic, out, 8);
    // 30000 + 10000 = 40000 is past the 16-bit range and is held at its upper end.
    QCOMPARE(out[0], int16_t(32767));
    // g = 32767/40000 then 1/32 back toward 1.0: the next samples are damped.
    double g = 32767.0 / 40000;
    // The gain moves 1/32 of its distance to 1.0 per sample: 0.8192 becomes 0.8248, so 30000 comes
    // out as 24744, and in the next step 2000 as 1660.
    g += (1 - g) * 0.03125;
    QCOMPARE(out[1], int16_t(static_cast<int>(30000 * g)));
    g += (1 - g) * 0.03125;
    QCOMPARE(out[2], int16_t(static_cast<int>(2000 * g)));
    QVERIFY(out[2] < 2000);
    QVERIFY(out[3] >= out[2] && out[4] >= out[3] && out[4] < 2000);
    // The gain has only recovered to about 0.846 here, so -40000 still comes to about -33829 and
    // is clipped.
    QCOMPARE(out[5], int16_t(-32768));
    QCOMPARE(out[7], int16_t(0));
    // Quiet sums pass unchanged: g never goes above 1.0.
    const int16_t a[] = {100, -200, 300};
    const int16_t b[] = {1, 2, 3};
    // The call before ended with its gain below 1.0, so unchanged sums also show that the gain is
    // not carried from one call to the next.
    AudioCapture::Mix(a, b, out, 3);
    QCOMPARE(out[0], int16_t(101));
    QCOMPARE(out[1], int16_t(-198));
    QCOMPARE(out[2], int16_t(303));
}

void AudioMixingTest::queueRead_data()
{
    QTest::addColumn<int>("pendingFrames");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("leftFrames");
    // Too little for a full read gives 0 and stays queued, while an empty queue gives -1, so a
    // caller can tell the two apart.
    QTest::newRow("1,023 pending") << 1023 << 0 << 1023;
    QTest::newRow("none pending") << 0 << -1 << 0;
    QTest::newRow("1,500 pending") << 1500 << 1024 << 476;
    QTest::newRow("exactly 1,024") << 1024 << 1024 << 0;
}

// AudioCapture::Read over a queue filled through the mixing tick's path.
void AudioMixingTest::queueRead()
{
    QFETCH(int, pendingFrames);
    QFETCH(int, result);
    QFETCH(int, leftFrames);
    AudioCapture capture;
    QCOMPARE(capture.Read(nullptr, 1024), -1);  // no queue yet
    QVERIFY(capture.Init(false, false));  // neither source: nothing to open
    QVERIFY(capture.Init(false, false));
    std::vector<uint8_t> pcm(static_cast<size_t>(pendingFrames) * 4);
    // The four bytes of a frame share its number modulo 256 (frame 300 holds 44), so a copy
    // shifted by one frame would differ.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(i / 4);
    capture.Queue()->Write(pcm.data(), static_cast<uint32_t>(pcm.size()));
    // With both sources off the timer task must add nothing, or the counts here would drift.
    QCOMPARE(capture.GetSamples(), pendingFrames);
    std::vector<uint8_t> out(4096, 0xAA);
    QCOMPARE(capture.Read(out.data(), 1024), result);
    QCOMPARE(capture.GetSamples(), leftFrames);
    if (result > 0) {
        QVERIFY(memcmp(out.data(), pcm.data(), 4096) == 0);
        if (leftFrames > 0) {
            // Front points into the pending bytes, so the queue's mutex is held while they are
            // read.
            std::lock_guard<std::mutex> lock(capture.Queue()->Mutex());
            QCOMPARE(capture.Queue()->Front()[0], pcm[4096]);
        }
    }
    capture.Stop();
    capture.Stop();
}

void AudioMixingTest::queueWriteTruncates()
{
    PcmByteQueue q(204800);
    std::vector<uint8_t> big(204000, 1);
    QCOMPARE(q.Write(big.data(), 204000), 204000u);
    std::vector<uint8_t> block(1920, 2);
    // Only 204800 - 204000 = 800 bytes are free. The queue takes the start of the block and
    // reports the short count; older bytes are not pushed out.
    QCOMPARE(q.Write(block.data(), 1920), 800u);
    QCOMPARE(q.Size(), 204800u);
    {
        // The mutex is not recursive, so inside this block SizeLocked takes the place of Size.
        std::lock_guard<std::mutex> lock(q.Mutex());
        q.Consume(4096);
        QCOMPARE(q.SizeLocked(), 204800u - 4096);
        QCOMPARE(q.Front()[0], uint8_t(1));
        // The last of the 200704 remaining bytes comes from the truncated block, reachable from
        // Front in one contiguous run.
        QCOMPARE(q.Front()[204800 - 4096 - 1], uint8_t(2));
        q.Consume(300000);  // more than pending: nothing
        QCOMPARE(q.SizeLocked(), 204800u - 4096);
    }
    QCOMPARE(q.Write(block.data(), 1920), 1920u);
}

namespace {
// A task whose tick lasts 30 ms, long enough to be removed in the middle of one. Its members are
// atomic because ticks and test run on different threads.
class SlowTask : public CTimeTask
{
public:
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> removed{false};
    void OnTimer(int) override
    {
        running = 1;
        // The test sets this flag once RemoveTask has returned, so a tick that finds it set began
        // too late.
        if (removed)
            overlapped = true;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        running = 0;
    }
};
}  // namespace

void AudioMixingTest::removeTaskWaitsForRunningTick()
{
    SlowTask task;
    const int32_t id = CTimeTaskManager::Instance().AddTask(&task);
    // Waits for a tick in progress, so that the removal most likely falls into its sleep.
    QTRY_VERIFY_WITH_TIMEOUT(task.running == 1, 5000);
    // Has to block until the tick has returned: the task lives on this stack, and a later call
    // would reach a destroyed object.
    CTimeTaskManager::Instance().RemoveTask(id);
    task.removed = true;
    QCOMPARE(task.running.load(), 0);
    const int calls = task.calls;
    // A further id is new; the removed task is not called again.
    SlowTask other;
    const int32_t next = CTimeTaskManager::Instance().AddTask(&other);
    QVERIFY(next > id);
    // Three ticks of another task prove that the timer is still running, which makes the unchanged
    // count of the removed one meaningful.
    QTRY_VERIFY_WITH_TIMEOUT(other.calls >= 3, 5000);
    CTimeTaskManager::Instance().RemoveTask(next);
    QCOMPARE(task.calls.load(), calls);
    QVERIFY(!task.overlapped);
}

void AudioMixingTest::initWithoutServerLeavesNoTask()
{
    // PulseAudio's client library takes the server address from this variable; no socket exists at
    // this path, so connecting fails.
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    AudioCapture capture;
    QVERIFY(!capture.Init(true, true));
    QVERIFY(!capture.IsInitialized());
    // Stop must be harmless after a failed Init, and a second time as well.
    capture.Stop();
    capture.Stop();
    qunsetenv("PULSE_SERVER");
}

QTEST_GUILESS_MAIN(AudioMixingTest)
#include "tst_audiomixing.moc"
