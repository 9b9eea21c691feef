#include "PtraceDumper.h"

#include "ProcessImage.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

using MinidumpWriter::ThreadRegisters;
constexpr int kMaxThreads = MinidumpWriter::kMaxThreads;

ThreadRegisters g_threads[kMaxThreads];
bool g_attached[kMaxThreads];
int g_count;
char g_dirents[16 * 1024];

long sysPtrace(long request, pid_t tid, void *addr, void *data)
{
    return syscall(SYS_ptrace, request, tid, addr, data);
}

bool known(pid_t tid)
{
    for (int i = 0; i < g_count; ++i)
        if (g_threads[i].tid == tid)
            return true;
    return false;
}

// Stops one thread without sending it a signal and reads its registers.
bool attach(pid_t tid, ThreadRegisters *out)
{
    if (sysPtrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
        return false;
    if (sysPtrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        sysPtrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return false;
    }
    int status = 0;
    for (;;) {
        const long r = syscall(SYS_wait4, tid, &status, __WALL, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != tid || !WIFSTOPPED(status))
            return false; // gone while we looked
        break;
    }
    memset(out, 0, sizeof(*out));
    out->tid = tid;
    if (sysPtrace(PTRACE_GETREGS, tid, nullptr, &out->regs) != 0) {
        sysPtrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return false;
    }
    sysPtrace(PTRACE_GETFPREGS, tid, nullptr, &out->fpregs);
    return true;
}

pid_t parseTid(const char *name)
{
    long value = 0;
    if (!*name)
        return 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
    }
    return pid_t(value);
}

struct Dirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// One pass over /proc/<pid>/task; returns how many threads were new.
int attachNewThreads(pid_t pid)
{
    char path[64];
    ProcessImage::procPath(path, pid, "task");

    const int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0)
        return 0;
    int added = 0;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, g_dirents, sizeof(g_dirents));
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const Dirent64 *>(g_dirents + at);
            at += entry->reclen;
            const pid_t tid = parseTid(entry->name);
            if (tid <= 0 || known(tid) || g_count >= kMaxThreads)
                continue;
            if (attach(tid, &g_threads[g_count])) {
                g_attached[g_count] = true;
                ++g_count;
                ++added;
            }
        }
    }
    syscall(SYS_close, fd);
    return added;
}

} // namespace

namespace PtraceDumper {

bool dump(int fd, pid_t pid, int signo, const siginfo_t *info, const ThreadRegisters &crashed)
{
    // Without access to its memory the stacks would be blank: leave the dump
    // to the crashed process itself. (This copy's statics lie at the same
    // addresses there.)
    if (!ProcessImage::canRead(pid, &g_count))
        return false;
    g_threads[0] = crashed;
    g_attached[0] = false;
    g_count = 1;
    // Threads started while the first ones were being stopped are caught by
    // the next pass; a process cannot start threads for long once most of
    // its threads are stopped.
    for (int pass = 0; pass < 8; ++pass)
        if (attachNewThreads(pid) == 0)
            break;

    const bool ok = MinidumpWriter::write(fd, pid, signo, info, g_threads, g_count, 0);

    for (int i = 0; i < g_count; ++i)
        if (g_attached[i])
            sysPtrace(PTRACE_DETACH, g_threads[i].tid, nullptr, nullptr);
    return ok;
}

} // namespace PtraceDumper
