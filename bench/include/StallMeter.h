#pragma once

// The longest stall of the GUI thread while it runs: the largest gap between
// two ticks of a 1 ms timer, in ms. On a loaded machine a gap is also the
// time the thread sat runnable while other processes had every core, which
// no code of ours can shorten: the kernel's scheduler statistics of the
// thread (/proc/thread-self/schedstat: time on a CPU, time waiting for one)
// split every gap, and ownMs() is the longest gap less that wait, the part
// the program controls.
//
// With BENCH_STALL_STACKS=<ms> set, a watcher thread samples the GUI
// thread's stack (SIGPROF to it, backtrace() in the handler) whenever a gap
// grows past that many ms; printStacks() writes them to stderr, so a stall
// shows what the thread did in it.
#include <QElapsedTimer>
#include <QTimer>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace StallStacks {

constexpr int kSlots = 48;
constexpr int kDepth = 40;

struct Sample
{
    void *frames[kDepth];
    int depth = 0;
    qint64 ageNs = 0; // how long the gap had lasted when the sample was taken
};

inline Sample g_samples[kSlots];
inline std::atomic<int> g_used{0};
inline std::atomic<qint64> g_pendingAge{0};

inline void onSignal(int)
{
    const int slot = g_used.load();
    if (slot >= kSlots)
        return;
    Sample &s = g_samples[slot];
    s.depth = backtrace(s.frames, kDepth);
    s.ageNs = g_pendingAge.load();
    g_used.store(slot + 1);
}

} // namespace StallStacks

class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (const char *ms = std::getenv("BENCH_STALL_STACKS"))
            m_stackAfterNs = qint64(std::atof(ms) * 1e6);
    }
    ~StallMeter()
    {
        stop();
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    void start()
    {
        m_longest = m_longestWait = m_own = 0;
        m_last = nowNs();
        readSched(&m_lastRun, &m_lastWait);
        m_lastTick.store(m_last);
        m_timer.start();
        if (m_stackAfterNs > 0 && !m_watcher.joinable())
            startWatcher();
    }
    void stop()
    {
        m_timer.stop();
        if (m_watcher.joinable()) {
            m_stopWatcher.store(true);
            m_watcher.join();
        }
    }
    double longestMs() const { return m_longest / 1e6; }
    // The time the thread waited for a CPU within the longest gap.
    double longestWaitMs() const { return m_longestWait / 1e6; }
    // The longest gap less the thread's wait for a CPU in it.
    double ownMs() const { return m_own / 1e6; }
    bool splits() const { return m_schedstat >= 0; }

    // The stacks sampled in stalls since the last call, then forgets them.
    static void printStacks(const char *label)
    {
        const int n = std::min(StallStacks::g_used.load(), StallStacks::kSlots);
        for (int i = 0; i < n; ++i) {
            const StallStacks::Sample &s = StallStacks::g_samples[i];
            std::fprintf(stderr, "--- %s: GUI thread %.1f ms into a stall\n", label, s.ageNs / 1e6);
            std::fflush(stderr);
            backtrace_symbols_fd(s.frames, s.depth, STDERR_FILENO);
        }
        StallStacks::g_used.store(0);
    }

private:
    static qint64 nowNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }

    bool readSched(qint64 *run, qint64 *wait) const
    {
        char buf[96];
        if (m_schedstat < 0)
            return false;
        const ssize_t n = ::pread(m_schedstat, buf, sizeof buf - 1, 0);
        if (n <= 0)
            return false;
        buf[n] = 0;
        long long r = 0, w = 0;
        if (std::sscanf(buf, "%lld %lld", &r, &w) != 2)
            return false;
        *run = r;
        *wait = w;
        return true;
    }

    void tick()
    {
        const qint64 now = nowNs();
        qint64 run = m_lastRun, wait = m_lastWait;
        readSched(&run, &wait);
        const qint64 gap = now - m_last;
        const qint64 waited = std::min(gap, wait - m_lastWait);
        if (gap > m_longest) {
            m_longest = gap;
            m_longestWait = waited;
        }
        m_own = std::max(m_own, gap - waited);
        m_last = now;
        m_lastRun = run;
        m_lastWait = wait;
        m_lastTick.store(now);
    }

    void startWatcher()
    {
        static bool installed = false;
        if (!installed) {
            void *warm[4];
            backtrace(warm, 4); // loads the unwinder before any signal needs it
            struct sigaction sa{};
            sa.sa_handler = StallStacks::onSignal;
            sa.sa_flags = SA_RESTART;
            sigaction(SIGPROF, &sa, nullptr);
            installed = true;
        }
        m_stopWatcher.store(false);
        const pthread_t gui = pthread_self();
        m_watcher = std::thread([this, gui] {
            qint64 sampledTick = -1;
            qint64 nextAge = m_stackAfterNs;
            while (!m_stopWatcher.load()) {
                const timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
                const qint64 tick = m_lastTick.load();
                const qint64 age = nowNs() - tick;
                if (tick != sampledTick) {
                    sampledTick = tick;
                    nextAge = m_stackAfterNs;
                }
                if (age >= nextAge) {
                    StallStacks::g_pendingAge.store(age);
                    pthread_kill(gui, SIGPROF);
                    nextAge = age + 4000000; // a few samples through a long stall
                }
            }
        });
    }

    QTimer m_timer;
    int m_schedstat = -1;
    qint64 m_last = 0;
    qint64 m_lastRun = 0;
    qint64 m_lastWait = 0;
    qint64 m_longest = 0;
    qint64 m_longestWait = 0;
    qint64 m_own = 0;
    qint64 m_stackAfterNs = 0;
    std::atomic<qint64> m_lastTick{0};
    std::atomic<bool> m_stopWatcher{false};
    std::thread m_watcher;
};
