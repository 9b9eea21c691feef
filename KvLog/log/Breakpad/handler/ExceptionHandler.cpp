#include "ExceptionHandler.h"

#include "MinidumpWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackSize = 256 * 1024;

// Everything the signal handler touches is static and set before it is armed.
struct State {
    char folder[4096];
    char dumpId[40];
    char dumpPath[4096 + 64];
    ExceptionHandler::MinidumpCallback callback;
    void *context;
    int requestPipe[2];
    int replyPipe[2];
    pthread_t callbackThread;
    bool callbackThreadRunning;
    struct sigaction previous[kSignalCount];
};
State g_state;
std::atomic<int> g_callbackTid{0};
std::atomic<int> g_crashingTid{0};
std::atomic<bool> g_armed{false};
std::atomic<int> g_callbackTimeoutMs{20000};

pid_t currentTid()
{
    return pid_t(syscall(SYS_gettid));
}

void sleepForever()
{
    for (;;) {
        struct timespec ts{1, 0};
        syscall(SYS_nanosleep, &ts, nullptr);
    }
}

// 8-4-4-4-12 lower-case hexadecimal digits of 16 random bytes (version 4).
void makeDumpId(char *out)
{
    unsigned char bytes[16] = {};
    long got = syscall(SYS_getrandom, bytes, sizeof(bytes), 0);
    if (got != long(sizeof(bytes))) {
        const int fd = int(syscall(SYS_openat, AT_FDCWD, "/dev/urandom", O_RDONLY | O_CLOEXEC));
        if (fd >= 0) {
            syscall(SYS_read, fd, bytes, sizeof(bytes));
            syscall(SYS_close, fd);
        }
        // Never an empty id, even without a random source.
        const unsigned long mix = (unsigned long)(syscall(SYS_getpid)) * 2654435761u
                                  ^ (unsigned long)(currentTid());
        for (int i = 0; i < 8; ++i)
            bytes[i] ^= (unsigned char)(mix >> (i * 8));
    }
    bytes[6] = (unsigned char)((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[pos++] = '-';
        out[pos++] = hex[bytes[i] >> 4];
        out[pos++] = hex[bytes[i] & 0xf];
    }
    out[pos] = '\0';
}

bool writeDump(int signo, siginfo_t *info, void *uc, pid_t tid)
{
    makeDumpId(g_state.dumpId);
    size_t pos = 0;
    for (const char *c = g_state.folder; *c; ++c)
        g_state.dumpPath[pos++] = *c;
    g_state.dumpPath[pos++] = '/';
    for (const char *c = g_state.dumpId; *c; ++c)
        g_state.dumpPath[pos++] = *c;
    for (const char *c = ".dmp"; *c; ++c)
        g_state.dumpPath[pos++] = *c;
    g_state.dumpPath[pos] = '\0';

    const int fd = int(syscall(SYS_openat, AT_FDCWD, g_state.dumpPath,
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd < 0)
        return false;
    const bool ok = MinidumpWriter::write(fd, signo, info, static_cast<const ucontext_t *>(uc), tid);
    syscall(SYS_close, fd);
    if (!ok)
        syscall(SYS_unlinkat, AT_FDCWD, g_state.dumpPath, 0);
    return ok;
}

// The callback runs on the callback thread: it may take locks that the
// crashing thread does not hold. The crashing thread waits, within bounds.
void runCallback(bool succeeded, pid_t tid)
{
    if (!g_state.callback)
        return;
    if (!g_state.callbackThreadRunning || tid == g_callbackTid.load()) {
        g_state.callback(g_state.folder, g_state.dumpId, g_state.context, succeeded);
        return;
    }
    const char request = succeeded ? 1 : 0;
    if (syscall(SYS_write, g_state.requestPipe[1], &request, 1) != 1)
        return;
    struct pollfd pfd{g_state.replyPipe[0], POLLIN, 0};
    for (;;) {
        const long n = syscall(SYS_poll, &pfd, 1, g_callbackTimeoutMs.load());
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

void restoreDefault(int signo)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
}

// Die by the signal: the default action, then either the faulting instruction
// runs again on return or the raised signal is sent again.
void dieBySignal(int signo, const siginfo_t *info, pid_t tid)
{
    restoreDefault(signo);
    if (!info || info->si_code <= 0 || signo == SIGABRT)
        syscall(SYS_tgkill, syscall(SYS_getpid), tid, signo);
}

void signalHandler(int signo, siginfo_t *info, void *uc)
{
    const pid_t tid = currentTid();
    int expected = 0;
    if (!g_crashingTid.compare_exchange_strong(expected, tid)) {
        if (expected == tid) {
            // A fault inside our own handling: go down at once.
            dieBySignal(signo, info, tid);
            return;
        }
        // Another thread is writing its dump and will end the process.
        sleepForever();
    }

    bool succeeded = false;
    if (g_armed.load())
        succeeded = writeDump(signo, info, uc, tid);
    if (g_armed.load())
        runCallback(succeeded, tid);

    // Dump or not, the process goes down.
    dieBySignal(signo, info, tid);
}

void *callbackThreadMain(void *)
{
    g_callbackTid.store(currentTid());
    for (;;) {
        char request = 0;
        const long n = syscall(SYS_read, g_state.requestPipe[0], &request, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (g_state.callback)
            g_state.callback(g_state.folder, g_state.dumpId, g_state.context, request == 1);
        const char reply = 1;
        syscall(SYS_write, g_state.replyPipe[1], &reply, 1);
    }
    return nullptr;
}

void ensureAltStack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)
        && current.ss_size >= kAltStackSize)
        return;
    // Kept for the life of the process: a later crash of this thread uses it.
    void *stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);
}

