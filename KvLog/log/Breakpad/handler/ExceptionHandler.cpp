#include "ExceptionHandler.h"

#include "MinidumpWriter.h"
#include "PtraceDumper.h"
#include "ThreadAltStack.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// The helper process ends itself after this long, so that a thread that cannot
// be stopped never keeps the crashed process from going down.
constexpr unsigned kHelperSeconds = 60;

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
    MinidumpWriter::ThreadRegisters crashed;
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

long sysRead(int fd, void *buf, size_t len)
{
    for (;;) {
        const long n = syscall(SYS_read, fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// The helper process: a copy of this process (no shared memory, so the copy
// of the handler's state is its own) that may trace this one once allowed.
[[noreturn]] void helperMain(int goFd, int dumpFd, pid_t pid, int signo, siginfo_t *info)
{
    // Bounded: the default action of the alarm ends the helper.
    // The kernel's own sigaction record: all zeros is SIG_DFL.
    struct {
        void *handler;
        unsigned long flags;
        void *restorer;
        unsigned long mask;
    } dfl = {nullptr, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, SIGALRM, &dfl, nullptr, 8);
    unsigned long alarmMask = 1ul << (SIGALRM - 1);
    syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &alarmMask, nullptr, 8);
    syscall(SYS_alarm, kHelperSeconds);

    char go = 0;
    sysRead(goFd, &go, 1);
    const bool ok = PtraceDumper::dump(dumpFd, pid, signo, info, g_state.crashed);
    syscall(SYS_exit_group, ok ? 0 : 1);
    for (;;) {
    }
}

// Every thread through the helper process; false when it could not be made
// or did not write the dump, and the file is then left for another try.
bool writeWithHelper(int fd, int signo, siginfo_t *info)
{
    int go[2];
    if (syscall(SYS_pipe2, go, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = pid_t(syscall(SYS_getpid));
    // Like fork, without the C library's fork handlers; the helper's end
    // raises no SIGCHLD that a program's own handler could take for its own.
    const long child = syscall(SYS_clone, CLONE_UNTRACED, nullptr, nullptr, nullptr, nullptr);
    if (child == 0) {
        syscall(SYS_close, go[1]);
        helperMain(go[0], fd, pid, signo, info);
    }
    syscall(SYS_close, go[0]);
    if (child < 0) {
        syscall(SYS_close, go[1]);
        return false;
    }
    // With Yama's ptrace scope 1 only ancestors may trace; name the helper.
    syscall(SYS_prctl, PR_SET_PTRACER, child, 0, 0, 0);
    const char request = 1;
    syscall(SYS_write, go[1], &request, 1);
    syscall(SYS_close, go[1]);
    int status = 0;
    for (;;) {
        const long r = syscall(SYS_wait4, child, &status, __WALL, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != child)
            return false;
        break;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    MinidumpWriter::fromSignalContext(static_cast<const ucontext_t *>(uc), tid, &g_state.crashed);
    bool ok = writeWithHelper(fd, signo, info);
    if (!ok) {
        // Without a helper (no ptrace here): at least the crashing thread.
        syscall(SYS_ftruncate, fd, 0);
        syscall(SYS_lseek, fd, 0, SEEK_SET);
        ok = MinidumpWriter::write(fd, pid_t(syscall(SYS_getpid)), signo, info, &g_state.crashed, 1, 0);
    }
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
        // The callback takes locks and allocates: never inside the handler.
        static const char note[] = "crash handler: no callback thread, the dump callback is not run\n";
        syscall(SYS_write, 2, note, sizeof(note) - 1);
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

    // Threads started from now on get theirs at start; this one may predate that.
    ThreadAltStack::ensureForCurrentThread();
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
