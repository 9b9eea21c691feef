// A deliberately faulty test: it leaks one object of its own from a test slot
// and races on a plain int between a test slot and a std::thread. It is not
// part of the product. CTest runs it through check-canary, which passes only
// when the sanitizer of the build reports the fault; if the suppressions are
// ever widened so that they hide faults in our own code, this test fails.
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

struct CanaryLeakedObject {
    char payload[100];
};

CanaryLeakedObject *canaryMakeLeak()
{
    auto *object = new CanaryLeakedObject;
    object->payload[0] = 1;
    return object;
}

int canaryRacyCounter = 0;
// Relaxed order gives no happens-before edge, so the slot's write below is
// always seen after the thread's write and never ordered with it.
std::atomic<bool> canaryThreadWrote{false};

void canaryWriteFromThread()
{
    canaryRacyCounter = 1;
    canaryThreadWrote.store(true, std::memory_order_relaxed);
}

} // namespace

class tst_SanitizerCanary : public QObject
{
    Q_OBJECT

private slots:
    void leakFromSlot()
    {
        volatile CanaryLeakedObject *lost = canaryMakeLeak();
        lost = nullptr;
        (void)lost;
    }

    void raceWithThread()
    {
        std::thread writer(canaryWriteFromThread);
        while (!canaryThreadWrote.load(std::memory_order_relaxed))
            std::this_thread::yield();
        canaryRacyCounter = 2; // no lock, no ordering: the race the canary is for
        writer.join();
        QVERIFY(canaryRacyCounter == 1 || canaryRacyCounter == 2);
    }
};

QTEST_GUILESS_MAIN(tst_SanitizerCanary)
#include "tst_sanitizercanary.moc"
