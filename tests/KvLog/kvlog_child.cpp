// A program that installs the log library and then does one thing the tests
// need to watch from outside: log from many threads, exit, log a fatal
// message, or crash in one of several ways on the main thread, a std::thread
// or a QThread, beside parked threads.
#include "QLogControl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Written by the dump callback: the dump's path, so the test can match it.
void writeMarker(const QString &dumpPath, void *context)
{
    const char *marker = static_cast<const char *>(context);
    QFile file(QString::fromLocal8Bit(marker));
    if (file.open(QIODevice::WriteOnly))
        file.write(dumpPath.toUtf8());
}

QByteArray g_marker;

// Denies system calls to this thread and the threads it starts, as a locked-
// down system would: "ptrace" (tracing and reading another process's memory),
// "clone" (the crash handler's helper process; threads start with clone3) or
// "threads" (clone3: no thread can start).
bool denySystemCalls(const QByteArray &what)
{
    std::vector<int> calls;
    if (what == "ptrace")
        calls = {__NR_ptrace, __NR_process_vm_readv};
    else if (what == "clone")
        calls = {__NR_clone};
    else if (what == "threads")
        calls = {__NR_clone3};
    else
        return false;
    std::vector<sock_filter> filter;
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (int nr : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool install(const QString &logDir)
{
    g_marker = qgetenv("KVLOG_MARKER");
    QLog::QLogControl::instance()->setShowLog(qgetenv("KVLOG_SHOW") == "1");
    // After instance(), whose network and bus threads Qt cannot do without,
    // before the crash handler's own thread.
    if (qEnvironmentVariableIsSet("KVLOG_DENY") && !denySystemCalls(qgetenv("KVLOG_DENY")))
        return false;
    QLog::QLogControl::instance()->installLog(logDir, g_marker.isEmpty() ? nullptr : writeMarker,
                                              g_marker.isEmpty() ? nullptr : g_marker.data());
    return true;
}

struct Base
{
    Base() { callHook(); }
    virtual ~Base() = default;
    void callHook() { hook(); }
    virtual void hook() = 0;
};

struct Derived : Base
{
    void hook() override {}
};

volatile int g_depthLimit = 1 << 30; // never reached: the stack runs out first

__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth >= g_depthLimit)
        return pad[0];
    return overflowStack(depth + 1) + pad[0];
}

__attribute__((noinline)) int divide(int a, int b)
{
    return a / b;
}

__attribute__((noinline)) void writeThroughNull()
{
    volatile int *volatile nothing = nullptr;
    *nothing = 42;
}

__attribute__((noinline)) void callAbort()
{
    std::abort();
}

std::vector<long> threadIds()
{
    std::vector<long> ids;
    for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.push_back(name.toLong());
    return ids;
}

// What the test compares the dump with: the crashing thread and every thread
// of the process, just before the crash.
constexpr int kMaxParked = 256;
std::atomic<long> g_parked[kMaxParked];
std::atomic<int> g_parkedCount{0};

void reportThreads()
{
    std::printf("crashing %ld\nthreads", long(syscall(SYS_gettid)));
    for (long id : threadIds())
        std::printf(" %ld", id);
    std::printf("\nparked");
    for (int i = 0; i < g_parkedCount.load(); ++i)
        std::printf(" %ld", g_parked[i].load());
    std::printf("\n");
    std::fflush(stdout);
}

int crashNow(const QByteArray &kind)
{
    reportThreads();
    if (kind == "null") {
        writeThroughNull();
    } else if (kind == "abort") {
        callAbort();
    } else if (kind == "pure-virtual") {
        Derived d;
    } else if (kind == "overflow") {
        return overflowStack(0);
    } else if (kind == "fpe") {
        volatile int zero = 0;
        return divide(1, zero);
    }
    return 2;
}

// Threads that only wait for the end of the process, in a function of their
// own that a debugger names in their frames.
__attribute__((noinline)) void parkedWorker(int slot)
{
    g_parked[slot].store(long(syscall(SYS_gettid)));
    g_parkedCount.fetch_add(1);
    for (;;)
        pause();
}

// Starts parked threads until the process has `total` threads (at least two,
// none where threads cannot start).
void startParkedWorkers(int total)
{
    if (qgetenv("KVLOG_DENY") == "threads")
        return;
    int wanted = 0;
    do {
        std::thread(parkedWorker, wanted).detach();
        ++wanted;
        while (g_parkedCount.load() < wanted)
            std::this_thread::yield();
    } while (wanted < kMaxParked && (wanted < 2 || int(threadIds().size()) < total));
}

class CrashingThread : public QThread
{
public:
    explicit CrashingThread(const QByteArray &kind)
        : m_kind(kind)
    {
    }

protected:
    void run() override { crashNow(m_kind); }

private:
    QByteArray m_kind;
};

// Crashes in the way and on the thread asked for: "main", "std-thread" or "qthread".
int runCrash(const QByteArray &kind, const QByteArray &place)
{
    qDebug("about to crash: %s on %s", kind.constData(), place.constData());
    startParkedWorkers(qEnvironmentVariableIntValue("KVLOG_THREADS"));
    if (place == "std-thread") {
        std::thread worker(crashNow, kind);
        worker.join();
    } else if (place == "qthread") {
        CrashingThread worker(kind);
        worker.start();
        worker.wait();
    } else {
        return crashNow(kind);
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    const QString logDir = QString::fromLocal8Bit(qgetenv("KVLOG_DIR"));

    if (mode == "nolog") {
        QLog::QLogControl::instance();
        return 0;
    }
    if (!install(logDir))
        return 4;

    if (mode == "lines" && argc >= 4) {
        const int threads = std::atoi(argv[2]);
        const int count = std::atoi(argv[3]);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, count] {
                for (int i = 0; i < count; ++i)
                    qDebug("thread %d line %d", t, i);
            });
        }
        for (std::thread &w : workers)
            w.join();
        return 0;
    }
    if (mode == "messages") {
        qDebug("debug text");
        qInfo("info text");
        qWarning("warning text");
        qCritical("critical text");
        qWarning("libpng warning: iCCP: known incorrect sRGB profile");
        qDebug("libpng warning: iCCP: known incorrect sRGB profile");
        qWarning("QPainter::setRenderHint: Painter must be active");
        return 0;
    }
    if (mode == "exit") {
        qDebug("last line before exit");
        std::exit(3);
    }
    if (mode == "fatal") {
        qFatal("fatal line %d", 42);
    }
    if (mode == "crash" && argc >= 3) {
        // Leaves nowhere to write the dump.
        if (qEnvironmentVariableIsSet("KVLOG_REMOVE_CRASHES"))
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/logs/crashes"))
                .removeRecursively();
        return runCrash(argv[2], argc >= 4 ? QByteArray(argv[3]) : QByteArrayLiteral("main"));
    }
    return 2;
}