std::atomic<ExceptionHandler *> g_current{nullptr};

} // namespace

void ExceptionHandler::setCallbackTimeout(int msec)
{
    g_callbackTimeoutMs.store(msec);
}

ExceptionHandler::ExceptionHandler(const std::string &dumpFolder, MinidumpCallback callback,
                                   void *context)
{
    // One handler at a time, as the signal dispositions are process-wide.
    ExceptionHandler *expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        return;
    if (dumpFolder.empty() || dumpFolder.size() >= sizeof(g_state.folder)) {
        g_current.store(nullptr);
        return;
    }

    MinidumpWriter::prepare();
    memset(g_state.folder, 0, sizeof(g_state.folder));
    memcpy(g_state.folder, dumpFolder.data(), dumpFolder.size());
    g_state.callback = callback;
    g_state.context = context;
    g_state.callbackThreadRunning = false;

    if (pipe2(g_state.requestPipe, O_CLOEXEC) == 0) {
        if (pipe2(g_state.replyPipe, O_CLOEXEC) == 0) {
            // The callback thread takes no asynchronous signals of its own.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            g_callbackTid.store(0);
            g_state.callbackThreadRunning =
                pthread_create(&g_state.callbackThread, nullptr, callbackThreadMain, nullptr) == 0;
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            if (!g_state.callbackThreadRunning) {
                close(g_state.replyPipe[0]);
                close(g_state.replyPipe[1]);
            }
        }
        if (!g_state.callbackThreadRunning) {
            close(g_state.requestPipe[0]);
            close(g_state.requestPipe[1]);
        }
    }

    ensureAltStack();
    g_crashingTid.store(0);
    g_armed.store(true);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = signalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A second crash signal on another thread waits until this one is done.
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g_state.previous[i]);
    m_installed = true;
}

ExceptionHandler::~ExceptionHandler()
{
    if (!m_installed)
        return;
    g_armed.store(false);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_state.previous[i], nullptr);
    if (g_state.callbackThreadRunning) {
        close(g_state.requestPipe[1]);
        pthread_join(g_state.callbackThread, nullptr);
        close(g_state.requestPipe[0]);
        close(g_state.replyPipe[0]);
        close(g_state.replyPipe[1]);
        g_state.callbackThreadRunning = false;
    }
    g_current.store(nullptr);
}
